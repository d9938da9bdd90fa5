// The exit status that --fail-on asks for: which outcomes of the projects fail a run, for CI.
// Pure functions and a plain value type; not synchronised.
#pragma once

#include <string_view>

#include "licensedb/analysis.h"
#include "licensedb/api/error.h"

namespace verdaxis::cli {

// The exit status of a run that an outcome named by --fail-on failed.
inline constexpr int kFailStatus = 3;

// The outcomes --fail-on can name, as bits.
enum FailOn : unsigned {
  kFailOnNone = 1,   // "none": a project has no license
  kFailOnError = 2,  // "error": a project's analysis ended in an error
};

// A comma-separated list of outcome names, each "none" or "error", as bits. Errors name the
// word that is neither.
licensedb::api::Expected<unsigned> ParseFailOn(std::string_view list);

// What the results of a run came to, as far as --fail-on is concerned.
class Outcomes {
 public:
  // `noLicenseError`: the error text of a project in which no license was found, which is no
  // failure of its analysis.
  explicit Outcomes(std::string_view noLicenseError) : noLicense_(noLicenseError) {}

  void Add(const licensedb::Result& result);
  // Whether an outcome among `failOn` was seen.
  bool Fail(unsigned failOn) const {
    return ((failOn & kFailOnNone) && unlicensed_) || ((failOn & kFailOnError) && failed_);
  }

 private:
  std::string_view noLicense_;
  bool unlicensed_ = false, failed_ = false;
};

}  // namespace verdaxis::cli
