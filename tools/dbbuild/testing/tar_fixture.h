// Builds small ustar archives in memory for tests. Pure functions, safe from any thread.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace verdaxis::tools::dbbuild::testing {

// One 512-byte ustar header for `name` (cut into prefix and name when `prefix` is given) with
// `size` as the size field text and a correct checksum.
inline std::string tarHeader(std::string_view name, size_t size, std::string_view prefix = "") {
  std::string h(512, '\0');
  h.replace(0, std::min<size_t>(name.size(), 100), name.substr(0, 100));
  std::memcpy(&h[100], "0000644", 7);
  std::memcpy(&h[108], "0000765", 7);
  std::memcpy(&h[116], "0000024", 7);
  char field[16];
  std::snprintf(field, sizeof field, "%011zo", size);
  std::memcpy(&h[124], field, 11);
  std::memcpy(&h[136], "14233716322", 11);
  h[156] = '0';
  std::memcpy(&h[257],
              "ustar\0"
              "00",
              8);
  std::memcpy(&h[297], "staff", 5);
  h.replace(345, std::min<size_t>(prefix.size(), 155), prefix.substr(0, 155));
  std::memset(&h[148], ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(field, sizeof field, "%06o", sum);
  std::memcpy(&h[148], field, 7);  // six digits and a NUL; the last byte stays a space
  return h;
}

// A complete archive of (name, data) entries, each padded to whole blocks, ended by two zero
// blocks.
inline std::string makeTar(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  for (const auto& [name, data] : entries) {
    out += tarHeader(name, data.size());
    out += data;
    out.append((512 - data.size() % 512) % 512, '\0');
  }
  out.append(1024, '\0');
  return out;
}

}  // namespace verdaxis::tools::dbbuild::testing
