// The text query done step by step as written, the yardstick of the fast query: every section,
// whole and part by part, scored the plain way.
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/query_internal.h"
#include "licensedb/internal/db/scoring_internal.h"
#include "licensedb/internal/db/testing/query_reference.h"
#include "licensedb/internal/normalize/normalize.h"

namespace licensedb::internal::db::testing::reference {

Confidences queryNormalizedSection(const database& db, const std::string& normalized) {
  Confidences result = scorePlainly(db, normalized, nullptr, nullptr);
  foldEvidence(result);
  return result;
}

namespace {

// The text scores of one section: the whole and every part cut at a head, with their regions in
// the section's normalized text `t`.
Confidences sectionTextScores(const database& db, const std::string& t, Regions& regions) {
  std::vector<std::string> widened;
  Confidences result = scorePlainly(db, t, nullptr, &widened, &regions);
  const double floor = minPartLength(db);
  for (const TextPart& p : partsAtHeads(db.firstLineRe, t, floor, continuesIn(db))) {
    Regions found;
    const Confidences scores =
        scorePlainly(db, t.substr(p.start, p.end - p.start), &widened, nullptr, &found);
    mergeScores(result, regions, scores, found, p.start);
  }
  return result;
}

}  // namespace

Confidences queryLicenseSection(const database& db, std::string_view section) {
  Regions regions;
  Confidences result = sectionTextScores(db, normalize::LicenseText(section, 1), regions);
  db.addURLMatches(result, section);
  foldEvidence(result);
  return result;
}

Confidences QueryLicenseText(const database& db, std::string_view text, bool all) {
  Confidences result, textScores;
  Regions regions;
  const std::vector<std::string> sections = normalize::Split(text);
  std::string whole;
  SectionPlacer place(text);
  for (size_t k = 0; k < sections.size(); ++k) {
    std::string t = normalize::LicenseText(sections[k], 1);
    const size_t offset = k == 0 ? 0 : place(sections[k], t, whole);
    Regions found;
    Confidences scores = sectionTextScores(db, t, found);
    mergeConfidences(textScores, scores);
    addURLMatches(db, scores, sections[k], &found, t);
    mergeScores(result, regions, scores, found, offset);
    if (k == 0) whole = std::move(t);
  }
  finishFile(db, text, textScores, result, &regions);
  if (!all) {
    keepLicensesOfRegions(db, result, regions);
    const SectionScore score = [&](const std::string& t, Regions& found) {
      return sectionTextScores(db, t, found);
    };
    rereadRegions(db, whole, score, result, regions);
  }
  foldEvidence(result);
  return result;
}

}  // namespace licensedb::internal::db::testing::reference
