// api::LicenseEvidence: the evidence of one license across the files of a project, merged during
// detection, which keys it by license identifier. A plain value type; not synchronised.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "licensedb/difference.h"

namespace licensedb::api {

// The Place of a LicenseEvidence where it is not known where the license was found.
inline constexpr std::size_t kUnknownPlace = std::numeric_limits<std::size_t>::max();

// How the file of a LicenseEvidence showed its license.
enum class Evidence {
  Text,      // the license's text
  Notice,    // the license's official notice, or a statement that names it
  Readme,    // a README
  Declared,  // a manifest, an SPDX-License-Identifier line, a REUSE or Debian copyright file
};

struct LicenseEvidence {
  std::unordered_map<std::string, float> Files;  // every file that yielded the license
  float Confidence = 0;                          // highest confidence among Files
  std::string File;                              // the path that gave Confidence
  // Where in File the license was found (bytes of its normalized text from the start), which
  // orders licenses of about the same confidence; kUnknownPlace where that is not known.
  std::size_t Place = kUnknownPlace;
  // File departs from the license's text, and where (when differences were asked for).
  bool Modified = false;
  std::vector<Difference> Differences{};
  Evidence Kind = Evidence::Text;  // how File showed the license
  // A declared license that is no identifier of the list, kept as written ("BSD", "GPLv2+ with
  // exceptions").
  bool Unknown = false;
  // A declared license's SPDX expression where it joins several licenses ("MIT OR Apache-2.0").
  std::string Expression{};
};

}  // namespace licensedb::api
