// The plain scorer: one normalized text hashed whole, looked up and diffed against every
// candidate, for parts that do not fall on line boundaries and for the reference query; and the
// candidate selection that it shares with the fast scorer.
#include <algorithm>
#include <cmath>
#include <map>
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
#include "licensedb/internal/db/query_internal.h"
#include "licensedb/internal/db/scoring_internal.h"
#include "licensedb/internal/normalize/normalize.h"

namespace licensedb::internal::db {

void applyCut(Confidences& scores) {
  const bool anyStrong =
      std::any_of(scores.begin(), scores.end(), [](const auto& e) { return e.second >= kCut; });
  if (!anyStrong) return;
  std::erase_if(scores, [](const auto& e) { return e.second < kCut; });
}

std::vector<std::string> widenedCandidates(const database& db,
                                           std::span<const uint64_t> signature) {
  const std::vector<int> agree = db.lsh.Agreements(signature);
  const auto& keys = db.lsh.Keys();
  const int rows = db.lsh.NumBands() * db.lsh.RowsPerBand();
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
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<std::string> out;
  std::vector<const std::string*> texts;  // the distinct texts taken
  int last = 0;
  for (const auto& [n, id] : ranked) {
    const auto text = db.licenseTexts.find(std::string(id));
    if (text == db.licenseTexts.end()) continue;
    const bool twin = std::any_of(texts.begin(), texts.end(),
                                  [&](const std::string* t) { return *t == text->second; });
    if (!twin) {
      // Twins agree alike; once the last text is taken, only its equals may follow.
      if (texts.size() == kWidenLicenses && n < last) break;
      if (texts.size() == kWidenLicenses) continue;
      texts.push_back(&text->second);
      last = n;
    }
    out.emplace_back(id);
  }
  return out;
}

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

Confidences scorePlainly(const database& db, const std::string& normalized,
                         const std::vector<std::string>* inherited,
                         std::vector<std::string>* widened) {
  const std::string relaxed = normalize::Relax(normalized);
  if (db.debug) {
    debugWrite("\nqueryAbstractNormed --------\n\n" + normalized + "\n\n========\n\n" + relaxed +
               "\n");
  }
  std::map<int32_t, int32_t> counts;
  forEachWord(relaxed, [&](std::string_view w) {
    auto it = db.tokens.find(std::string(w));
    if (it != db.tokens.end()) ++counts[it->second];
  });
  const std::vector<std::pair<int32_t, int32_t>> pairs(counts.begin(), counts.end());
  const std::vector<uint64_t> signature = signatureOf(db, pairs);
  const auto hits = db.lsh.Query(signature);
  // A whole text widens its own candidates; a part inherits those of its whole.
  std::vector<std::string> own;
  if (!inherited) {
    own = widenedCandidates(db, signature);
    inherited = &own;
  }
  std::vector<std::string> ids = hits;
  for (const std::string& id : *inherited) {
    if (std::find(hits.begin(), hits.end(), id) == hits.end()) ids.push_back(id);
  }
  Confidences result;
  for (size_t k = 0; k < ids.size(); ++k) {
    const std::string& id = ids[k];
    auto text = db.licenseTexts.find(id);
    if (text == db.licenseTexts.end()) continue;
    const auto candidate = makeCandidate(text->second, optionalRangesOf(db, id));
    const auto query = querySequence(*candidate, normalized);
    const auto script = DiffSymbols(query, candidate->sequence);
    if (db.debug) debugWrite(renderDiff(*candidate, query, script));
    const float score = confidenceOf(Levenshtein(script, candidate->optional), query.size());
    // A candidate that only the widening brought counts only where it reaches the cut.
    if (k >= hits.size() && score < kCut) continue;
    result[id] = score;
  }
  applyCut(result);
  if (widened) *widened = std::move(own);
  return result;
}

}  // namespace licensedb::internal::db
