// The library's public face: Analyse tells the licenses of each project argument.
// Analyse may be called from any thread; it runs the arguments concurrently on a bounded pool.
#pragma once

#include <string>
#include <vector>

#include "licensedb/api/error.h"

namespace licensedb {

// One license found in a project.
struct Match {
  std::string License;  // SPDX identifier as the database knows it
  float Confidence = 0;
  std::string File;  // path relative to the project root, "/"-separated
};

// The outcome for one argument.
struct Result {
  std::string Arg;
  std::vector<Match> Matches;  // highest confidence first; empty on error
  std::string ErrStr;          // empty on success
};

// One Result per argument, at the argument's index.
std::vector<Result> Analyse(const std::vector<std::string>& args);

// The whole analysis of one argument: a local directory or a Git URL.
api::Expected<std::vector<Match>> process(const std::string& arg);

}  // namespace licensedb
