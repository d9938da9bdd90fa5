// What the fuzz targets share: the input as text, its pieces, and checks that abort with a
// message so that libFuzzer keeps the input as a crash. Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace verdaxis::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// `text` with bytes outside printable ASCII written as \xHH, cut after `limit` bytes of input.
inline std::string Escaped(std::string_view text, std::size_t limit = 200) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}

// Aborts, naming the broken property, unless `ok`.
inline void Check(bool ok, const char* property) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", property);
  std::abort();
}

// Aborts unless `got` equals `want`, showing both from a little before the first difference.
inline void CheckEqual(std::string_view got, std::string_view want, const char* property) {
  if (got == want) return;
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  std::fprintf(stderr, "fuzz check failed: %s\ndiffer at byte %zu (sizes %zu and %zu)\n", property,
               at, got.size(), want.size());
  std::fprintf(stderr, "  got:  %s\n  want: %s\n", Escaped(got.substr(from), 120).c_str(),
               Escaped(want.substr(from), 120).c_str());
  std::abort();
}

// The pieces of `text` between NUL bytes, at most `max` of them (the last keeps the rest).
inline std::vector<std::string_view> SplitAtNul(std::string_view text, std::size_t max) {
  std::vector<std::string_view> pieces;
  while (pieces.size() + 1 < max) {
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) break;
    pieces.push_back(text.substr(0, nul));
    text.remove_prefix(nul + 1);
  }
  pieces.push_back(text);
  return pieces;
}

}  // namespace verdaxis::fuzz
