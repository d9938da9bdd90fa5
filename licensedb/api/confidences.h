// Confidences: license identifier to confidence in [0, 1], the answer of every license query
// (text, README, investigation). An absent identifier reads as 0. A plain value type.
#pragma once

#include <string>
#include <unordered_map>

namespace licensedb::api {

using Confidences = std::unordered_map<std::string, float>;

}  // namespace licensedb::api
