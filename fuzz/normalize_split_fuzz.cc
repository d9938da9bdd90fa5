// Split on any bytes: the whole text first, then, when there are separators, pieces that occur
// in the text in order without overlapping.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "licensedb/internal/normalize/normalize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = verdaxis::fuzz::AsText(data, size);
  const std::vector<std::string> parts = licensedb::internal::normalize::Split(text);
  verdaxis::fuzz::Check(!parts.empty(), "Split returns the whole text at least");
  verdaxis::fuzz::CheckEqual(parts[0], text, "the first part is the whole text");
  verdaxis::fuzz::Check(parts.size() != 2, "separators give at least two pieces");
  std::size_t pos = 0;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::size_t at = text.find(parts[i], pos);
    verdaxis::fuzz::Check(at != std::string_view::npos, "pieces occur in order in the text");
    pos = at + parts[i].size();
  }
  return 0;
}
