// The one UTF-8 decoder of the system, for the library and for callers that must read text as
// the reports do (a byte that starts no valid sequence stands alone). Pure inline functions,
// thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace licensedb::api {

// The one UTF-8 decoder of the system. Reads the sequence at the start of `s`: returns its length
// (1 to 4) with its code point in `cp`, or 0, leaving `cp` as it was, if `s` is empty or does not
// start a valid sequence: overlong forms, surrogates, values above U+10FFFF and truncated
// sequences are invalid.
inline size_t DecodeUtf8(std::string_view s, char32_t& cp) {
  if (s.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if (b0 < 0xC2) return 0;
  if (b0 < 0xE0) {
    if (n < 2 || (p[1] & 0xC0) != 0x80) return 0;
    cp = (static_cast<char32_t>(b0 & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (b0 < 0xF0) {
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (n < 3 || p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80) return 0;
    cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) |
         (p[2] & 0x3F);
    return 3;
  }
  if (b0 < 0xF5) {
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (n < 4 || p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) {
      return 0;
    }
    cp = (static_cast<char32_t>(b0 & 0x07) << 18) | (static_cast<char32_t>(p[1] & 0x3F) << 12) |
         (static_cast<char32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    return 4;
  }
  return 0;
}

// The length of the valid UTF-8 sequence at the start of `s`, or 0 if `s` is empty or does not
// start one, as DecodeUtf8 reads it.
inline size_t ValidSequenceLength(std::string_view s) {
  char32_t cp = 0;
  return DecodeUtf8(s, cp);
}

}  // namespace licensedb::api
