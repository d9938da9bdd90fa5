// reStructuredText to text on any bytes: the text written straight from the renderer must equal
// the text of its HTML read back by the HTML converter.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "licensedb/internal/processors/html2text.h"
#include "licensedb/internal/processors/markup.h"
#include "licensedb/internal/processors/rst.h"

namespace processors = licensedb::internal::processors;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view rst = verdaxis::fuzz::AsText(data, size);
  const std::string text = processors::RestructuredText(rst);
  const std::string html = processors::renderRestructuredText(rst);
  verdaxis::fuzz::CheckEqual(text, processors::HTML(html),
                             "reStructuredText equals the text of its HTML");
  return 0;
}
