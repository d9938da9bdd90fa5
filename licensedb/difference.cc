/*
 * Sets a text against one license of the shared database: finds the license's key, normalizes the
 * text, compares the two and describes the changes by the lines of the raw text.
 */
#include "licensedb/difference.h"

#include <algorithm>
#include <string>

#include "licensedb/api/text.h"
#include "licensedb/internal/db/differences_internal.h"
#include "licensedb/internal/normalize/normalize.h"
#include "licensedb/internal/shared_database.h"

namespace licensedb {

api::Expected<Comparison> Compare(std::string_view text, std::string_view id) {
  const internal::db::database& db = internal::sharedDatabase();
  std::string key(id);
  // "GPL-2.0" is retried as "deprecated_GPL-2.0"; a current identifier wins where both exist.
  if (!db.licenseTexts.contains(key)) key = "deprecated_" + std::string(id);
  if (!db.licenseTexts.contains(key)) {
    return api::Fail("unknown license or exception: " + api::Quote(id, '"'));
  }
  const std::string normalized = internal::normalize::LicenseText(text, 1);
  const auto compared = internal::db::compareWithKey(db, key, normalized);
  if (!compared) return api::Fail("unknown license or exception: " + api::Quote(id, '"'));
  Comparison out;
  out.License = key;
  // The score can fall below zero, while Confidence is kept at 0 or above.
  out.Confidence = std::max(compared->score, 0.0f);
  const internal::db::LineTable lines(text, normalized);
  out.Differences = internal::db::describeChanges(compared->changes, normalized, 0, lines);
  out.Modified = !out.Differences.empty();
  return out;
}

}  // namespace licensedb
