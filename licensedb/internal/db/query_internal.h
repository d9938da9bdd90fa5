// Pieces of the license text query open to tests, benchmarks and the build-time tool: the cut at
// license heads (heads.cc), the last rules over a file (file_rules.cc), the plain scorer
// (scoring.cc) and the step-by-step query that the fast one must agree with. Safe from any
// thread.
#pragma once

#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "licensedb/internal/db/database.h"

namespace licensedb::internal::db {

// The spans of all matches of `re` in `text`, left to right without overlap. After an empty
// match the search goes on one character later, and an empty match right at the end of the
// previous match is not reported.
std::vector<TextPart> findAllSpans(const RE2& re, std::string_view text);

// The heads of the normalized text `t`: the matches of `firstLineRe`, and a head on the line
// right after a heading match ("...license" and an empty line) but the first, whose line feed
// that match takes.
std::vector<TextPart> headMatches(const HeadFinder& firstLineRe, std::string_view t);

// The parts of the normalized text `t` that are scored besides the whole: cut at every head that
// headMatches finds, a part running to the next head; a head equal to the one before extends
// its part back to where the previous part started. A head that `continues` accepts after the one
// before (it belongs inside a license that the one before begins) counts as equal to it,
// so that a license is scored whole across lines that begin other licenses (and only whole: the
// part that such a head would extend is not scored on its own). Parts shorter
// than `minLength` bytes are left out.
// Whether `head`, which begins the line of `t` at `lineStart`, goes on the license that `before`
// began.
using HeadContinues = std::function<bool(std::string_view before, std::string_view head,
                                         std::string_view t, size_t lineStart)>;
std::vector<TextPart> partsAtHeads(const HeadFinder& firstLineRe, std::string_view t,
                                   double minLength, const HeadContinues& continues = {});

// Whether `head`, which begins the line of `t` at `lineStart` after a part that `before` began,
// belongs inside a license that `before` begins: it begins a line inside one of those stored
// texts, or the end of the line before and the start of its own line stand together inside one
// of them, as where a wrapped paragraph goes on to its next line.
bool headContinues(const database& db, std::string_view before, std::string_view head,
                   std::string_view t, size_t lineStart);

// Parts shorter than this many bytes are not scored.
double minPartLength(const database& db);

// headContinues on `db`, for partsAtHeads.
HeadContinues continuesIn(const database& db);

// Places the normalized text of each piece that Split cut from a file in the normalized text of
// the whole file: where it stands there, searched from the end of the piece before, or else where
// the piece stands in the raw file, in proportion. One placer per file, its pieces in order.
class SectionPlacer {
 public:
  explicit SectionPlacer(std::string_view raw) : raw_(raw) {}
  // The offset in `whole` of `normalized`, the normalized text of `piece`.
  size_t operator()(std::string_view piece, std::string_view normalized, std::string_view whole);

 private:
  std::string_view raw_;
  size_t rawFrom_ = 0;
  size_t from_ = 0;
};

// database::addURLMatches, with the region of each license that a URL adds or raises in
// `regions`: where the URL stands in `normalized`, the normalized form of `text`.
void addURLMatches(const database& db, Confidences& result, std::string_view text,
                   std::unordered_map<std::string, TextPart>* regions, std::string_view normalized);

// Keeps of a file's result the licenses that it holds: a license whose region another license
// that scores higher explains for the most part is a reading of that region, not another license
// (licenses whose texts cannot be told apart stay together), and a deprecated identifier goes
// where a current one of the same text is there.
void keepLicensesOfRegions(const database& db, Confidences& result,
                           const std::unordered_map<std::string, TextPart>& regions);

// A query's scores of a normalized text (a section, or a part of the whole file's text), with
// the region of each license in it.
using SectionScore =
    std::function<Confidences(const std::string& t, std::unordered_map<std::string, TextPart>&)>;

// The second reading of a file's kept licenses (keepLicensesOfRegions), `whole` being its
// normalized text and `score` the query's scorer: each license read again on its own region
// alone, which gives it the confidence of that region where that is higher (a license in prose,
// or followed by a notice); then every stretch of the text that no kept license explains, long
// enough to hold a license, read on its own (a notice after a license). Then the licenses are
// kept again.
void rereadRegions(const database& db, const std::string& whole, const SectionScore& score,
                   Confidences& result, std::unordered_map<std::string, TextPart>& regions);

// The last steps over a whole file's merged result `result`, given the text scores alone: where
// some license has a text score at the cut or above, a license above the cut only through URL
// evidence is lowered to the cut; licenses of texts that cannot be told apart (db.sameTexts)
// take the best confidence of them; then common licenses go before variants that `text` does
// not show.
void finishFile(const database& db, std::string_view text, const Confidences& textScores,
                Confidences& result, std::unordered_map<std::string, TextPart>* regions = nullptr);

// One normalized text scored the plain way: its signature looked up, every candidate diffed. As
// a part, with the widened candidates `inherited` of its whole text; as a whole (`inherited`
// null), widening its own and storing them in `widened` if set. The fast query uses it for parts
// that do not fall on line boundaries; with LICENSE_DEBUG set it prints the texts and diffs.
// With `regions`, the region of each license's score in `normalized` goes there.
Confidences scorePlainly(const database& db, const std::string& normalized,
                         const std::vector<std::string>* inherited,
                         std::vector<std::string>* widened,
                         std::unordered_map<std::string, TextPart>* regions = nullptr);

}  // namespace licensedb::internal::db
