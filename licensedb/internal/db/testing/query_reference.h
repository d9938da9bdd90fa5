// The text query done step by step as written: every part normalized, relaxed, hashed and diffed
// against every candidate on its own. Slow on long texts; the yardstick that the fast query's
// tests, benchmarks and fuzz target hold it to, which gives the same results. Nothing that ships
// links it. Thread-safe, like the queries.
#pragma once

#include <string>
#include <string_view>

#include "licensedb/internal/db/database.h"

namespace licensedb::internal::db::testing::reference {

Confidences QueryLicenseText(const database& db, std::string_view text, bool all = false);
Confidences queryLicenseSection(const database& db, std::string_view section);
Confidences queryNormalizedSection(const database& db, const std::string& normalized);

}  // namespace licensedb::internal::db::testing::reference
