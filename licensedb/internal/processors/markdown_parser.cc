// Markdown parsing in two phases, as CommonMark describes them: lines build the block structure
// (containers matched line by line, lazy paragraph continuation, leaf blocks, link reference
// definitions), then the text of each paragraph, heading and table cell is parsed into inlines
// with a delimiter stack for emphasis and a bracket stack for links. Every scan for a closer is
// bounded or remembered, so that the whole parse is linear in the source. The phases are in
// markdown_blocks.cc and markdown_inlines.cc, the scanners they share in markdown_scanners.cc.
#include "licensedb/internal/processors/markdown_parser.h"

#include <cstdint>
#include <memory>
#include <string_view>

#include "licensedb/internal/processors/markdown_parser_internal.h"

namespace licensedb::internal::processors::markdown {

struct Parser::State {
  explicit State(Document& doc) : inlines(doc, refs) {}
  ReferenceMap refs;
  InlineParser inlines;
};

Parser::Parser(Document& doc) : doc_(doc), state_(std::make_unique<State>(doc)) {}
Parser::~Parser() = default;

void Parser::ParseBlocks(std::string_view source) {
  parseBlocks(doc_, state_->refs, source);
  state_->inlines.SetReferenceBudget(4 * source.size());
}

void Parser::ParseInlines(std::int32_t block) {
  const Tree& tree = doc_.tree;
  // Blocks only: the subtree has no inlines yet.
  for (std::int32_t cur = block;;) {
    NodeType type = tree[cur].type;
    if (type == NodeType::kParagraph || type == NodeType::kHeading ||
        type == NodeType::kTableCell) {
      state_->inlines.Parse(cur);
    } else if (tree[cur].first >= 0) {
      cur = tree[cur].first;
      continue;
    }
    while (cur != block && tree[cur].next < 0) cur = tree[cur].parent;
    if (cur == block) return;
    cur = tree[cur].next;
  }
}

}  // namespace licensedb::internal::processors::markdown
