// Relax on any bytes and on the output of LicenseText: the fast passes must give the bytes of
// the regular-expression reference.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "licensedb/internal/normalize/normalize.h"
#include "licensedb/internal/normalize/normalize_internal.h"
#include "licensedb/internal/normalize/testing/normalize_reference.h"

namespace normalize = licensedb::internal::normalize;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = verdaxis::fuzz::AsText(data, size);
  verdaxis::fuzz::CheckEqual(normalize::Relax(text), normalize::testing::ReferenceRelax(text),
                             "Relax equals its reference");
  // The query relaxes normalized text: check that path too.
  const std::string normalized = normalize::LicenseText(text, 1);
  verdaxis::fuzz::CheckEqual(normalize::Relax(normalized),
                             normalize::testing::ReferenceRelax(normalized),
                             "Relax of normalized text equals its reference");
  return 0;
}
