// Markdown to text on any bytes: the text walked straight off the tree must equal the text of
// the tree rendered to HTML and read back by the HTML converter.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "licensedb/internal/processors/markdown_internal.h"
#include "licensedb/internal/processors/markup.h"

namespace processors = licensedb::internal::processors;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view md = verdaxis::fuzz::AsText(data, size);
  const std::string text = processors::Markdown(md);
  const std::string through_html = processors::markdownText(md, true, nullptr);
  verdaxis::fuzz::CheckEqual(text, through_html, "Markdown equals its text through HTML");
  return 0;
}
