// The text query done step by step as written, the yardstick of the fast query: every section,
// whole and part by part, scored the plain way.
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/query_internal.h"
#include "licensedb/internal/normalize/normalize.h"

namespace licensedb::internal::db::reference {

Confidences queryLicenseAbstractNormalized(const database& db, const std::string& normalized) {
  return scorePlainly(db, normalized, nullptr, nullptr);
}

namespace {

// The text scores of one section: the whole and every part cut at a head.
Confidences sectionTextScores(const database& db, std::string_view section) {
  const std::string t = normalize::LicenseText(section, 1);
  std::vector<std::string> widened;
  Confidences result = scorePlainly(db, t, nullptr, &widened);
  const double floor = minPartLength(db);
  for (const TextPart& p : partsAtHeads(db.firstLineRe, t, floor, continuesIn(db))) {
    mergeConfidences(result,
                     scorePlainly(db, t.substr(p.start, p.end - p.start), &widened, nullptr));
  }
  return result;
}

}  // namespace

Confidences queryLicenseAbstract(const database& db, std::string_view section) {
  Confidences result = sectionTextScores(db, section);
  db.addURLMatches(result, section);
  return result;
}

Confidences QueryLicenseText(const database& db, std::string_view text) {
  Confidences result, textScores;
  for (const std::string& section : normalize::Split(text)) {
    Confidences scores = sectionTextScores(db, section);
    mergeConfidences(textScores, scores);
    db.addURLMatches(scores, section);
    mergeConfidences(result, scores);
  }
  finishFile(db, text, textScores, result);
  return result;
}

}  // namespace licensedb::internal::db::reference
