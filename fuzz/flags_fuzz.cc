// The option parser on any words (the input split at NUL bytes): it fails with a message, or
// keeps the project arguments in their order, each one of the words, with a clone timeout and a
// least confidence in their ranges. Numbers of any length are read without an exception.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cmd/verdaxis/flags.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  for (std::string_view w : verdaxis::fuzz::SplitAtNul(verdaxis::fuzz::AsText(data, size), 256)) {
    words.emplace_back(w);
  }
  auto flags = verdaxis::cli::ParseFlags(words);
  if (!flags) {
    verdaxis::fuzz::Check(!flags.error().Text().empty(), "an option error has a message");
    return 0;
  }
  verdaxis::fuzz::Check(
      flags->cloneTimeout.count() > 0 && flags->cloneTimeout.count() <= 1'000'000'000'000,
      "a clone timeout is positive and at most 10^12 ms");
  verdaxis::fuzz::Check(flags->minConfidence >= 0 && flags->minConfidence <= 1,
                        "a least confidence is from 0 to 1");
  std::size_t next = 0;
  for (const std::string& arg : flags->args) {
    while (next < words.size() && words[next] != arg) ++next;
    verdaxis::fuzz::Check(next < words.size(), "arguments are words, in their order");
    ++next;
  }
  return 0;
}
