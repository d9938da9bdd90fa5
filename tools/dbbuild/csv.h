// A strict CSV reader (RFC 4180): "," between fields, double quotes around fields that hold
// commas, quotes or line ends, doubled quotes inside them. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"

namespace verdaxis::tools::dbbuild {

namespace api = licensedb::api;

using CSVRecord = std::vector<std::string>;

// All records of `data`, in order. Records end at "\n" or "\r\n"; empty lines are skipped;
// leading spaces belong to the field. Errors: a quote inside an unquoted field, a quoted field
// that is not closed or is followed by anything but "," or a line end, and a record whose
// number of fields differs from `fieldsPerRecord` (when 0, from the first record's).
api::Expected<std::vector<CSVRecord>> ReadCSV(std::string_view data, size_t fieldsPerRecord = 0);

}  // namespace verdaxis::tools::dbbuild
