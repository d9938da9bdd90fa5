// The plain scorer: one normalized text hashed whole, looked up and diffed against every
// candidate, for parts that do not fall on line boundaries and for the reference query; and the
// candidate selection that it shares with the fast scorer.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "licensedb/internal/db/candidate_internal.h"
#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/debug_render_internal.h"
#include "licensedb/internal/db/diff.h"
#include "licensedb/internal/db/diff_memo.h"
#include "licensedb/internal/db/query_internal.h"
#include "licensedb/internal/db/scoring_internal.h"
#include "licensedb/internal/normalize/normalize.h"

namespace licensedb::internal::db {

// The cut is relative to the whole report: when nothing reaches it, the weak scores stay, so a
// poor match still gives some answer. If the cut were 0.8, scores of 0.9 and 0.5 would leave only
// 0.9, while 0.6 and 0.5 would both remain.
void applyCut(Confidences& scores) {
  const bool anyStrong =
      std::any_of(scores.begin(), scores.end(), [](const auto& e) { return e.second >= kCut; });
  if (!anyStrong) return;
  std::erase_if(scores, [](const auto& e) { return e.second < kCut; });
}

// Index keys name either a license's full text or its notice, and this is where the two are told
// apart. A key with no entry gives `nullopt`, which the scoring loops skip.
std::optional<CandidateSource> sourceOf(const database& db, const std::string& key) {
  if (isNoticeKey(key)) {
    const std::string_view license = licenseOfKey(key);
    auto it = db.notices.find(std::string(license));
    if (it == db.notices.end()) return std::nullopt;
    return CandidateSource{it->second.text, &it->second.spans, license, true};
  }
  auto it = db.licenseTexts.find(key);
  if (it == db.licenseTexts.end()) return std::nullopt;
  return CandidateSource{it->second, &templateSpansOf(db, key), it->first, false};
}

namespace {

constexpr std::string_view kURLPrefix = "url:";

}  // namespace

// "url:" keeps evidence from a link apart from scores for the text itself until `foldEvidence`
// joins them: "MIT" becomes "url:MIT".
std::string urlKey(std::string_view id) { return std::string(kURLPrefix) + std::string(id); }

bool isURLKey(std::string_view key) { return key.starts_with(kURLPrefix); }

// Undoes `urlKey`, so "url:MIT" gives "MIT"; other keys are left to `licenseOfKey`.
std::string_view licenseOfEvidence(std::string_view key) {
  if (key.starts_with(kURLPrefix)) return key.substr(kURLPrefix.size());
  return licenseOfKey(key);
}

void foldEvidence(Confidences& result) {
  // Collected first because the second loop erases from and adds to `result`, which must not
  // happen while it is being iterated. The keys are copies, so they outlive the entries they came
  // from.
  std::vector<std::pair<std::string, float>> evidence;
  for (const auto& [key, c] : result) {
    if (isNoticeKey(key) || key.starts_with(kURLPrefix)) evidence.emplace_back(key, c);
  }
  for (const auto& [key, c] : evidence) {
    result.erase(key);
    mergeOne(result, std::string(licenseOfEvidence(key)), c);
  }
}

void keepBest(Confidences& into, std::string_view license, float score, Regions* regions,
              TextPart region) {
  auto [it, inserted] = into.try_emplace(std::string(license), score);
  if (!inserted) {
    // On a tie the first score stays, and its region with it. After 0.90, a second 0.90 changes
    // nothing, while 0.95 replaces both score and region, so the region is always that of the
    // score kept.
    if (score <= it->second) return;
    it->second = score;
  }
  if (regions) (*regions)[it->first] = region;
}

void mergeScores(Confidences& into, Regions& regions, const Confidences& from,
                 const Regions& fromRegions, size_t offset) {
  for (const auto& [id, c] : from) {
    TextPart region;
    if (auto it = fromRegions.find(id); it != fromRegions.end()) {
      // Regions are relative to the part that was scored. For a part that starts at 200, the
      // region 10 to 50 becomes 210 to 250 in the whole text. An id without a region passes on a
      // default one, not shifted.
      region = {it->second.start + offset, it->second.end + offset};
    }
    mergeOne(into, id, c, &regions, region);
  }
}

std::vector<std::string> widenedCandidates(const database& db,
                                           std::span<const uint64_t> signature) {
  const std::vector<int> agree = db.lsh.Agreements(signature);
  const auto& keys = db.lsh.Keys();
  const int rows = db.lsh.NumBands() * db.lsh.RowsPerBand();
  // The least number of agreeing signature rows, rounded up so that the share is really reached:
  // half of 15 rows would ask for 8.
  const int floor = static_cast<int>(std::ceil(kWidenShare * rows));
  // A license filed more than once (with and without its tail) counts by its best entry.
  std::unordered_map<std::string_view, int> best;
  for (size_t k = 0; k < agree.size() && k < keys.size(); ++k) {
    if (agree[k] < floor) continue;
    int& b = best[keys[k]];
    b = std::max(b, agree[k]);
  }
  std::vector<std::pair<int, std::string_view>> ranked;
  ranked.reserve(best.size());
  for (const auto& [id, n] : best) ranked.emplace_back(n, id);
  // The map's order is unspecified, so ties are settled by id; otherwise the choice at the limit
  // could vary.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<std::string> out;
  std::vector<std::string_view> texts;  // the distinct texts taken
  int last = 0;
  for (const auto& [n, id] : ranked) {
    const auto source = sourceOf(db, std::string(id));
    if (!source) continue;
    const bool twin = std::any_of(texts.begin(), texts.end(),
                                  [&](std::string_view t) { return t == source->text; });
    if (!twin) {
      // Twins agree alike; once the last text is taken, only its equals may follow.
      if (texts.size() == kWidenLicenses && n < last) break;
      // With a limit of 2, take A at 50, then B, C and D at 40 and E at 39, where D has B's text.
      // A and B fill the limit, C is passed over, D is still added as B's twin, and E ends the
      // loop.
      if (texts.size() == kWidenLicenses) continue;
      texts.push_back(source->text);
      last = n;
    }
    out.emplace_back(id);
  }
  return out;
}

// Weights each word count by how rare the word is among the license texts, then hashes the
// weights. The indices go straight into `docfreqs` unchecked, so callers must pass only those that
// `tokens.Find` gave as non-negative.
std::vector<uint64_t> signatureOf(const database& db,
                                  std::span<const std::pair<int32_t, int32_t>> counts) {
  const int ndocs = static_cast<int>(db.licenseTexts.size());
  std::vector<float> values;
  std::vector<int32_t> indices;
  values.reserve(counts.size());
  indices.reserve(counts.size());
  for (const auto& [index, count] : counts) {
    indices.push_back(index);
    values.push_back(tfidf(count, db.docfreqs[static_cast<size_t>(index)], ndocs));
  }
  return db.hasher.Hash(values, indices);
}

std::vector<std::string> indexKeysOf(const database& db, const std::string& normalized) {
  std::map<int32_t, int32_t> counts;
  forEachWord(normalize::Relax(normalized), [&](std::string_view w) {
    // A negative index means the word is not in the token table; it adds nothing to the signature.
    if (const int index = db.tokens.Find(w); index >= 0) ++counts[index];
  });
  const std::vector<std::pair<int32_t, int32_t>> pairs(counts.begin(), counts.end());
  return db.lsh.Query(signatureOf(db, pairs));
}

// Scores one given key without index lookup, floor or cut, so the caller sees the raw score even
// where `scorePlainly` would drop it.
std::optional<std::pair<float, TextPart>> scoreKey(const database& db, const std::string& key,
                                                   const std::string& normalized) {
  const auto source = sourceOf(db, key);
  if (!source) return std::nullopt;
  const auto candidate = candidateOf(db, *source);
  const QuerySequence query = querySequence(*candidate, normalized);
  const auto script = MemoDiff(query.symbols, candidate->sequence);
  TextPart region;
  const float score =
      scoreOf(templateDistance(script, *candidate, query.extents, normalized, &region),
              query.symbols.size(), *candidate);
  return std::pair(score, region);
}

// Looks the text up in the index, adds the wider candidates, diffs the text against each one, and
// keeps the best score per license. Notices are held back until the best of them is known.
Confidences scorePlainly(const database& db, const std::string& normalized,
                         const std::vector<std::string>* inherited,
                         std::vector<std::string>* widened, Regions* regions) {
  const std::string relaxed = normalize::Relax(normalized);
  if (db.debug) {
    debugWrite("\nnormalized and relaxed query --------\n\n" + normalized + "\n\n========\n\n" +
               relaxed + "\n");
  }
  std::map<int32_t, int32_t> counts;
  forEachWord(relaxed, [&](std::string_view w) {
    if (const int index = db.tokens.Find(w); index >= 0) ++counts[index];
  });
  const std::vector<std::pair<int32_t, int32_t>> pairs(counts.begin(), counts.end());
  const std::vector<uint64_t> signature = signatureOf(db, pairs);
  const auto hits = db.lsh.Query(signature);
  // A whole text widens its own candidates; a part inherits those of its whole.
  std::vector<std::string> own;
  // `own` must outlive the loop below, as `inherited` points at it. When the caller passes
  // candidates it stays empty, and so does what `widened` receives.
  if (!inherited) {
    own = widenedCandidates(db, signature);
    inherited = &own;
  }
  // The index hits come first, so in the loop below `k >= hits.size()` is enough to recognise a
  // candidate that only the widening brought. Sorting `ids` would break that.
  std::vector<std::string> ids = hits;
  for (const std::string& id : *inherited) {
    if (std::find(hits.begin(), hits.end(), id) == hits.end()) ids.push_back(id);
  }
  Confidences result;
  Regions found;
  float bestNotice = -1;  // the best notice at its floor: only notices that score it count
  struct NoticeScore {
    // A view into `ids`, which therefore must not change once the loop has begun.
    std::string_view key;
    float score;
    TextPart region;
  };
  std::vector<NoticeScore> notices;
  for (size_t k = 0; k < ids.size(); ++k) {
    const auto source = sourceOf(db, ids[k]);
    if (!source) continue;
    const auto candidate = candidateOf(db, *source);
    // The query is turned into symbols anew for each candidate, since the sequence is built
    // against that candidate.
    const QuerySequence query = querySequence(*candidate, normalized);
    const auto script = MemoDiff(query.symbols, candidate->sequence);
    if (db.debug) debugWrite(renderDiff(*candidate, query.symbols, script));
    TextPart region;
    const float score =
        scoreOf(templateDistance(script, *candidate, query.extents, normalized, &region),
                query.symbols.size(), *candidate);
    // A candidate that only the widening brought counts only where it reaches the cut; a notice
    // only where it reaches its floor.
    if (k >= hits.size() && score < kCut) continue;
    if (source->notice && score < kNoticeFloor) continue;
    if (source->notice) {
      bestNotice = std::max(bestNotice, score);
      notices.push_back({ids[k], score, region});
      continue;
    }
    keepBest(result, source->license, score, &found, region);
  }
  for (const NoticeScore& n : notices) {
    // Exact equality works because `bestNotice` is a copy of one of these scores. Of 0.97, 0.97
    // and 0.95, the first two stay. They keep their notice keys, apart from the license's own
    // score, for `foldEvidence` to join.
    if (n.score == bestNotice) keepBest(result, n.key, n.score, &found, n.region);
  }
  // Runs after the notices are in, so a strong notice also removes weak full-text matches.
  applyCut(result);
  if (widened) *widened = std::move(own);
  if (regions) {
    // `found` may still hold regions of licenses that the cut removed, so only those left in
    // `result` are copied.
    for (const auto& [id, c] : result) (*regions)[id] = found[id];
  }
  return result;
}

}  // namespace licensedb::internal::db
