// The span table (spans.tsv, written by tools/templates): for each embedded license text, the
// markup of its normalized form and where its official notice lies in it. Pure functions; safe
// from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "licensedb/api/error.h"
#include "licensedb/internal/db/template.h"

namespace verdaxis::tools::dbbuild {

namespace api = licensedb::api;
namespace db = licensedb::internal::db;

// The markup of one normalized text, as the table gives it.
struct TextMarkup {
  // The length and the 64-bit FNV-1a hash (HashWord) of the normalized text the offsets belong
  // to.
  uint64_t length = 0;
  uint64_t hash = 0;
  db::TemplateSpans spans;
  // The official notice: the ranges of the text whose words, one after the other, are its
  // words. Where it stands inside the text they are where it stands (a license may give notices
  // for two places, as the MPL's exhibits do); a notice that stands apart is made of them.
  std::vector<std::pair<int32_t, int32_t>> notice;
  bool noticeInside = false;
  // For a notice that stands apart: its replaceable spans, as ranges of the text.
  db::TemplateSpans noticeAlts;
};

// One span line of the table as written: its kind ("title", "alt", "headerpart", ...) and its
// range, with bounds for the kinds that have them (alt, headeralt).
struct SpanLine {
  std::string kind;
  int32_t start = 0;
  int32_t end = 0;
  bool bounded = false;
  int32_t min = 0;
  int32_t max = 0;

  friend bool operator==(const SpanLine&, const SpanLine&) = default;
};

// One text line of the table with the span lines after it.
struct TextLines {
  std::string id;
  uint64_t length = 0;
  uint64_t hash = 0;
  std::vector<SpanLine> spans;

  friend bool operator==(const TextLines&, const TextLines&) = default;
};

// The table's lines in order, comment lines left out. Errors, "line N: <what>": a line without
// its line feed, a text line that is not "text ID LENGTH HASH", a span line before any text line,
// an unknown kind, a span line with the wrong fields.
api::Expected<std::vector<TextLines>> parseSpanLines(std::string_view table);

// The table's entries by license id. Errors: those of parseSpanLines, a range that is empty or
// runs backwards, bad bounds, a notice both inside the text and apart from it.
api::Expected<std::unordered_map<std::string, TextMarkup>> parseSpanTable(std::string_view table);

// Whether `markup` was made for `normalized`: the same length and hash, and every range inside
// it.
bool markupFits(const TextMarkup& markup, std::string_view normalized);

// The text and markup of the notice that `markup` describes in `normalized` (which it fits); an
// empty text where there is none. The pieces of a notice that stands apart are joined by line
// feeds; a span lies in the notice where it lies inside its pieces, and its replaceable text may
// be left out.
std::pair<std::string, db::TemplateSpans> noticeOf(const TextMarkup& markup,
                                                   std::string_view normalized);

}  // namespace verdaxis::tools::dbbuild
