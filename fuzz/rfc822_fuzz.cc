// The RFC 822 header reader on any bytes, and PKG-INFO through readManifest: fields have names
// without white space or colons, each line of a value is trimmed, and every declaration is well
// formed.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "fuzz/declared_check.h"
#include "licensedb/internal/declared/manifest_internal.h"

namespace declared = licensedb::internal::declared;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = verdaxis::fuzz::AsText(data, size);
  auto fields = declared::detail::parseHeaderFields(text);
  if (fields) {
    for (const declared::detail::Field& f : *fields) {
      verdaxis::fuzz::Check(
          !f.name.empty() && std::all_of(f.name.begin(), f.name.end(),
                                         [](char c) { return c > ' ' && c <= '~' && c != ':'; }),
          "field names are printable ASCII before the colon");
      std::string_view rest = f.value;
      while (true) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        verdaxis::fuzz::Check(line.empty() || (line.front() != ' ' && line.front() != '\t' &&
                                               line.back() != ' ' && line.back() != '\t'),
                              "each line of a value is trimmed");
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
      }
      verdaxis::fuzz::Check(f.line >= 1 && f.line <= size, "fields know their line");
    }
  }
  verdaxis::fuzz::CheckManifest(declared::readManifest("PKG-INFO", text));
  return 0;
}
