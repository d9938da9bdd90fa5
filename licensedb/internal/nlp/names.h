// Cutting license names into pieces (runs of lower-case letters or digits) with their counts.
// Pure and thread-safe: reads only patterns built at start-up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace licensedb::internal::nlp {

// A name piece with its count or, inside a pieces table, a license identifier with the count
// of the piece in its name.
struct substring {
  std::string value;
  int count = 0;

  bool operator==(const substring&) const = default;
};

// The distinct pieces of `name`, each with its count, sorted by value in descending byte order.
// The name is lower-cased (Unicode simple mapping) and cut into runs of ASCII letters or digits;
// a "v" right before a number is dropped, runs containing "clause", "or", "only", "deprecated" or
// "later" are dropped, and "simplified" counts as "2".
std::vector<substring> splitLicenseName(std::string_view name);

// "[0-9]+", unanchored: tells a number piece. Built at start-up; shared with the README analysis.
const re2::RE2& numberPattern();

}  // namespace licensedb::internal::nlp
