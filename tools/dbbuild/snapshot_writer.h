// The writer of the license database image that the build embeds in the program (its reader is
// deserializeDatabase). A pure function, safe from any thread.
#pragma once

#include <string>

#include "tools/dbbuild/build.h"

namespace verdaxis::tools::dbbuild {

namespace api = licensedb::api;

// The image of `db`: every field except `debug`, which belongs to the running process, and the
// hasher's dimension with the parameters of its most frequent words only (the reader makes a lazy
// hasher that reads those and computes the rest). Every text goes once into one pool; tables are
// written in key order, so equal databases give equal images.
std::string serializeDatabase(const DatabaseParts& db);

}  // namespace verdaxis::tools::dbbuild
