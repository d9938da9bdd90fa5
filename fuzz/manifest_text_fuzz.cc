// readManifest on the formats read by scanning, the first byte choosing a gemspec or a Cabal
// file: every declaration is well formed.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "fuzz/declared_check.h"

namespace declared = licensedb::internal::declared;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* path = data[0] % 2 == 0 ? "example.gemspec" : "example.cabal";
  const std::string_view text = verdaxis::fuzz::AsText(data + 1, size - 1);
  verdaxis::fuzz::CheckManifest(declared::readManifest(path, text));
  return 0;
}
