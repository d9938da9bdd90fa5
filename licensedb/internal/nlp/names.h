// Cutting license names into pieces (runs of lower-case letters or digits) with their counts.
// Pure and thread-safe: reads only patterns built at start-up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace licensedb::internal::nlp {

// A name piece with its count or, inside a pieces table, a license identifier with the count
// of the piece in its name.
struct substring {
  std::string value;
  int count = 0;

  bool operator==(const substring&) const = default;
};

// The distinct pieces of `name`, each with its count, sorted by value in descending byte order.
std::vector<substring> splitLicenseName(std::string_view name);

}  // namespace licensedb::internal::nlp
