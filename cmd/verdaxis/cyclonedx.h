// The CycloneDX 1.6 report (-f cyclonedx): one JSON BOM with a component per project. Pure
// functions over the caller's results; safe to call from any thread.
#pragma once

#include <string>
#include <vector>

#include "cmd/verdaxis/sbom.h"
#include "licensedb/analysis.h"
#include "licensedb/api/error.h"

namespace verdaxis::cli {

// The BOM, indented with TABs. Each project is an "application" component named after its
// argument: its licenses, each a license.id where the list holds it and a license.name otherwise,
// acknowledged "declared" where a declaration showed it and "concluded" otherwise; or, where a
// declaration gave an expression with operators, one expression joining every license with AND.
// Its evidence holds the licenses that texts showed and each file that showed any, with the
// licenses and confidences it showed them at; a project that ended in an error carries it as the
// property "verdaxis:error". Fails, writing nothing, on a NaN or infinite confidence.
licensedb::api::Expected<std::string> CycloneDX(const std::vector<licensedb::Result>& results,
                                                const SBOMSettings& settings);

}  // namespace verdaxis::cli
