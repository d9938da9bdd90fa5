// JSON encoding of texts as the JSON report writes them (its numbers: api/decimal.h).
// A pure function; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace verdaxis::cli {

// Appends `text` as a quoted JSON string. \" \\ \n \r \t are escaped with a backslash; other
// bytes below 0x20 and "<", ">", "&" become \u00xx (lower-case hex); U+2028 and U+2029 become
// \u2028 and \u2029; every byte that is not part of valid UTF-8 becomes \ufffd.
void AppendJSONString(std::string& out, std::string_view text);

}  // namespace verdaxis::cli
