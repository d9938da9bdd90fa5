// Name tests and text helpers of candidate selection, shared with its tests and benchmarks.
// Pure functions over patterns built on first use; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace licensedb::internal {

// Whether the last element of `path`, lower-cased, looks like a license file's name.
bool isLicenseFileName(std::string_view path);

// Whether the whole `path`, lower-cased, is a README at the project root.
bool isReadmeFileName(std::string_view path);

// `s` with every character mapped to lower case; bytes that are not UTF-8 become U+FFFD.
std::string toLower(std::string_view s);

// `s` without white space, as Unicode defines it, at both ends.
std::string_view trimSpace(std::string_view s);

}  // namespace licensedb::internal
