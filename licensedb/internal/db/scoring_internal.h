// What the parts of the license text query share: the cut and the widening of candidates, the
// cut of a text into words, the merge of one confidence, what an index key stands for, the plain
// signature of a count vector and the widened candidates of a signature. Pure functions, safe from
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "licensedb/internal/db/database.h"

namespace licensedb::internal::db {

// A score at or above this keeps its license and drops the weaker candidates of the same text.
constexpr float kCut = 0.75f;
// A notice counts only at or above this: notices are short, and those of related licenses differ
// in a few words ("version 2", "version 3").
constexpr float kNoticeFloor = 0.9f;
// Parts shorter than this share of the shortest license text are not scored.
constexpr double kMinPartShare = 0.75;
// Besides its index hits, a section's whole text is scored against the licenses whose signatures
// agree with its own in the most positions: this many of them (twins counting as one), each
// agreeing in at least kWidenShare of the positions.
constexpr size_t kWidenLicenses = 3;
constexpr double kWidenShare = 0.5;

// Calls f on every word of `text`: the pieces between line feeds and single spaces, empty pieces
// included, so that "a  b\n" gives "a", "", "b" and "".
template <class F>
void forEachWord(std::string_view text, F&& f) {
  // A plain scan: find_first_of would call memchr on its set for every byte.
  const char* const data = text.data();
  const size_t size = text.size();
  size_t start = 0;
  for (size_t at = 0; at < size; ++at) {
    if (data[at] == ' ' || data[at] == '\n') {
      f(std::string_view(data + start, at - start));
      start = at + 1;
    }
  }
  f(std::string_view(data + start, size - start));
}

// Where in a text each license of a result was matched best: the bytes from the first to the
// last of its words that were matched, in the text the result is about.
using Regions = std::unordered_map<std::string, TextPart>;

// Stores c under id when it is strictly greater than what is there; an absent license counts as
// 0. With `regions`, the region goes with the confidence.
inline void mergeOne(Confidences& into, const std::string& id, float c, Regions* regions = nullptr,
                     TextPart region = {}) {
  auto it = into.find(id);
  if (it == into.end()) {
    if (c <= 0) return;
    into.emplace(id, c);
  } else if (c > it->second) {
    it->second = c;
  } else {
    return;
  }
  if (regions) (*regions)[id] = region;
}

// mergeConfidences, with the regions of `from` (shifted by `offset`) going into `regions` with
// their confidences.
void mergeScores(Confidences& into, Regions& regions, const Confidences& from,
                 const Regions& fromRegions, size_t offset = 0);

// Keeps only the candidates at or above the cut when at least one reached it.
void applyCut(Confidences& scores);

// The key under which a license that only its reference URL shows stands in a file's result
// until the file is done, which no license id can be.
std::string urlKey(std::string_view id);

// Whether a key of a file's result is a URL key.
bool isURLKey(std::string_view key);

// The license of a key of a file's result: a license id, or the license of a notice or URL key.
std::string_view licenseOfEvidence(std::string_view key);

// The keys that the index finds for the normalized text `normalized`: those that share a whole
// band with its signature.
std::vector<std::string> indexKeysOf(const database& db, const std::string& normalized);

// The score of the index key `key` against the normalized text `normalized` alone, the plain
// way, with the region it was matched on; nothing where the key names nothing.
std::optional<std::pair<float, TextPart>> scoreKey(const database& db, const std::string& key,
                                                   const std::string& normalized);

// Stores the confidence of each notice (noticeKey) and URL (urlKey) of `result` under its license
// where it is greater than the license's own, and drops their entries.
void foldEvidence(Confidences& result);

// What a key of the index stands for: the text to compare with, its markup, and the license that
// a match with it shows. A notice counts only where it reaches kNoticeFloor; the scorers give it
// under its key, apart from the license's text.
struct CandidateSource {
  std::string_view text;
  const TemplateSpans* spans = nullptr;
  std::string_view license;
  bool notice = false;
};
// Null where the key names nothing that the database holds.
std::optional<CandidateSource> sourceOf(const database& db, const std::string& key);

// Stores `score` under `license` where it is greater than what `into` holds, whatever its sign:
// the scores of one text, before they are merged into a result. With `regions`, the region goes
// with the score.
void keepBest(Confidences& into, std::string_view license, float score, Regions* regions = nullptr,
              TextPart region = {});

// The licenses whose stored signatures agree with `signature` in the most positions, as
// candidates besides the index hits: the kWidenLicenses best distinct texts that agree in at
// least kWidenShare of the positions, each with every license whose text is the same. This keeps
// a near miss of the index (many agreeing values, but no whole band) a candidate.
std::vector<std::string> widenedCandidates(const database& db, std::span<const uint64_t> signature);

// The signature of a word-count vector given as (vocabulary index, count) pairs, ascending by
// index so that exact score ties in the hasher always resolve the same way.
std::vector<uint64_t> signatureOf(const database& db,
                                  std::span<const std::pair<int32_t, int32_t>> counts);

}  // namespace licensedb::internal::db
