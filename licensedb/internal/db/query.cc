// The license text query: which known licenses a text holds, found through the MinHash index and
// scored by a word-level edit distance against each candidate's stored text (section_scorer.cc),
// with the licenses whose reference URLs the text holds.
#include <string>
#include <string_view>
#include <unordered_set>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/debug_render_internal.h"
#include "licensedb/internal/db/query_internal.h"
#include "licensedb/internal/db/scoring_internal.h"
#include "licensedb/internal/db/section_scorer_internal.h"
#include "licensedb/internal/normalize/normalize.h"
#include "licensedb/internal/wmh/growing_signature.h"

namespace licensedb::internal::db {

void mergeConfidences(Confidences& into, const Confidences& from) {
  for (const auto& [id, c] : from) mergeOne(into, id, c);
}

namespace {

Confidences sectionScores(const database& db, std::string_view section, wmh::HasherRows& rows) {
  return scoreSection(db, normalize::LicenseText(section, 1), rows, /*withParts=*/true);
}

}  // namespace

Confidences database::QueryLicenseText(std::string_view text) const {
  Confidences result, textScores;
  wmh::HasherRows rows(hasher);  // the sections share most of their words
  for (const std::string& section : normalize::Split(text)) {
    Confidences scores = sectionScores(*this, section, rows);
    mergeConfidences(textScores, scores);
    addURLMatches(scores, section);
    mergeConfidences(result, scores);
  }
  finishFile(*this, text, textScores, result);
  return result;
}

Confidences database::queryLicenseAbstract(std::string_view section) const {
  wmh::HasherRows rows(hasher);
  Confidences result = sectionScores(*this, section, rows);
  addURLMatches(result, section);
  return result;
}

Confidences database::queryLicenseAbstractNormalized(const std::string& normalized) const {
  wmh::HasherRows rows(hasher);
  return scoreSection(*this, normalized, rows, /*withParts=*/false);
}

void database::addURLMatches(Confidences& result, std::string_view text) const {
  for (const std::string& id : scanForURLs(text)) {
    if (debug) debugWrite("URL: " + id + "\n");
    auto it = result.find(id);
    const float c = it == result.end() ? 0.0f : it->second;
    if (c < kCut) result[id] = c == 0 ? 1.0f : kCut;
  }
}

std::unordered_set<std::string> database::scanForURLs(std::string_view text) const {
  std::unordered_set<std::string> found;
  if (!urlRe) return found;
  for (const TextPart& m : findAllSpans(*urlRe, text)) {
    auto it = idByURL.find(std::string(text.substr(m.start, m.end - m.start)));
    if (it != idByURL.end()) found.insert(it->second);
  }
  return found;
}

}  // namespace licensedb::internal::db
