// Small text helpers shared across packages: UTF-8 sequence checks, lower-casing and quoting of
// text for messages in the style of a string or character literal. Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace licensedb::api {

// The length of the valid UTF-8 sequence at the start of `s`, or 0 if `s` is empty or does not
// start one: overlong forms, surrogates, values above U+10FFFF and truncated sequences are invalid.
inline size_t ValidSequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < s.size() && b(i) >= lo && b(i) <= hi;
  };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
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
