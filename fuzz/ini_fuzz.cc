// The ini reader on any bytes, and setup.cfg through readManifest: keys are lower case without
// the separator, entries stand in line order, and every declaration is well formed.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "fuzz/declared_check.h"
#include "licensedb/internal/declared/manifest_internal.h"

namespace declared = licensedb::internal::declared;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = verdaxis::fuzz::AsText(data, size);
  auto entries = declared::detail::parseIni(text);
  if (entries) {
    std::size_t line = 0;
    for (const declared::detail::IniEntry& e : *entries) {
      verdaxis::fuzz::Check(!e.key.empty() && e.key.find_first_of("=:\n") == std::string::npos,
                            "keys hold no separator");
      for (char c : e.key) verdaxis::fuzz::Check(c < 'A' || c > 'Z', "keys are lower case");
      verdaxis::fuzz::Check(e.line > line, "entries in line order");
      line = e.line;
    }
  }
  verdaxis::fuzz::CheckManifest(declared::readManifest("setup.cfg", text));
  return 0;
}
