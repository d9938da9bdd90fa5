// Path rules of the directory filer, shared with its tests.
// Pure functions; thread-safe.
#pragma once

#include <string_view>

namespace licensedb::filer {

// Whether `path` names an entry of a directory view: "/"-separated elements, none empty, "."
// or "..", no leading or trailing "/", no NUL byte; "." alone names the root.
bool validPath(std::string_view path);

}  // namespace licensedb::filer
