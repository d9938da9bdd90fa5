// The document tree of the Markdown parser: blocks and inlines in one array, linked by index, with
// their texts in an arena. Not thread-safe: one tree per conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace licensedb::internal::processors::markdown {

enum class NodeType : std::uint8_t {
  kDocument,
  kBlockQuote,
  kList,
  kItem,
  kParagraph,
  kHeading,
  kCodeBlock,
  kHtmlBlock,
  kThematicBreak,
  kTable,
  kTableRow,
  kTableCell,
  kDefinitionList,  // made by the extras pass
  kTerm,
  kDefinition,
  // Inlines.
  kText,
  kSoftBreak,
  kLineBreak,
  kCode,
  kEmph,
  kStrong,
  kStrike,
  kLink,
  kImage,
  kHtmlInline,
  kFraction,  // the extras pass's n/d: text is the numerator, `extra` indexes the denominator
  kBareLink,  // the extras pass's link for a bare URL: `extra` indexes its target
};

inline bool isBlock(NodeType t) { return t < NodeType::kText; }

// Node flags.
inline constexpr std::uint8_t kOpen = 1;           // a block still taking lines
inline constexpr std::uint8_t kLastLineBlank = 2;  // a block whose last line was blank
inline constexpr std::uint8_t kTight = 4;          // a list without blank lines between items
inline constexpr std::uint8_t kHeader = 8;         // a table row or cell of the header
inline constexpr std::uint8_t kOrdered = 16;       // an ordered list
inline constexpr std::uint8_t kFenced = 32;        // a fenced code block

// 40 bytes: the fields are ordered so that none needs padding.
struct Node {
  std::int32_t parent = -1, first = -1, last = -1, prev = -1, next = -1;
  std::int32_t extra = -1;  // index of the node's side data, by type
  std::uint32_t size = 0;   // of `text`
  NodeType type = NodeType::kDocument;
  std::uint8_t flags = 0;
  std::uint8_t level = 0;  // heading level; table cell alignment
  std::uint8_t depth = 0;  // container nesting, capped
  const char* text = nullptr;

  std::string_view Text() const { return {text, size}; }
  void SetText(std::string_view s) {
    text = s.data();
    size = static_cast<std::uint32_t>(s.size());
  }
};

// Stable storage for texts that the source does not hold as they are.
class Arena {
 public:
  std::string_view Copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = Allocate(s.size());
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

 private:
  char* Allocate(std::size_t n) {
    if (n > left_) {
      std::size_t size = n > kChunk / 4 ? n : kChunk;
      chunks_.push_back(std::unique_ptr<char[]>(new char[size]));  // left uninitialised
      if (size != kChunk) return chunks_.back().get();  // a large text gets a chunk of its own
      next_ = chunks_.back().get();
      left_ = size;
    }
    char* p = next_;
    next_ += n;
    left_ -= n;
    return p;
  }

  static constexpr std::size_t kChunk = 64 << 10;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

struct Tree {
  Arena arena;

  // Nodes live in blocks that never move, so that adding one never copies the others.
  std::int32_t Add(NodeType type) {
    if ((size_ & kBlockMask) == 0) blocks_.push_back(std::make_unique<Node[]>(kBlockSize));
    Node& n = blocks_.back()[size_ & kBlockMask];
    n.type = type;
    return static_cast<std::int32_t>(size_++);
  }
  std::size_t size() const { return size_; }
  Node& operator[](std::int32_t i) {
    auto k = static_cast<std::size_t>(i);
    return blocks_[k >> kBlockBits][k & kBlockMask];
  }
  const Node& operator[](std::int32_t i) const {
    auto k = static_cast<std::size_t>(i);
    return blocks_[k >> kBlockBits][k & kBlockMask];
  }

  void Append(std::int32_t parent, std::int32_t child) {
    Node& c = (*this)[child];
    Node& p = (*this)[parent];
    c.parent = parent;
    c.next = -1;
    c.prev = p.last;
    if (p.last >= 0) {
      (*this)[p.last].next = child;
    } else {
      p.first = child;
    }
    p.last = child;
  }
  void InsertAfter(std::int32_t at, std::int32_t node) {
    Node& n = (*this)[node];
    Node& a = (*this)[at];
    n.parent = a.parent;
    n.prev = at;
    n.next = a.next;
    if (a.next >= 0) {
      (*this)[a.next].prev = node;
    } else if (a.parent >= 0) {
      (*this)[a.parent].last = node;
    }
    a.next = node;
  }
  void InsertBefore(std::int32_t at, std::int32_t node) {
    if ((*this)[at].prev >= 0) return InsertAfter((*this)[at].prev, node);
    Node& n = (*this)[node];
    Node& a = (*this)[at];
    n.parent = a.parent;
    n.prev = -1;
    n.next = at;
    a.prev = node;
    if (a.parent >= 0) (*this)[a.parent].first = node;
  }
  void Unlink(std::int32_t node) {
    Node& n = (*this)[node];
    if (n.prev >= 0) {
      (*this)[n.prev].next = n.next;
    } else if (n.parent >= 0) {
      (*this)[n.parent].first = n.next;
    }
    if (n.next >= 0) {
      (*this)[n.next].prev = n.prev;
    } else if (n.parent >= 0) {
      (*this)[n.parent].last = n.prev;
    }
    n.parent = n.prev = n.next = -1;
  }

 private:
  static constexpr std::size_t kBlockBits = 12;
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;
  static constexpr std::size_t kBlockMask = kBlockSize - 1;
  std::vector<std::unique_ptr<Node[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace licensedb::internal::processors::markdown
