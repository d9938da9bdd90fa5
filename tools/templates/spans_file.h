// spans.tsv: each embedded text's length and hash, then its markup spans, written byte for
// byte the same for the same input, and read back by tests. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"
#include "tools/templates/placement.h"

namespace verdaxis::tools::templates {

struct TextSpans {
  std::string id;                 // the text's name in its archive: "MIT", "deprecated_GPL-2.0"
  int64_t length = 0;             // bytes of its normalized form
  uint64_t hash = 0;              // HashWord (64-bit FNV-1a) of its normalized form
  std::vector<PlacedSpan> spans;  // sorted as SortSpans does

  friend bool operator==(const TextSpans&, const TextSpans&) = default;
};

// The whole file: comment lines naming the tool and `release`, then the texts in the order
// given (the caller sorts them by id), each `text` line followed by its span lines.
std::string FormatSpansFile(const std::vector<TextSpans>& texts, std::string_view release);

// The texts of a file that FormatSpansFile wrote, read by the database build's parser
// (parseSpanLines); comment lines are skipped. The order of the span lines is kept; `order` is
// left 0. Errors: "line N: <what is wrong>".
licensedb::api::Expected<std::vector<TextSpans>> ParseSpansFile(std::string_view file);

}  // namespace verdaxis::tools::templates
