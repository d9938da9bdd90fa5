// readManifest on the JSON, TOML and XML formats, the first byte choosing which: any bytes give a
// manifest or an error, never a crash, a hang or an exception, and every declaration is well
// formed.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "fuzz/declared_check.h"

namespace declared = licensedb::internal::declared;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr const char* kPaths[] = {"package.json",   "composer.json", "Cargo.toml",
                                           "pyproject.toml", "REUSE.toml",    "pom.xml",
                                           "Example.nuspec"};
  constexpr std::size_t kFormats = sizeof kPaths / sizeof kPaths[0];
  const std::string_view text = verdaxis::fuzz::AsText(data + 1, size - 1);
  verdaxis::fuzz::CheckManifest(declared::readManifest(kPaths[data[0] % kFormats], text));
  return 0;
}
