// A byte image of a complete license database, so that the database that is a pure function of
// the embedded data can be built once when the program is built and read back at start-up.
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "licensedb/api/error.h"
#include "licensedb/internal/db/database.h"

namespace licensedb::internal::db {

// The image of `db`: every field except `debug`, which belongs to the running process, and the
// hasher's parameters, which follow from its dimension (the reader makes a lazy hasher). Maps
// are written in key order, so equal databases give equal images.
std::string serializeDatabase(const database& db);

// The database of an image made by serializeDatabase; `debug` is false. Errors: an image that
// is cut short, malformed or of another format version.
api::Expected<database> deserializeDatabase(std::string_view image);

}  // namespace licensedb::internal::db
