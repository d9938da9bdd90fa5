#include "licensedb/version.h"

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

std::size_t LicenseCount() { return internal::sharedDatabase().licenseTexts.size(); }

}  // namespace licensedb
