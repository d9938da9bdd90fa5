// api::Match: one license's merged evidence inside detection, keyed by license identifier.
// A plain value type; not synchronised.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "licensedb/difference.h"

namespace licensedb::api {

// The Place of a Match where it is not known where the license was found.
inline constexpr std::size_t kUnknownPlace = std::numeric_limits<std::size_t>::max();

struct Match {
  std::unordered_map<std::string, float> Files;  // every file that yielded the license
  float Confidence = 0;                          // highest confidence among Files
  std::string File;                              // the path that gave Confidence
  // Where in File the license was found (bytes of its normalized text from the start), which
  // orders licenses of about the same confidence; kUnknownPlace where that is not known.
  std::size_t Place = kUnknownPlace;
  // File departs from the license's text, and where (when differences were asked for).
  bool Modified = false;
  std::vector<Difference> Differences{};
};

}  // namespace licensedb::api
