// The machinery behind Asset: the table of stored files and the bounded gzip decompression, open
// to tests that feed damaged bytes. Every function here is pure and safe from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "licensedb/api/error.h"

namespace verdaxis::tools::assets {

// One embedded file: its name in the table and its bytes, gzip-compressed unless `compressed` is
// false.
struct storedFile {
  std::string_view name;
  std::span<const unsigned char> bytes;
  bool compressed = true;
};

// No file decompresses to more than this; larger output means the stored data is corrupt.
inline constexpr std::size_t maxDecompressedSize = std::size_t{64} << 20;

// The table of embedded files, fixed at build time.
std::span<const storedFile> embeddedFiles();

// Asset over `table`: backslashes in `name` become "/", then the name is looked up exactly.
licensedb::api::Expected<std::string> assetFrom(std::span<const storedFile> table,
                                                std::string_view name);

// Decompresses `stored`, which must be exactly one gzip member, into a new buffer of at most
// `limit` bytes. Any failure (bad header, corrupt data, wrong checksum or length,
// truncation, trailing bytes) gives "Read <quoted name>: <reason>".
licensedb::api::Expected<std::string> decompress(std::string_view name,
                                                 std::span<const unsigned char> stored,
                                                 std::size_t limit = maxDecompressedSize);

}  // namespace verdaxis::tools::assets
