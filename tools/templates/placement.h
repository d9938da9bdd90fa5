// Template markup placed on an embedded text: a word alignment of the two normalized texts,
// and the byte ranges of the text that each span covers. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/templates/template.h"

namespace verdaxis::tools::templates {

// The words of a normalized text as forEachWord sees them (pieces between single ' ' and '\n'
// separators, empty pieces included), with the byte offset of each.
struct TextWords {
  std::vector<std::string_view> words;
  std::vector<int64_t> starts;
};
TextWords SplitWords(std::string_view text);

// One line of spans.tsv after a `text` line: [start, end) are byte offsets of the normalized
// text on word boundaries; min and max are written only when `bounded` (alt, headeralt).
struct PlacedSpan {
  std::string kind;
  int64_t start = 0;
  int64_t end = 0;
  bool bounded = false;
  int64_t min = 0;
  int64_t max = 0;
  int64_t order = 0;  // document order, which breaks ties of equal ranges (outer first)

  friend bool operator==(const PlacedSpan&, const PlacedSpan&) = default;
};

// Sorts by start, then the longer (outer) span first, then document order.
void SortSpans(std::vector<PlacedSpan>& spans);

struct Placement {
  std::vector<PlacedSpan> spans;  // sorted
  int64_t requiredWords = 0;      // template words outside title, copyright, optional, alt, bullet
  int64_t matchedRequired = 0;    // of those, the ones aligned with an equal word of the text
  std::vector<std::string> unplaced;  // spans with template words but none in the text
  std::vector<std::string> notes;     // alt bounds left unbounded, and the like
};

// Aligns `t` with the words of `normalized` and places its spans. A span that begins or ends
// inside a word is widened to whole words and written as an alt whose bounds count the rest of
// those words.
Placement PlaceTemplate(const Template& t, std::string_view normalized);

struct HeaderPlacement {
  bool expressed = false;
  std::string reason;             // why not, when not
  std::vector<PlacedSpan> spans;  // headerpart and headeralt lines, sorted
  int64_t skipped = 0;            // text words inside the region that are not the header's
};

// Expresses a standard header that stands outside the template's text as ranges of
// `normalized`: every required word of the header (outside its alts and optional parts, and
// other than the copyright sign) matched in order, in a compact region, taken in the text's
// how-to-apply appendix when it holds one there. `orderBase` orders its lines after the text's
// own spans of equal range.
HeaderPlacement PlaceHeader(const Template& header, std::string_view normalized, int64_t orderBase);

}  // namespace verdaxis::tools::templates
