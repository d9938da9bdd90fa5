// The pack parser on any bytes, under limits small enough for fuzzing speed: it fails, or files
// no more objects than the header announces.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "licensedb/internal/git/object.h"
#include "licensedb/internal/git/pack.h"

namespace git = licensedb::internal::git;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  git::PackLimits limits;
  limits.MaxObjectSize = 4 << 20;
  limits.MaxInflatedTotal = 32 << 20;
  limits.MaxObjects = 1 << 16;
  git::ObjectStore store;
  if (!git::ParsePack(std::string(verdaxis::fuzz::AsText(data, size)), store, limits)) return 0;
  verdaxis::fuzz::Check(size >= 12 + 20, "a parsed pack has a header and a checksum");
  const std::uint32_t announced = std::uint32_t{data[8]} << 24 | std::uint32_t{data[9]} << 16 |
                                  std::uint32_t{data[10]} << 8 | data[11];
  verdaxis::fuzz::Check(store.Size() <= announced, "no more objects than announced");
  return 0;
}
