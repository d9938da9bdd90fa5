// The control stanza reader on any bytes, and through readManifest the files that use it: the
// first byte chooses debian/copyright, .reuse/dep5 or R's DESCRIPTION. No stanza is empty, and
// every declaration is well formed; the DEP-5 translation of each License line is total.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "fuzz/declared_check.h"
#include "licensedb/internal/declared/manifest_internal.h"

namespace declared = licensedb::internal::declared;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr const char* kPaths[] = {"debian/copyright", ".reuse/dep5", "DESCRIPTION"};
  const std::string_view text = verdaxis::fuzz::AsText(data + 1, size - 1);
  auto stanzas = declared::detail::parseStanzas(text);
  if (stanzas) {
    for (const auto& stanza : *stanzas) {
      verdaxis::fuzz::Check(!stanza.empty(), "no stanza is empty");
      for (const declared::detail::Field& f : stanza) {
        verdaxis::fuzz::Check(
            !f.name.empty() && std::all_of(f.name.begin(), f.name.end(),
                                           [](char c) { return c > ' ' && c <= '~' && c != ':'; }),
            "field names are printable ASCII before the colon");
        declared::detail::dep5Expression(f.value.substr(0, f.value.find('\n')));
      }
    }
  }
  verdaxis::fuzz::CheckManifest(declared::readManifest(kPaths[data[0] % 3], text));
  return 0;
}
