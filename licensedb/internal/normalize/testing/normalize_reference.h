// The reference normalization: LicenseText and Relax built from one regular-expression
// replacement per step (RE2), plainly and slowly, against which the fast passes are tested,
// fuzzed and measured; nothing that ships links it. Thread-safe, like the API.
#pragma once

#include <string>
#include <string_view>

#include "licensedb/internal/normalize/normalize_internal.h"

namespace licensedb::internal::normalize::testing {

// The fast passes must give byte-identical results. `trace`, when set, sees every step (1 to 19
// of LicenseText, 1 to 6 of Relax).
std::string ReferenceLicenseText(std::string_view text, int level,
                                 const detail::StepTrace* trace = nullptr);
std::string ReferenceRelax(std::string_view text, const detail::StepTrace* trace = nullptr);

}  // namespace licensedb::internal::normalize::testing
