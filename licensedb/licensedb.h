// Detect: license detection proper over an open project source.
// Thread-safe: every call keeps its working data to itself.
#pragma once

#include <string>
#include <unordered_map>

#include "licensedb/api/error.h"
#include "licensedb/api/match.h"
#include "licensedb/filer/filer.h"

namespace licensedb {

// The single error value Detect returns when no license was found.
const api::Error& ErrNoLicenseFound();  // "no license file was found"

// Lists the root and its license directories, investigates the license files and, when they
// yield nothing, the README files, with the license database. Listing errors of the root are
// passed on.
api::Expected<std::unordered_map<std::string, api::Match>> Detect(const filer::Filer& filer);

}  // namespace licensedb
