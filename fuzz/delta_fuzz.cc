// Delta application on any base and instructions: the result is within its limit, and its size
// is the one the delta records. Input: two bytes of base length, the base, then the delta.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "licensedb/internal/git/pack.h"

namespace git = licensedb::internal::git;

namespace {

// The size recorded at the front of `delta` after the base size, as Git writes it: seven bits a
// byte, low first.
std::uint64_t ResultSize(std::string_view delta) {
  std::size_t i = 0;
  for (int field = 0; field < 2; ++field) {
    std::uint64_t value = 0;
    int shift = 0;
    while (i < delta.size()) {
      const auto b = static_cast<unsigned char>(delta[i++]);
      if (shift < 64) value |= std::uint64_t{b & 0x7fu} << shift;
      shift += 7;
      if ((b & 0x80) == 0) break;
    }
    if (field == 1) return value;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view input = verdaxis::fuzz::AsText(data + 2, size - 2);
  const std::size_t baseSize = std::min<std::size_t>(data[0] | data[1] << 8, input.size());
  const std::string_view base = input.substr(0, baseSize);
  const std::string_view delta = input.substr(baseSize);
  constexpr std::uint64_t kMax = 1 << 20;
  auto result = git::ApplyDelta(base, delta, kMax);
  if (result) {
    verdaxis::fuzz::Check(result->size() <= kMax, "the result is within its limit");
    verdaxis::fuzz::Check(result->size() == ResultSize(delta), "the result has its recorded size");
  }
  return 0;
}
