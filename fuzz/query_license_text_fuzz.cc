// The license text query on up to 20 KB of any bytes, against the embedded database: every
// confidence is a known license's, in (0, 1], and every difference from a license's text stands
// on lines of the text. Texts up to 2 KB are also queried step by step by the plain reference
// query, which must give the same confidences.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>

#include "fuzz/check.h"
#include "licensedb/internal/db/query_internal.h"
#include "licensedb/internal/db/testing/query_reference.h"
#include "licensedb/internal/investigation.h"
#include "licensedb/internal/shared_database.h"

namespace internal = licensedb::internal;

namespace {

constexpr std::size_t kMaxText = 20 << 10;
constexpr std::size_t kMaxReferenceText = 2 << 10;

void CheckConfidences(const internal::Confidences& found) {
  const auto& db = internal::sharedDatabase();
  for (const auto& [id, confidence] : found) {
    // Text matches give the database's ids ("deprecated_" prefix kept), name and URL matches
    // those of the name table.
    const bool known = db.licenseTexts.count(id) != 0 || db.nameByID.count(id) != 0;
    if (!known) std::fprintf(stderr, "unknown license %s\n", id.c_str());
    verdaxis::fuzz::Check(known, "a confidence names a known license");
    const bool inRange = std::isfinite(confidence) && confidence > 0 && confidence <= 1;
    if (!inRange) std::fprintf(stderr, "%s has confidence %g\n", id.c_str(), confidence);
    verdaxis::fuzz::Check(inRange, "a confidence is in (0, 1]");
  }
}

void CheckDepartures(const internal::FileAnswer& answer, const std::string& text) {
  std::int32_t lines = 1;
  for (const char ch : text) lines += ch == '\n' || ch == '\r' ? 1 : 0;
  for (const auto& [id, departure] : answer.departures) {
    verdaxis::fuzz::Check(answer.confidences.count(id) != 0, "a departure is a found license's");
    for (const auto& d : departure.differences) {
      const bool placed = d.FirstLine >= 0 && d.FirstLine <= d.LastLine && d.LastLine <= lines;
      if (!placed) std::fprintf(stderr, "%s: lines %d-%d\n", id.c_str(), d.FirstLine, d.LastLine);
      verdaxis::fuzz::Check(placed, "a difference stands on lines of the text");
      verdaxis::fuzz::Check(!d.FileWords.empty() || !d.LicenseWords.empty(),
                            "a difference has words");
    }
  }
}

std::string Describe(const internal::Confidences& c) {
  std::string out;
  for (const auto& [id, confidence] : std::map(c.begin(), c.end())) {
    out += id + "=" + std::to_string(confidence) + " ";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxText) return 0;
  const std::string text(verdaxis::fuzz::AsText(data, size));
  // What a license file gives, its statements included; the text query alone is what the
  // reference query must equal.
  const internal::FileAnswer answer =
      internal::InvestigateLicenseText(text, /*all=*/false, /*differences=*/true);
  CheckConfidences(answer.confidences);
  CheckDepartures(answer, text);
  const internal::Confidences found = internal::sharedDatabase().QueryLicenseText(text);
  CheckConfidences(found);
  if (size <= kMaxReferenceText) {
    const internal::Confidences want =
        internal::db::testing::reference::QueryLicenseText(internal::sharedDatabase(), text);
    verdaxis::fuzz::CheckEqual(Describe(found), Describe(want),
                               "the query equals the reference query");
  }
  return 0;
}
