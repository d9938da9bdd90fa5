// Automata over fixed sets of literal texts, made once when the database is made and stored in
// its image: the reference URLs, found anywhere in a text, and the license heads, found at line
// starts. Immutable once made; any number of threads may call the const methods.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "licensedb/api/error.h"

namespace licensedb::internal::db {

// A byte range [start, end) of a text.
struct TextPart {
  size_t start = 0;
  size_t end = 0;

  friend bool operator==(const TextPart&, const TextPart&) = default;
};

// An Aho-Corasick automaton over a list of non-empty literals (an empty one is left out, as it
// would match everywhere). Nodes form the trie of the literals; each has its failure link (the
// node of its longest proper suffix in the trie) and its output link (the nearest node on the
// failure chain that ends a literal). It either owns its parts or views parts that lie elsewhere
// (in the database image); every step checks the links it follows, so that parts of any content
// make it find wrong texts at worst, never read out of bounds or loop.
class LiteralAutomaton {
 public:
  struct Node {
    uint32_t firstEdge = 0;  // its edges are edges[firstEdge, firstEdge + edgeCount)
    uint32_t edgeCount = 0;
    uint32_t fail = 0;
    uint32_t output = 0;   // 0 (the root) when no suffix ends a literal
    uint32_t depth = 0;    // the length of the text that leads to it
    int32_t literal = -1;  // position in the list of the literal that ends here, or -1
    friend bool operator==(const Node&, const Node&) = default;
  };
  // Edges of one node, ascending by byte. Both fields are 32 bits wide, so that the edges are
  // stored as they are in memory, without padding.
  struct Edge {
    uint32_t target = 0;
    uint32_t byte = 0;
    friend bool operator==(const Edge&, const Edge&) = default;
  };

  // Matches nothing.
  LiteralAutomaton();

  // The automaton of `literals`, in list order (a literal listed twice keeps its first place).
  explicit LiteralAutomaton(const std::vector<std::string_view>& literals);

  // An automaton that views parts as Nodes(), Edges() and MaxLength() gave them; the parts must
  // outlive it and its copies. Errors when there is no root or `maxLength` exceeds the nodes.
  static api::Expected<LiteralAutomaton> View(std::span<const Node> nodes,
                                              std::span<const Edge> edges, size_t maxLength);

  LiteralAutomaton(const LiteralAutomaton& other);
  LiteralAutomaton& operator=(const LiteralAutomaton& other);
  LiteralAutomaton(LiteralAutomaton&&) noexcept = default;
  LiteralAutomaton& operator=(LiteralAutomaton&&) noexcept = default;

  // The matches of the literals in `text`, left to right without overlap: from where the last
  // match ended, the leftmost place where some literal begins, with the longest literal there.
  std::vector<TextPart> FindLeftmostLongest(std::string_view text) const;

  // The length of the literal that `text` begins with and that stands first in the list, or -1
  // when it begins with none.
  int FirstListedPrefix(std::string_view text) const;

  // The literals it finds, in list order (an empty one and a repeated one left out).
  std::vector<std::string> Literals() const;

  // The longest literal's length.
  size_t MaxLength() const { return maxLength_; }

  std::span<const Node> Nodes() const { return nodes_; }
  std::span<const Edge> Edges() const { return edges_; }
  friend bool operator==(const LiteralAutomaton& a, const LiteralAutomaton& b) {
    return std::ranges::equal(a.nodes_, b.nodes_) && std::ranges::equal(a.edges_, b.edges_) &&
           a.maxLength_ == b.maxLength_;
  }

 private:
  // The child of `node` by `byte`, or 0 when it has none.
  uint32_t Child(uint32_t node, uint8_t byte) const;
  // The link `to` of `from` when it leads to a shallower node, else 0 (the root).
  uint32_t Toward(uint32_t from, uint32_t to) const {
    return to < nodes_.size() && nodes_[to].depth < nodes_[from].depth ? to : 0;
  }
  // Fills rootNext_ from the root's edges.
  void IndexRoot();
  // Points the views at the owned parts.
  void ViewOwned() {
    nodes_ = ownedNodes_;
    edges_ = ownedEdges_;
  }

  std::vector<Node> ownedNodes_;
  std::vector<Edge> ownedEdges_;
  std::span<const Node> nodes_;
  std::span<const Edge> edges_;
  uint32_t rootNext_[256] = {};  // the root's child by each byte, 0 for none
  size_t maxLength_ = 0;
};

// Finds the places where a license text may begin, as the pattern
// (^|\n)((.*licen[cs]e\n\n)|(HEAD1|HEAD2|...)) does, matched leftmost-first (RE2 syntax, UTF-8):
// at the start of the text or at a line feed, either a line that ends in "license" or "licence"
// and is followed by an empty line (its match taking both line feeds), or the first listed head
// that the line begins with. The matches are those of findMatches.
class HeadFinder {
 public:
  // Finds nothing.
  HeadFinder() = default;
  // Heads in priority order. An empty head matches at every line start and hides those after it;
  // so does an empty list, which leaves the group of heads empty.
  explicit HeadFinder(const std::vector<std::string_view>& heads);
  // From its parts, as Heads(), EmptyHead() and FindsNothing() gave them.
  HeadFinder(LiteralAutomaton heads, bool emptyHead, bool findsNothing)
      : heads_(std::move(heads)), emptyHead_(emptyHead), findsNothing_(findsNothing) {}

  std::vector<TextPart> FindAll(std::string_view text) const;
  // The end of the match whose line begins at `lineStart`, or npos.
  size_t MatchAt(std::string_view text, size_t lineStart) const;

  const LiteralAutomaton& Heads() const { return heads_; }
  bool EmptyHead() const { return emptyHead_; }
  bool FindsNothing() const { return findsNothing_; }
  friend bool operator==(const HeadFinder&, const HeadFinder&) = default;

 private:
  LiteralAutomaton heads_;
  bool emptyHead_ = false;
  bool findsNothing_ = true;
};

// The leftmost match that begins at `from` or later, stored in `match`; false when none does.
using MatchSearch = std::function<bool(size_t from, TextPart& match)>;

// All matches that `search` finds in `text`, left to right without overlap, as a regular
// expression's find-all gives them: after an empty match the search goes on one character
// later, and an empty match right at the end of the previous match is not reported.
std::vector<TextPart> findMatches(std::string_view text, const MatchSearch& search);

// Whether RE2's "." (UTF-8, no line feed) matches every character of `text`: ASCII but "\n",
// or a lead byte C2-DF, E0-EF or F0-F4 followed by 1, 2 or 3 continuation bytes (80-BF).
bool dotsMatch(std::string_view text);

}  // namespace licensedb::internal::db
