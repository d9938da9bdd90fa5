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

// Where a parse read the source otherwise than cmark-gfm 0.29, the parser this one replaced, on
// purpose; the tests that compare the two skip documents with any of these. Three are bounds of
// this parser, the others faults of cmark-gfm 0.29 that CommonMark does not have.
struct Departures {
  // A block quote or list item marker past kMaxNesting containers stayed text.
  bool nesting = false;
  // An emphasis delimiter run past kMaxDelimiters in one inline container stayed text.
  bool delimiters = false;
  // A use of a link reference definition stayed text: the targets and titles written for all
  // uses would have passed four times the size of the source.
  bool references = false;
  // An emphasis closer matched an opener that cmark-gfm's bound for openers left out: cmark-gfm
  // keeps one bound per delimiter character and closer length modulo 3, where CommonMark keeps
  // one apart for closers that can also open, so a failed search by one kind of closer no longer
  // hides openers from the other.
  bool openerBound = false;
  // A code span that cmark-gfm leaves as text: it misses a closer once an opener without one has
  // scanned to the end of the text and a later code span has passed a run of the length, and it
  // takes no run of more than 80 backticks for an opener.
  bool codeSpans = false;
  // A link title that cmark-gfm reads otherwise: it takes a backslash before the closing quote
  // or parenthesis for a character of the title, so that its title ends later than the closer
  // after an escaped backslash, or ends at an escaped closer where there is none.
  bool titles = false;
  // The lines of a paragraph above a table's header hold "\|": cmark-gfm makes each "|" before it
  // parses their inlines, as in the table's cells, also inside code spans.
  bool pipesAboveTable = false;

  bool operator==(const Departures&) const = default;
  bool any() const {
    return nesting || delimiters || references || openerBound || codeSpans || titles ||
           pipesAboveTable;
  }
};

// A parsed document. Node::extra holds, for kLink, kImage and kBareLink, an index into `links`;
// for a fenced kCodeBlock and a kFraction, an index into `strings` (info string, denominator); for
// an ordered kList, its start number.
struct Document {
  Tree tree;
  std::int32_t root = 0;
  std::vector<LinkData> links;
  std::vector<std::string_view> strings;
  Departures departures;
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
