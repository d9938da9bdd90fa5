// HTML to text on any bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "licensedb/internal/processors/html2text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html = verdaxis::fuzz::AsText(data, size);
  const std::string text = licensedb::internal::processors::HTML(html);
  // The converter is a pure function of its input.
  verdaxis::fuzz::CheckEqual(licensedb::internal::processors::HTML(html), text,
                             "HTML gives the same text twice");
  return 0;
}
