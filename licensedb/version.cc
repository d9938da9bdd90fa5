#include "licensedb/version.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "licensedb/internal/shared_database.h"

// The build passes both releases in, from the one place each is kept.
#ifndef VERDAXIS_VERSION
#error "VERDAXIS_VERSION must be defined by the build"
#endif
#ifndef VERDAXIS_LICENSE_LIST_RELEASE
#error "VERDAXIS_LICENSE_LIST_RELEASE must be defined by the build"
#endif

namespace licensedb {

std::string_view Version() { return VERDAXIS_VERSION; }

std::string_view LicenseListRelease() { return VERDAXIS_LICENSE_LIST_RELEASE; }

namespace {

// The texts of license exceptions are stored like those of licenses but have no name: the name
// table has a row for every license, keyed by its id without the "deprecated_" prefix.
std::size_t exceptionTexts(const internal::db::database& db) {
  return static_cast<std::size_t>(
      std::count_if(db.licenseTexts.begin(), db.licenseTexts.end(), [&](const auto& entry) {
        std::string_view id = entry.first;
        if (id.starts_with("deprecated_")) id.remove_prefix(std::string_view("deprecated_").size());
        return !db.nameByID.contains(std::string(id));
      }));
}

}  // namespace

std::size_t LicenseCount() {
  const internal::db::database& db = internal::sharedDatabase();
  return db.licenseTexts.size() - exceptionTexts(db);
}

std::size_t ExceptionCount() { return exceptionTexts(internal::sharedDatabase()); }

bool IsLicenseIdentifier(std::string_view id) {
  return internal::sharedDatabase().nameByID.contains(std::string(id));
}

bool IsExceptionIdentifier(std::string_view id) {
  const internal::db::database& db = internal::sharedDatabase();
  const std::string key(id);
  if (id.starts_with("deprecated_") || db.nameByID.contains(key)) return false;
  return db.licenseTexts.contains(key) || db.licenseTexts.contains("deprecated_" + key);
}

}  // namespace licensedb
