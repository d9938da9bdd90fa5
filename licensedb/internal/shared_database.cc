#include "licensedb/internal/shared_database.h"

#include <mutex>

namespace licensedb::internal {

const db::database& sharedDatabase() {
  static std::once_flag once;
  static const db::database* shared = nullptr;
  // Never freed: the database lives until the process ends, and no destructor races a task
  // that is still reading it at exit.
  std::call_once(once, [] { shared = new db::database(db::loadLicenses()); });
  return *shared;
}

}  // namespace licensedb::internal
