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

namespace licensedb::internal::db {

// The markup of one normalized text, as the table gives it.
struct TextMarkup {
  // The length and the 64-bit FNV-1a hash of the normalized text the offsets belong to.
  uint64_t length = 0;
  uint64_t hash = 0;
  TemplateSpans spans;
  // The official notice: the ranges of the text whose words, one after the other, are its
  // words. Where it stands inside the text they are where it stands (a license may give notices
  // for two places, as the MPL's exhibits do); a notice that stands apart is made of them.
  std::vector<std::pair<int32_t, int32_t>> notice;
  bool noticeInside = false;
  // For a notice that stands apart: its replaceable spans, as ranges of the text.
  TemplateSpans noticeAlts;
};

// The table's entries by license id. Errors: a line that is not one of the table's forms, a span
// before any text line, a range that is empty or runs backwards.
api::Expected<std::unordered_map<std::string, TextMarkup>> parseSpanTable(std::string_view table);

// The 64-bit FNV-1a hash of `text`, as the table gives it.
uint64_t markupHash(std::string_view text);

// Whether `markup` was made for `normalized`: the same length and hash, and every range inside
// it.
bool markupFits(const TextMarkup& markup, std::string_view normalized);

// The text and markup of the notice that `markup` describes in `normalized` (which it fits); an
// empty text where there is none. The pieces of a notice that stands apart are joined by line
// feeds; a span lies in the notice where it lies inside its pieces.
std::pair<std::string, TemplateSpans> noticeOf(const TextMarkup& markup,
                                               std::string_view normalized);

}  // namespace licensedb::internal::db
