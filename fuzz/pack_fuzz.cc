// The pack parser on any bytes, under limits small enough for fuzzing speed: it fails, or files
// no more objects than the header announces. With a scope that asks for nothing it keeps
// nothing, and it parses only packs that parse without one, since it counts at least as much.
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
  const std::string pack(verdaxis::fuzz::AsText(data, size));
  git::ObjectStore store;
  const bool parsed = git::ParsePack(pack, store, limits).has_value();
  const git::ObjectSet nothing;
  git::PackScope scope{&nothing};
  git::ObjectStore none;
  if (git::ParsePack(pack, none, limits, &scope)) {
    verdaxis::fuzz::Check(none.Size() == 0, "a scope that asks for nothing keeps nothing");
    verdaxis::fuzz::Check(parsed, "a pack parsed in a scope parses without one");
  }
  if (!parsed) return 0;
  verdaxis::fuzz::Check(size >= 12 + 20, "a parsed pack has a header and a checksum");
  const std::uint32_t announced = std::uint32_t{data[8]} << 24 | std::uint32_t{data[9]} << 16 |
                                  std::uint32_t{data[10]} << 8 | data[11];
  verdaxis::fuzz::Check(store.Size() <= announced, "no more objects than announced");
  return 0;
}
