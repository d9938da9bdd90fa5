// The edit script of a normalized text against one stored license text after the template rules
// (the words that a confidence counts, and only those), and what a report says of a license that
// a file holds besides its confidence: whether the file departs from the license's text, and
// where. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "licensedb/difference.h"
#include "licensedb/internal/db/candidate_internal.h"
#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/diff.h"
#include "licensedb/internal/db/scoring_internal.h"

namespace licensedb::internal::db {

// One place where a normalized text departs from a stored text after the template rules.
struct TextChange {
  Difference::Kind kind = Difference::Kind::Added;
  // The bytes of the text that hold the file's words; for Missing both are the place where the
  // license's words would stand.
  size_t begin = 0;
  size_t end = 0;
  size_t lineAt = 0;  // a byte of the text on the line that the change is shown on
  std::string fileWords;
  std::string licenseWords;
};

// A normalized text set against one index key's stored text.
struct TextComparison {
  int64_t distance = 0;  // templateDistance of the script
  float score = 0;       // scoreOf the distance
  std::vector<TextChange> changes;
};

// The changes of `script` (of the query `extents` of `text` against `c`) that the template rules
// count, in the order of the text: between two equalities the query's counted symbols are Added,
// the candidate's counted words Missing, and both together Changed.
std::vector<TextChange> countedChanges(std::span<const Edit> script, const CandidateData& c,
                                       std::span<const Extent> extents, std::string_view text);

// The normalized text `normalized` diffed as a whole against the stored text of index key `key`
// (a license id or a notice key), as the scorers diff it; nothing where the key names nothing.
std::optional<TextComparison> compareWithKey(const database& db, const std::string& key,
                                             std::string_view normalized);

// The lines of a file's normalized text, and the raw line that each comes from.
class LineTable {
 public:
  LineTable(std::string_view raw, std::string_view normalized);
  // The raw line (from 1) of the byte at `offset` of the normalized text; 0 where unknown.
  int32_t lineOf(size_t offset) const;

 private:
  std::vector<size_t> starts_;    // of each normalized line
  std::vector<int32_t> origins_;  // raw line of each normalized line
};

// The changes as a report shows them: `changes` are of a stretch of `whole` (the file's normalized
// text) that begins at `offset`; the words around each come from `whole`.
std::vector<Difference> describeChanges(std::span<const TextChange> changes, std::string_view whole,
                                        size_t offset, const LineTable& lines);

// What a report says of one license of a file besides its confidence.
struct LicenseFinding {
  // The file departs from the license's text: its best reading differs from it (a confidence
  // below 1), or the words after that reading, up to the next license, separator line or the
  // end of the file, hold some that the license's text does not allow. Words before it
  // introduce it (a heading, a preamble) and never count.
  bool modified = false;
  std::vector<Difference> differences;  // where Findings::differences asks for them
};

// The findings of QueryLicenseText, by license id.
struct Findings {
  bool differences = false;  // also find the differences of each license
  std::unordered_map<std::string, LicenseFinding> licenses;
};

// The findings of a file's result `result` (its keys before foldEvidence: license ids, notice and
// URL keys), with the `regions` of its keys in `whole`, the normalized text of the raw `text`, the
// places in `whole` where the pieces between separator lines begin (`cuts`), and the text scores
// `textScores` before the last rules over the file lowered any of them. Each
// license is judged by its best key: a text or a notice (a URL shows no text). Its stretch runs
// from its region's start to the next license's region, a separator line or the end of the text;
// the stretch is diffed only where it holds words after the region (or where differences are
// asked for), so that a file that is just a license costs no further diff.
void findDepartures(const database& db, std::string_view text, std::string_view whole,
                    std::span<const size_t> cuts, const Confidences& result,
                    const Confidences& textScores, const Regions& regions, Findings& findings);

}  // namespace licensedb::internal::db
