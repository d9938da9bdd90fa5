// Markdown against cmark-gfm, the parser it replaced, on the soups of fragments the unit tests
// draw: the first byte picks the soup (plain markup or raw HTML), each further byte a fragment,
// up to 40. The direct walk must equal the route through HTML exactly, and the two parsers' texts
// must agree once runs of whitespace are collapsed, unless the parse departed from cmark-gfm 0.29
// on purpose. The parser records each departure where it takes place (markdown::Departures),
// and the comparison skips the documents with one:
//   - bounds of the own parser: a block quote or list item marker past 32 nested containers, an
//     emphasis delimiter run past 65536 in one paragraph, heading or cell (out of reach of 40
//     fragments), and uses of reference definitions past four times the size of the source in
//     targets and titles, all stay text;
//   - faults of cmark-gfm 0.29: its one bound for emphasis openers, where CommonMark keeps one
//     apart for closers that can also open ("**__*](u)****" is strong emphasis around emphasis
//     here, only the emphasis there); code span closers it misses after an opener without one,
//     and runs of more than 80 backticks it never takes for code; link titles whose closer is
//     backslash-escaped, which it takes for closed; "\|" above a table, which it makes "|" even
//     in code spans.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "licensedb/internal/processors/markdown_internal.h"
#include "licensedb/internal/processors/testing/markdown_reference.h"
#include "licensedb/internal/processors/testing/markdown_samples.h"

namespace processors = licensedb::internal::processors;

namespace {

constexpr std::size_t kMaxFragments = 40;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxFragments + 1) return 0;
  const std::vector<std::string>& fragments =
      data[0] % 2 == 0 ? processors::testing::markdown_samples::markupFragments()
                       : processors::testing::markdown_samples::rawHtmlFragments();
  std::string md;
  for (std::size_t i = 1; i < size; ++i) md += fragments[data[i] % fragments.size()];
  processors::markdown::Departures departures;
  const std::string text = processors::markdownText(md, false, nullptr, &departures);
  verdaxis::fuzz::CheckEqual(text, processors::markdownText(md, true, nullptr),
                             "Markdown equals its text through HTML");
  if (departures.any()) return 0;
  verdaxis::fuzz::CheckEqual(processors::testing::markdown_samples::collapseWhitespace(text),
                             processors::testing::markdown_samples::collapseWhitespace(
                                 processors::testing::referenceMarkdownText(md, false, nullptr)),
                             "Markdown equals cmark-gfm up to whitespace");
  return 0;
}
