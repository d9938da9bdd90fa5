// Log lines on standard error, each prefixed with the local date and time ("2006/01/02 15:04:05 ").
// Thread-safe: each line is written with a single write call.
#pragma once

#include <string_view>

namespace licensedb::api {

// Writes "<local date and time> <message>\n" to standard error.
void LogLine(std::string_view message);

// Writes the log line and ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace licensedb::api
