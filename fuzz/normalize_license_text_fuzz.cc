// Normalization at each level: the hand-written passes must give the bytes of the step-by-step
// regular-expression reference. The first byte picks the level, the rest is the text.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "licensedb/internal/normalize/normalize.h"
#include "licensedb/internal/normalize/normalize_internal.h"
#include "licensedb/internal/normalize/testing/normalize_reference.h"

namespace normalize = licensedb::internal::normalize;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Levels outside 0..2 act as the nearest one; -1 and 3 check that too.
  const int level = static_cast<int>(data[0] % 5) - 1;
  const std::string_view text = verdaxis::fuzz::AsText(data + 1, size - 1);
  verdaxis::fuzz::CheckEqual(normalize::LicenseText(text, level),
                             normalize::testing::ReferenceLicenseText(text, level),
                             "LicenseText equals its reference");
  return 0;
}
