// Small text helpers shared across packages: hexadecimal digits, lower-casing and quoting of text
// for messages in the style of a string or character literal, with the UTF-8 decoder of utf8.h.
// Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "licensedb/api/utf8.h"

namespace licensedb::api {

// The one hexadecimal digit decoder of the system: the value of `c` as a digit (0-9, a-f, A-F),
// or -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte that the two hexadecimal digits `hi` and `lo` write, or nothing when either is no digit.
constexpr std::optional<std::uint8_t> HexByte(char hi, char lo) {
  const int h = HexDigitValue(hi), l = HexDigitValue(lo);
  if (h < 0 || l < 0) return std::nullopt;
  return static_cast<std::uint8_t>(h << 4 | l);
}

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
