// The SPDX 2.3 reports: one document with a package per project, in tag-value form (-f spdx) or
// as JSON (-f spdx-json). Pure functions over the caller's results; safe to call from any thread.
#pragma once

#include <string>
#include <vector>

#include "cmd/verdaxis/sbom.h"
#include "licensedb/analysis.h"

namespace verdaxis::cli {

// The document in tag-value form. Each project is a package named after its argument, whose
// PackageLicenseConcluded joins its licenses with AND (NOASSERTION when it has none) and whose
// PackageLicenseDeclared joins those declared (NOASSERTION when none was). Each evidence file with
// a SHA-1 (FileMatch::SHA1) is a file of its package, which then has FilesAnalyzed true and a
// verification code over those files. A license that is neither the list's identifier nor an
// expression of them is a LicenseRef- with its text extracted; an exception found without the one
// license of its file is one too, else it follows that license after WITH.
std::string SPDXTagValue(const std::vector<licensedb::Result>& results,
                         const SBOMSettings& settings);

// The same document as SPDX 2.3 JSON, indented with TABs.
std::string SPDXJSON(const std::vector<licensedb::Result>& results, const SBOMSettings& settings);

}  // namespace verdaxis::cli
