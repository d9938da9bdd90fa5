// Detect with its investigators handed in: the seam that the analysis and the tests use to choose
// the database, the converters and the warning sink. Thread-safe like Detect.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "licensedb/api/error.h"
#include "licensedb/api/license_evidence.h"
#include "licensedb/filer/filer.h"
#include "licensedb/internal/investigation.h"
#include "licensedb/licensedb.h"

namespace licensedb {

// Detect with the investigators, converters and warning sink of `with`. Each warning names
// `project` (credentials in a URL hidden) before the file it is about.
api::Expected<std::unordered_map<std::string, api::LicenseEvidence>> Detect(
    const filer::Filer& filer, const internal::Investigators& with, std::string_view project = {});

}  // namespace licensedb
