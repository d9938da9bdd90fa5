// The tree parser on any bytes: the entries it accepts have names fit for a path element and
// take no more bytes than the input holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "licensedb/internal/git/repository.h"

namespace git = licensedb::internal::git;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = verdaxis::fuzz::AsText(data, size);
  auto entries = git::ParseTree(input);
  if (!entries) return 0;
  std::size_t bytes = 0;
  for (const git::TreeEntry& e : *entries) {
    verdaxis::fuzz::Check(!e.Name.empty() && e.Name != "." && e.Name != "..",
                          "an entry's name is a path element");
    verdaxis::fuzz::Check(
        e.Name.find('/') == std::string::npos && e.Name.find('\0') == std::string::npos,
        "an entry's name holds neither '/' nor NUL");
    bytes += e.Name.size() + 1 + 20;
  }
  verdaxis::fuzz::Check(bytes <= input.size(), "entries take no more than the input");
  return 0;
}
