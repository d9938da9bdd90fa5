// Markdown against cmark-gfm, the parser it replaced, on the soups of fragments the unit tests
// draw: the first byte picks the soup (plain markup or raw HTML), each further byte a fragment,
// up to 40. The direct walk must equal the route through HTML exactly, and the two parsers' texts
// must agree once runs of whitespace are collapsed, unless the parse departed from cmark-gfm on
// purpose (markdown::Departures), which the parser records where it happens:
//   - a block quote or list item marker past 32 nested containers stays text;
//   - an emphasis delimiter run past 65536 in one paragraph, heading or cell stays text (out of
//     reach of 40 fragments, but a longer soup would get there);
//   - emphasis follows CommonMark's bound for openers, kept apart by whether the closer can also
//     open, where cmark-gfm 0.29's bound lets a failed closer hide openers from a later closer
//     of the other kind ("**__*](u)****" is strong emphasis around emphasis here, and only the
//     emphasis in cmark-gfm).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "licensedb/internal/processors/markdown_internal.h"
#include "licensedb/internal/processors/markdown_reference.h"
#include "licensedb/internal/processors/markdown_samples.h"

namespace processors = licensedb::internal::processors;

namespace {

constexpr std::size_t kMaxFragments = 40;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxFragments + 1) return 0;
  const std::vector<std::string>& fragments =
      data[0] % 2 == 0 ? processors::markdown::samples::markupFragments()
                       : processors::markdown::samples::rawHtmlFragments();
  std::string md;
  for (std::size_t i = 1; i < size; ++i) md += fragments[data[i] % fragments.size()];
  processors::markdown::Departures departures;
  const std::string text = processors::markdownText(md, false, nullptr, &departures);
  verdaxis::fuzz::CheckEqual(text, processors::markdownText(md, true, nullptr),
                             "Markdown equals its text through HTML");
  if (departures.any()) return 0;
  verdaxis::fuzz::CheckEqual(processors::markdown::samples::collapseWhitespace(text),
                             processors::markdown::samples::collapseWhitespace(
                                 processors::referenceMarkdownText(md, false, nullptr)),
                             "Markdown equals cmark-gfm up to whitespace");
  return 0;
}
