// Small text helpers shared across packages: lower-casing and quoting of text for messages in the
// style of a string or character literal, with the UTF-8 decoder of utf8.h. Pure functions,
// thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "licensedb/api/utf8.h"

namespace licensedb::api {

// What LowerCase writes for a byte that does not start a valid UTF-8 sequence.
enum class InvalidByte { Keep, Space, Replacement /* U+FFFD */ };

// The Unicode simple lower-case mapping of UTF-8 `text`, one byte at a time where it is invalid.
std::string LowerCase(std::string_view text, InvalidByte invalid);

// `text` between two `delimiter` characters, as a literal would write it: the delimiter and the
// backslash escaped with a backslash, \a \b \f \n \r \t \v, other control bytes, DEL and bytes
// that are not valid UTF-8 as \xNN (lower-case hex); valid multi-byte characters unchanged.
// Quote("a\"b", '"') is "\"a\\\"b\""; Quote("x", '\'') is "'x'".
std::string Quote(std::string_view text, char delimiter);

}  // namespace licensedb::api
