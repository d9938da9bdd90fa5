// The license database of the running program: the image made when the program was built,
// read back without normalising or hashing any text again.
#include <cstdint>
#include <string>

#include "licensedb/api/log.h"
#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/snapshot.h"

// Defined by snapshot_data.S.
extern "C" const char verdaxis_db_snapshot[];
extern "C" const uint64_t verdaxis_db_snapshot_size;

namespace licensedb::internal::db {

std::string_view embeddedSnapshot() {
  return {verdaxis_db_snapshot, static_cast<size_t>(verdaxis_db_snapshot_size)};
}

database loadLicenses() {
  auto db = deserializeDatabase(embeddedSnapshot());
  if (!db) {
    api::Fatal("failed to load the embedded license database: " + db.error().Text());
  }
  db->debug = debugFromEnvironment();
  if (db->debug) {
    api::LogLine("Minimum license length: " + std::to_string(db->minLicenseLength));
    api::LogLine("Number of supported licenses: " + std::to_string(db->licenseTexts.size()));
    api::LogLine("LSH: " + std::to_string(db->lsh.RowsPerBand()) + " " +
                 std::to_string(db->lsh.NumBands()));
  }
  return std::move(*db);
}

}  // namespace licensedb::internal::db
