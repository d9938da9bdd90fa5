// The license text query: which known licenses a text holds, found through the MinHash index and
// scored by a word-level edit distance against each candidate's stored text (section_scorer.cc),
// with the licenses whose reference URLs the text holds.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/debug_render_internal.h"
#include "licensedb/internal/db/diff_memo.h"
#include "licensedb/internal/db/differences_internal.h"
#include "licensedb/internal/db/query_internal.h"
#include "licensedb/internal/db/scoring_internal.h"
#include "licensedb/internal/db/section_scorer_internal.h"
#include "licensedb/internal/normalize/normalize.h"
#include "licensedb/internal/wmh/growing_signature.h"

namespace licensedb::internal::db {

size_t SectionPlacer::operator()(std::string_view piece, std::string_view normalized,
                                 std::string_view whole) {
  constexpr size_t npos = std::string_view::npos;
  const size_t rawAt = raw_.find(piece, rawFrom_);
  if (rawAt != npos) rawFrom_ = rawAt + piece.size();
  const size_t at = normalized.empty() ? npos : whole.find(normalized, from_);
  if (at != npos) {
    from_ = at + normalized.size();
    return at;
  }
  if (rawAt == npos || raw_.empty()) return std::min(from_, whole.size());
  return std::min(whole.size(), rawAt * whole.size() / raw_.size());
}

void mergeConfidences(Confidences& into, const Confidences& from) {
  for (const auto& [id, c] : from) mergeOne(into, id, c);
}

namespace {

Confidences sectionScores(const database& db, std::string_view section, wmh::HasherRows& rows) {
  return scoreSection(db, normalize::LicenseText(section, 1), rows, /*withParts=*/true);
}

}  // namespace

Confidences database::QueryLicenseText(std::string_view text, bool all,
                                       std::unordered_map<std::string, size_t>* places,
                                       Findings* findings) const {
  const DiffMemoScope memo;  // the whole, the parts and the rereading share their diffs
  Confidences result, textScores;
  Regions regions;
  wmh::HasherRows rows(hasher);  // the sections share most of their words
  const std::vector<std::string> sections = normalize::Split(text);
  std::string whole;  // the normalized text of the whole file, where regions are placed
  SectionPlacer place(text);
  std::vector<size_t> cuts;  // where each piece between separator lines begins in `whole`
  for (size_t k = 0; k < sections.size(); ++k) {
    std::string t = normalize::LicenseText(sections[k], 1);
    const size_t offset = k == 0 ? 0 : place(sections[k], t, whole);
    if (k > 0) cuts.push_back(offset);
    Regions found;
    Confidences scores = scoreSection(*this, t, rows, /*withParts=*/true, &found);
    mergeConfidences(textScores, scores);
    db::addURLMatches(*this, scores, sections[k], &found, t);
    mergeScores(result, regions, scores, found, offset);
    if (k == 0) whole = std::move(t);
  }
  finishFile(*this, text, textScores, result, &regions);
  if (!all) {
    keepLicensesOfRegions(*this, result, regions);
    const SectionScore score = [&](const std::string& t, Regions& found) {
      return scoreSection(*this, t, rows, /*withParts=*/true, &found);
    };
    rereadRegions(*this, whole, score, result, regions);
  }
  if (places) {
    // The earliest region of each license, its notices' and URLs' included.
    for (const auto& [key, c] : result) {
      auto region = regions.find(key);
      if (region == regions.end()) continue;
      const std::string id(licenseOfEvidence(key));
      auto [it, fresh] = places->try_emplace(id, region->second.start);
      if (!fresh) it->second = std::min(it->second, region->second.start);
    }
  }
  if (findings) findDepartures(*this, text, whole, cuts, result, textScores, regions, *findings);
  foldEvidence(result);
  return result;
}

Confidences database::queryLicenseSection(std::string_view section) const {
  const DiffMemoScope memo;
  wmh::HasherRows rows(hasher);
  Confidences result = sectionScores(*this, section, rows);
  addURLMatches(result, section);
  foldEvidence(result);
  return result;
}

Confidences database::queryNormalizedSection(const std::string& normalized) const {
  const DiffMemoScope memo;
  wmh::HasherRows rows(hasher);
  Confidences result = scoreSection(*this, normalized, rows, /*withParts=*/false);
  foldEvidence(result);
  return result;
}

void database::addURLMatches(Confidences& result, std::string_view text) const {
  db::addURLMatches(*this, result, text, nullptr, {});
}

void addURLMatches(const database& db, Confidences& result, std::string_view text, Regions* regions,
                   std::string_view normalized) {
  const bool debug = db.debug;
  const auto& urlRe = db.urlRe;
  const auto& idByURL = db.idByURL;
  // Where each license's first URL stands in the normalized text: where its normalized form is,
  // or else in proportion to where it stands in the raw text.
  std::unordered_map<std::string, size_t> found;
  size_t from = 0;
  for (const TextPart& m : urlRe.FindLeftmostLongest(text)) {
    const std::string_view url = text.substr(m.start, m.end - m.start);
    auto it = idByURL.find(std::string(url));
    if (it == idByURL.end() || found.contains(it->second)) continue;
    size_t at = std::string_view::npos;
    if (regions) {
      const std::string form = normalize::LicenseText(url, 1);
      if (!form.empty()) at = normalized.find(form, from);
      if (at == std::string_view::npos) {
        at = text.empty() ? 0 : m.start * normalized.size() / text.size();
      } else {
        from = at;
      }
    }
    found.emplace(it->second, at);
  }
  for (const auto& [id, at] : found) {
    if (debug) debugWrite("URL: " + id + "\n");
    auto it = result.find(id);
    const float c = it == result.end() ? 0.0f : it->second;
    if (c >= kCut) continue;
    if (c != 0) {
      result[id] = kCut;  // a weak text match that the URL confirms, where it was matched
    } else if (regions) {
      // A license that only its URL shows, at the URL: under a key of its own until the file is
      // done, so that it does not take the place of a text match in another part of the file.
      const std::string key = urlKey(id);
      result[key] = 1.0f;
      (*regions)[key] = {at, at + 1};
    } else {
      result[id] = 1.0f;
    }
  }
}

std::unordered_set<std::string> database::scanForURLs(std::string_view text) const {
  std::unordered_set<std::string> found;
  for (const TextPart& m : urlRe.FindLeftmostLongest(text)) {
    auto it = idByURL.find(std::string(text.substr(m.start, m.end - m.start)));
    if (it != idByURL.end()) found.insert(it->second);
  }
  return found;
}

}  // namespace licensedb::internal::db
