// Detect: license detection proper over an open filer.
// Thread-safe: every call keeps its working data to itself.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "licensedb/api/error.h"
#include "licensedb/api/export.h"
#include "licensedb/api/license_evidence.h"
#include "licensedb/filer/filer.h"

namespace licensedb {

// The single error value Detect returns when no license was found.
VERDAXIS_EXPORT const api::Error& ErrNoLicenseFound();  // "no license file was found"

// The files Detect considers: those at the root, then the files (one level deep) of each license
// directory; an unreadable license directory is skipped. A filer that takes read-ahead hints
// (filer/prefetch.h) is told, as each listing arrives, which directories and license-named
// files are read next. Errors: the root's listing error.
VERDAXIS_EXPORT api::Expected<std::vector<std::string>> ListCandidates(const filer::Filer& filer);

// Lists the root and its license directories, investigates the license files and, when they
// yield nothing, the README files, with the license database. Listing errors of the root are
// passed on. Warnings (a file cut at the read limit or unreadable, a license file with no known
// license text) go to standard error, each naming the file, and `project` before it where given
// (a repository URL with its credentials hidden, as in the report).
VERDAXIS_EXPORT api::Expected<std::unordered_map<std::string, api::LicenseEvidence>> Detect(
    const filer::Filer& filer);
VERDAXIS_EXPORT api::Expected<std::unordered_map<std::string, api::LicenseEvidence>> Detect(
    const filer::Filer& filer, std::string_view project);

}  // namespace licensedb
