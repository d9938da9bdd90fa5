// sharedDatabase: the process's one license database, built on first use and shared read-only.
// Thread-safe: concurrent first callers block until the single build has finished.
#pragma once

#include "licensedb/internal/db/database.h"

namespace licensedb::internal {

// The license database of the process; the first call builds it, every call returns the same
// record. A failed build ends the process with status 1.
const db::database& sharedDatabase();

}  // namespace licensedb::internal
