// Which release of verdaxis this library is and which license data it carries.
// Thread-safe: LicenseCount and ExceptionCount build the shared license database on the first
// call of either, once.
#pragma once

#include <cstddef>
#include <string_view>

#include "licensedb/api/export.h"

namespace licensedb {

// The release of verdaxis, such as "0.1.0".
VERDAXIS_EXPORT std::string_view Version();

// The release of the SPDX License List whose texts the embedded data holds, such as "3.28.0".
VERDAXIS_EXPORT std::string_view LicenseListRelease();

// The number of licenses in the license database, deprecated identifiers included; its license
// exceptions are not counted.
VERDAXIS_EXPORT std::size_t LicenseCount();

// The number of license exceptions (such as "LLVM-exception") in the license database, whose
// texts it matches like those of the licenses.
VERDAXIS_EXPORT std::size_t ExceptionCount();

}  // namespace licensedb
