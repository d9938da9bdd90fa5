// Which release of verdaxis this library is and which license data it carries.
// Thread-safe: LicenseCount builds the shared license database on its first call, once.
#pragma once

#include <cstddef>
#include <string_view>

namespace licensedb {

// The release of verdaxis, such as "0.1.0".
std::string_view Version();

// The release of the SPDX License List whose texts the embedded data holds, such as "3.28.0".
std::string_view LicenseListRelease();

// The number of license texts in the license database, deprecated identifiers included.
std::size_t LicenseCount();

}  // namespace licensedb
