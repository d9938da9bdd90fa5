// Name tests and text helpers of candidate selection, shared with its tests and benchmarks.
// Pure functions over patterns built on first use; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace licensedb::internal {

// Whether the last element of `path`, lower-cased, looks like a license file's name: a license
// word of licenseNameAlternatives standing apart in it ("LICENSE", "COPYING.md", "MIT-LICENSE")
// unless its extension is one of source code or data ("mit.py", "license.json"); or, once a text
// extension (".txt", ".md", ".rst", ".html", ".htm", ".text") is dropped, a license identifier of
// the list ("CC0-1.0.txt", "ISC", not those it spells in lower case only, which are the names of
// programs such as "curl") or a usual short form ("GPLv3", "GPL2.txt", "LGPL", "OFL.txt",
// "MPL-2", "Apache2"). The identifiers come from the license database, built on first use.
bool isLicenseFileName(std::string_view path);

// The license identifiers (and exception identifiers) of the license database in lower case,
// "deprecated_" dropped, to the list's spelling.
const std::unordered_map<std::string, std::string>& lowerCaseIdentifiers();

// Whether the whole `path`, lower-cased, is a README at the project root.
bool isReadmeFileName(std::string_view path);

// `s` with every character mapped to lower case; bytes that are not UTF-8 become U+FFFD.
std::string toLower(std::string_view s);

// `s` without white space, as Unicode defines it, at both ends.
std::string_view trimSpace(std::string_view s);

}  // namespace licensedb::internal
