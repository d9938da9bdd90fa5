// JSON encoding of texts and 32-bit floats as the JSON report writes them.
// Pure functions; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "licensedb/api/error.h"

namespace verdaxis::cli {

// Appends `text` as a quoted JSON string. \" \\ \n \r \t are escaped with a backslash; other
// bytes below 0x20 and "<", ">", "&" become \u00xx (lower-case hex); U+2028 and U+2029 become
// \u2028 and \u2029; every byte that is not part of valid UTF-8 becomes \ufffd.
void AppendJSONString(std::string& out, std::string_view text);

// Appends the shortest decimal that reads back as `value`, in plain notation unless the magnitude
// is below 1e-6 or at least 1e21 (then exponent notation without leading exponent zeros, 1e-7).
// Fails on NaN and infinities, appending nothing.
licensedb::api::Expected<void> AppendJSONFloat(std::string& out, float value);

}  // namespace verdaxis::cli
