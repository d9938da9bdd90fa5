// What the Markdown converter's files share (tree walk, extras, text and HTML emitters) and the
// tests' entry. markdownText is thread-safe; an Extras or a TextEmitter serves one document.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "licensedb/internal/processors/markdown_parser.h"
#include "licensedb/internal/processors/markdown_tree.h"

namespace licensedb::internal::processors {

// Markdown(); with `throughHtml` the tree is always rendered to HTML and read back by HTML(),
// the reference that the direct walk over the tree must match. `direct`, if given, tells whether
// the text came from that walk; `departures`, if given, where the parse read the source otherwise
// than cmark-gfm.
std::string markdownText(std::string_view source, bool throughHtml, bool* direct,
                         markdown::Departures* departures = nullptr);

namespace markdown {

// Calls visitor.Enter(node) for every node in document order and visitor.Exit(node) after the
// children of every node that is not a leaf; Enter returns false to skip the children. Works
// without recursion, whatever the depth.
template <class Visitor>
void walk(const markdown::Tree& tree, std::int32_t root, Visitor& visitor) {
  std::int32_t cur = root;
  while (true) {
    if (visitor.Enter(cur) && tree[cur].first >= 0) {
      cur = tree[cur].first;
      continue;
    }
    visitor.Exit(cur);
    while (cur != root && tree[cur].next < 0) {
      cur = tree[cur].parent;
      visitor.Exit(cur);
    }
    if (cur == root) return;
    cur = tree[cur].next;
  }
}

// The element names of the tree's nodes, as the rendered HTML has them.
inline constexpr std::string_view kHeadingNames[] = {"h1", "h2", "h3", "h4", "h5", "h6"};

inline std::string_view headingName(const Node& n) {
  return kHeadingNames[std::clamp<int>(n.level, 1, 6) - 1];
}

inline bool isTightParagraph(const markdown::Tree& tree, std::int32_t paragraph) {
  std::int32_t parent = tree[paragraph].parent;
  std::int32_t grandparent = parent >= 0 ? tree[parent].parent : -1;
  return grandparent >= 0 && tree[grandparent].type == NodeType::kList &&
         (tree[grandparent].flags & markdown::kTight);
}

inline std::string_view inlineElement(NodeType type) {
  switch (type) {
    case NodeType::kEmph:
      return "em";
    case NodeType::kStrong:
      return "strong";
    case NodeType::kStrike:
      return "del";
    default:
      return {};
  }
}

inline std::string_view definitionElement(NodeType type) {
  switch (type) {
    case NodeType::kDefinitionList:
      return "dl";
    case NodeType::kTerm:
      return "dt";
    case NodeType::kDefinition:
      return "dd";
    default:
      return {};
  }
}

// The extras pass over one top-level block at a time: typographic punctuation, bare links,
// heading identifiers dropped, and definition lists, which can take in the block before.
class Extras {
 public:
  explicit Extras(Document& doc);
  ~Extras();

  void Run(std::int32_t block);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Gives HTML() the tokens of the tree's HTML rendering straight from the tree, without building
// the HTML and tokenizing it again. The text between tags is gathered as the tokenizer would see
// it, decoded, with the newlines the renderer writes between blocks. Raw HTML from the source is
// tokenized where it stands, unless it could change how the HTML after it is tokenized.
class TextEmitter {
 public:
  TextEmitter(const Document& doc, std::size_t expectedSize);
  ~TextEmitter();

  // Writes the text of `block` and its subtree; false once the text has become unusable.
  bool Write(std::int32_t block);
  std::string Take();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The tree as an HTML fragment, for documents whose raw HTML reaches beyond its own bounds (an
// unclosed comment or script takes in what follows, as a browser would read it).
std::string renderHtml(const Document& doc, std::size_t expectedSize);

}  // namespace markdown

}  // namespace licensedb::internal::processors
