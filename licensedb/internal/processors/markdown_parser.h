// The Markdown parser: block structure, then inlines, into a Tree, in time linear in the source.
// Not thread-safe: a Parser and its Document serve one conversion; distinct ones share nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "licensedb/internal/processors/markdown_tree.h"

namespace licensedb::internal::processors::markdown {

struct LinkData {
  std::string_view url;  // entities and backslash escapes decoded
  std::string_view title;
};

// A parsed document. Node::extra holds, for kLink, kImage and kBareLink, an index into `links`;
// for a fenced kCodeBlock and a kFraction, an index into `strings` (info string, denominator); for
// an ordered kList, its start number.
struct Document {
  Tree tree;
  std::int32_t root = 0;
  std::vector<LinkData> links;
  std::vector<std::string_view> strings;
};

// Parses CommonMark blocks and inlines with pipe tables, ~~strike-through~~ and no emphasis
// inside words, in two steps, so that a caller can work on each block while it is fresh: first
// the block structure of the whole source (link reference definitions can come after their use),
// then the inlines of one block at a time. The tree's texts point into the source or into the
// tree's arena, so the source must outlive the document.
class Parser {
 public:
  explicit Parser(Document& doc);
  ~Parser();

  void ParseBlocks(std::string_view source);
  // Parses the inlines of every paragraph, heading and table cell inside `block`, once.
  void ParseInlines(std::int32_t block);

 private:
  struct State;
  Document& doc_;
  std::unique_ptr<State> state_;
};

}  // namespace licensedb::internal::processors::markdown
