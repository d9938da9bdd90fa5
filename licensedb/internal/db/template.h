// The matching markup of a stored license text: the spans that a file may leave out (a title, a
// copyright notice, optional text), fill with words of its own within length bounds (replaceable
// text) or number its own way (bullets). Plain records; safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace licensedb::internal::db {

struct TemplateSpan {
  enum class Kind : uint8_t { kTitle, kCopyright, kOptional, kAlt, kBullet };

  Kind kind = Kind::kOptional;
  // A byte range [start, end) of the normalized text, from the first byte of a word to the end
  // of a word.
  int32_t start = 0;
  int32_t end = 0;
  // For kAlt: the least and the most characters that the text standing in its place may have;
  // maxChars is -1 where its pattern sets no upper bound.
  int32_t minChars = 0;
  int32_t maxChars = -1;

  friend bool operator==(const TemplateSpan&, const TemplateSpan&) = default;
};

using TemplateSpans = std::vector<TemplateSpan>;

// The name of a kind as the span table writes it ("title", "copyright", "optional", "alt",
// "bullet").
std::string_view kindName(TemplateSpan::Kind kind);

}  // namespace licensedb::internal::db
