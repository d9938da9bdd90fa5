// Markdown: the own parser builds the document tree, a pass over the tree adds the extras
// (typographic punctuation, bare links, heading identifiers dropped, definition lists), and the
// text is written straight from the tree through the per-token writer that HTML() uses, so that
// it equals HTML() of the rendered fragment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "licensedb/internal/processors/html2text.h"
#include "licensedb/internal/processors/markdown_internal.h"
#include "licensedb/internal/processors/markdown_parser.h"
#include "licensedb/internal/processors/markup.h"

namespace licensedb::internal::processors {

using markdown::Document;

// Node indices and text sizes are 32 bits wide: a source this large is given back as it is.
constexpr std::size_t kMaxSource = std::size_t{1} << 30;

std::string markdownText(std::string_view source, bool throughHtml, bool* direct,
                         markdown::Departures* departures) {
  if (direct != nullptr) *direct = false;
  if (departures != nullptr) *departures = {};
  if (source.empty()) return {};
  if (source.size() >= kMaxSource) return std::string(source);
  Document doc;
  markdown::Parser parser(doc);
  parser.ParseBlocks(source);
  // Each top-level block gets its inlines, its extras and its text while its nodes are fresh. A
  // block is written once the next one is done, since a definition list can take in the block
  // before it.
  markdown::Extras extras(doc);
  markdown::TextEmitter text(doc, source.size());
  bool emit = !throughHtml;
  const markdown::Tree& tree = doc.tree;
  std::int32_t unwritten = tree[doc.root].first;
  for (std::int32_t block = unwritten; block >= 0;) {
    std::int32_t next = tree[block].next;
    parser.ParseInlines(block);
    extras.Run(block);
    std::int32_t last = next >= 0 ? tree[next].prev : tree[doc.root].last;
    if (unwritten >= 0 && tree[unwritten].parent != doc.root) unwritten = last;
    for (; emit && unwritten >= 0 && unwritten != last; unwritten = tree[unwritten].next) {
      emit = text.Write(unwritten);
    }
    block = next;
  }
  for (; emit && unwritten >= 0; unwritten = tree[unwritten].next) {
    emit = text.Write(unwritten);
  }
  if (departures != nullptr) *departures = doc.departures;
  if (emit) {
    if (direct != nullptr) *direct = true;
    return text.Take();
  }
  return HTML(markdown::renderHtml(doc, source.size()));
}

std::string Markdown(std::string_view source) { return markdownText(source, false, nullptr); }

}  // namespace licensedb::internal::processors
