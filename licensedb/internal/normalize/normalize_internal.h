// Internals of the text normalization: the step-by-step regular-expression form that serves as
// the reference for the hand-written passes, and the traced pipelines. Thread-safe, like the API.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace licensedb::internal::normalize::detail {

// The word that marks a license heading while empty lines are removed.
inline constexpr std::string_view kPlaceholder = "thisislikelyalicenseheaderplaceholder";

// Called with the number of the last step done (1 to 19 of LicenseText, 1 to 6 of Relax) and the
// text after it.
using StepTrace = std::function<void(int step, std::string_view text)>;

// LicenseText and Relax built from one regular-expression replacement per step (RE2), plainly and
// slowly; the fast passes must give byte-identical results. `trace`, when set, sees every step.
std::string ReferenceLicenseText(std::string_view text, int level,
                                 const StepTrace* trace = nullptr);
std::string ReferenceRelax(std::string_view text, const StepTrace* trace = nullptr);

// The fast pipelines behind the public functions; `trace`, when set, sees the text at the end of
// each pass (a pass may do several steps, and reports the last of them).
std::string FastLicenseText(std::string_view text, int level, const StepTrace* trace);
std::string FastRelax(std::string_view text, const StepTrace* trace);

}  // namespace licensedb::internal::normalize::detail
