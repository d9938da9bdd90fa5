// Read-ahead hints: a filer whose reads each cost a round trip to a server (a filtered Git
// clone) learns which paths are read next, so that it fetches them together. Thread-safe as the
// filer that takes the hint is: used by one task at a time.
#pragma once

#include <string>
#include <vector>

#include "licensedb/filer/filer.h"

namespace licensedb::filer {

class Prefetcher {
 public:
  virtual ~Prefetcher() = default;
  // Fetches at once what reading `paths` (files, and directories to list) will need. Failures
  // are left to the reads, which report them.
  virtual void Prefetch(const std::vector<std::string>& paths) const = 0;
};

// The hint for `filer`, where it takes hints; nothing otherwise.
void Prefetch(const Filer& filer, const std::vector<std::string>& paths);

}  // namespace licensedb::filer
