// api::Match: one license's merged evidence inside detection, keyed by license identifier.
// A plain value type; not synchronised.
#pragma once

#include <string>
#include <unordered_map>

namespace licensedb::api {

struct Match {
  std::unordered_map<std::string, float> Files;  // every file that yielded the license
  float Confidence = 0;                          // highest confidence among Files
  std::string File;                              // the path that gave Confidence
};

}  // namespace licensedb::api
