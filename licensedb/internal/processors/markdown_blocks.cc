// The block phase of the Markdown parser: lines build the block structure (containers matched
// line by line, lazy paragraph continuation, leaf blocks, tables, link reference definitions).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/internal/processors/markdown_parser_internal.h"

namespace licensedb::internal::processors::markdown {
namespace {

// Processing instructions, declarations and CDATA sections that open an HTML block at the start
// of a line only when their closer comes before the next blank line, and not inside the span of
// an earlier one of their kind up to its closer: as the former renderer read them, so that such
// an opener without a closer stays text instead of taking in the rest of the document.
class HtmlOpenerFilter {
 public:
  explicit HtmlOpenerFilter(std::string_view source) : src_(source) {}

  // Whether the opener of `type` (one that opensOnlyBeforeItsCloser) at src_[at] may open an
  // HTML block.
  bool MayOpen(HtmlBlock type, std::size_t at) {
    Kind& kind =
        kinds_[static_cast<std::size_t>(type) - static_cast<std::size_t>(HtmlBlock::kProcessing)];
    FindStretch(at);
    if (kind.stretchStart != stretchStart_) {
      kind = Kind{kind.open, kind.close, kind.letter};
      kind.stretchStart = stretchStart_;
      kind.next = stretchStart_;
    }
    std::string_view stretch(src_.data(), stretchEnd_);
    for (std::size_t q = stretch.find(kind.open, kind.next); q != std::string_view::npos && q <= at;
         q = stretch.find(kind.open, q + 1)) {
      kind.next = q + 1;
      std::size_t body = q + kind.open.size();
      if (kind.letter && !(body < stretch.size() && isAlpha(stretch[body]))) continue;
      bool mayOpen = false;
      if (q >= kind.coveredUntil && kind.closerLeft) {
        std::size_t close = stretch.find(kind.close, body);
        if (close == std::string_view::npos) {
          kind.closerLeft = false;
        } else {
          kind.coveredUntil = close + kind.close.size();
          mayOpen = true;
        }
      }
      if (q == at) return mayOpen;
    }
    return true;
  }

 private:
  struct Kind {
    std::string_view open, close;
    bool letter;  // a declaration is "<!" and a letter
    std::size_t stretchStart = std::string_view::npos;
    std::size_t next = 0;  // where the search for the next opener goes on
    std::size_t coveredUntil = 0;
    bool closerLeft = true;
  };

  // Whether the line from src_[at] (to its line feed) holds only spaces, tabs and CRs.
  bool BlankLine(std::size_t at, std::size_t& end) const {
    end = std::min(src_.find('\n', at), src_.size());
    for (std::size_t k = at; k < end; ++k) {
      if (src_[k] != ' ' && src_[k] != '\t' && src_[k] != '\r') return false;
    }
    return true;
  }

  // Finds the stretch of non-blank lines around src_[at], moving forward from the last one.
  void FindStretch(std::size_t at) {
    while (!(at >= stretchStart_ && at < stretchEnd_)) {
      std::size_t line = stretchEnd_ == std::string_view::npos ? 0 : stretchEnd_;
      std::size_t end = 0;
      while (line < src_.size() && BlankLine(line, end)) line = end + 1;
      stretchStart_ = line;
      while (line < src_.size() && !BlankLine(line, end)) line = end + 1;
      stretchEnd_ = std::min(line, src_.size());
      if (stretchStart_ >= src_.size()) return;
    }
  }

  std::string_view src_;
  Kind kinds_[3] = {{"<?", "?>", false}, {"<!", ">", true}, {"<![CDATA[", "]]>", false}};
  std::size_t stretchStart_ = std::string_view::npos;
  std::size_t stretchEnd_ = std::string_view::npos;
};

struct BlockData {
  std::uint32_t markerOffset = 0;
  std::uint32_t padding = 0;
  std::uint32_t fenceLength = 0;
  std::uint32_t fenceOffset = 0;
  std::size_t startLine = 0;
  char listChar = 0;  // bullet, or the delimiter of an ordered list
  char fenceChar = 0;
  HtmlBlock htmlType = HtmlBlock::kNone;
};

class BlockParser {
 public:
  BlockParser(Document& doc, ReferenceMap& refs) : doc_(doc), tree_(doc.tree), refs_(refs) {
    doc_.root = AddBlock(NodeType::kDocument);
    tree_[doc_.root].flags |= kOpen;
    tip_ = doc_.root;
  }

  void Parse(std::string_view source) {
    source_ = source;
    HtmlOpenerFilter htmlOpeners(source);
    htmlOpeners_ = &htmlOpeners;
    data_.reserve(source.size() / 32 + 16);
    emptyCellsLeft_ = source.size();
    std::string scratch;
    const bool hasCr = source.find('\r') != std::string_view::npos;
    for (std::size_t i = 0; i < source.size();) {
      std::size_t end = i;
      if (hasCr) {
        while (end < source.size() && source[end] != '\n' && source[end] != '\r') ++end;
      } else {
        end = std::min(source.find('\n', i), source.size());
      }
      std::string_view line = source.substr(i, end - i);
      if (line.find('\0') != std::string_view::npos) {
        scratch.clear();
        for (char c : line) {
          if (c == '\0') {
            scratch += kReplacementCharacter;
          } else {
            scratch += c;
          }
        }
        line = scratch;
      }
      ProcessLine(line);
      if (end < source.size() && source[end] == '\r' && end + 1 < source.size() &&
          source[end + 1] == '\n') {
        ++end;
      }
      i = end + 1;
    }
    while (tip_ >= 0) tip_ = Finalize(tip_);
  }

 private:
  std::int32_t AddBlock(NodeType type) {
    std::int32_t id = tree_.Add(type);
    data_.resize(tree_.size());
    return id;
  }
  Node& N(std::int32_t id) { return tree_[id]; }
  NodeType T(std::int32_t id) { return tree_[id].type; }
  BlockData& D(std::int32_t id) { return data_[static_cast<std::size_t>(id)]; }
  char Peek(std::size_t i) const { return i < line_.size() ? line_[i] : '\n'; }

  void FindFirstNonspace() {
    if (offset_ == scannedOffset_ && column_ == scannedColumn_) return;  // nothing moved
    scannedOffset_ = offset_;
    scannedColumn_ = column_;
    std::size_t charsToTab = kTabStop - (column_ % kTabStop);
    firstNonspace_ = offset_;
    firstNonspaceColumn_ = column_;
    while (firstNonspace_ < line_.size()) {
      char c = line_[firstNonspace_];
      if (c == ' ') {
        ++firstNonspace_;
        ++firstNonspaceColumn_;
        if (--charsToTab == 0) charsToTab = kTabStop;
      } else if (c == '\t') {
        ++firstNonspace_;
        firstNonspaceColumn_ += charsToTab;
        charsToTab = kTabStop;
      } else {
        break;
      }
    }
    indent_ = firstNonspaceColumn_ - column_;
    blank_ = firstNonspace_ >= line_.size();
  }

  // Moves over `count` characters, or `count` columns when `columns`, splitting a tab if need be.
  void Advance(std::size_t count, bool columns) {
    while (count > 0 && offset_ < line_.size()) {
      if (line_[offset_] == '\t') {
        std::size_t charsToTab = kTabStop - (column_ % kTabStop);
        if (columns) {
          partiallyConsumedTab_ = charsToTab > count;
          std::size_t step = std::min(count, charsToTab);
          column_ += step;
          if (!partiallyConsumedTab_) ++offset_;
          count -= step;
        } else {
          partiallyConsumedTab_ = false;
          column_ += charsToTab;
          ++offset_;
          --count;
        }
      } else {
        partiallyConsumedTab_ = false;
        ++offset_;
        ++column_;
        --count;
      }
    }
  }

  // Adds the rest of the line to the open leaf's content.
  void AddLine() {
    if (partiallyConsumedTab_) {
      ++offset_;
      std::size_t charsToTab = kTabStop - (column_ % kTabStop);
      leaf_.append(charsToTab, ' ');
    }
    if (offset_ < line_.size()) leaf_.append(line_.substr(offset_));
    leaf_ += '\n';
  }

  static bool CanContain(NodeType parent, NodeType child) {
    switch (parent) {
      case NodeType::kDocument:
      case NodeType::kBlockQuote:
      case NodeType::kItem:
        return child != NodeType::kItem;
      case NodeType::kList:
        return child == NodeType::kItem;
      default:
        return false;
    }
  }

  std::int32_t AddChild(std::int32_t parent, NodeType type) {
    while (!CanContain(T(parent), type)) parent = Finalize(parent);
    std::int32_t child = AddBlock(type);
    N(child).flags |= kOpen;
    N(child).depth = static_cast<std::uint8_t>(std::min<int>(
        N(parent).depth + (type == NodeType::kBlockQuote || type == NodeType::kItem), 255));
    D(child).startLine = lineNumber_;
    tree_.Append(parent, child);
    return child;
  }

  // One line of the source: the open containers it continues, the blocks it opens, and the
  // block that takes the rest of it.
  void ProcessLine(std::string_view line) {
    StartLine(line);
    std::int32_t container = doc_.root;
    if (!MatchContainers(container)) return;
    const std::int32_t lastMatched = container;
    container = OpenNewBlocks(container);
    AddRestOfLine(container, lastMatched);
  }

  void StartLine(std::string_view line) {
    line_ = line;
    offset_ = column_ = 0;
    scannedOffset_ = std::string_view::npos;
    partiallyConsumedTab_ = false;
    blank_ = false;
    ++lineNumber_;
  }

  // How a line goes on with an open container.
  enum class Continuation {
    kMatched,    // the line goes on inside it, past its marker or indentation
    kUnmatched,  // the line does not continue it
    kClosed,     // the line closes it (a closing fence) and is used up
  };

  // Moves `container` down the open containers that the line continues, leaving it at the last
  // one. False when the line closed a fenced code block and nothing else is left of it.
  bool MatchContainers(std::int32_t& container) {
    while (true) {
      std::int32_t child = N(container).last;
      if (child < 0 || !(N(child).flags & kOpen)) return true;
      container = child;
      FindFirstNonspace();
      switch (Continues(container)) {
        case Continuation::kMatched:
          break;
        case Continuation::kUnmatched:
          container = N(container).parent;
          return true;
        case Continuation::kClosed:
          tip_ = Finalize(container);
          return false;
      }
    }
  }

  // Whether the line continues the open `container`, moving past its marker or indentation.
  Continuation Continues(std::int32_t container) {
    const auto matched = [](bool m) {
      return m ? Continuation::kMatched : Continuation::kUnmatched;
    };
    switch (T(container)) {
      case NodeType::kBlockQuote:
        if (indent_ >= kCodeIndent || Peek(firstNonspace_) != '>') return Continuation::kUnmatched;
        Advance(indent_ + 1, true);
        if (isSpaceOrTab(Peek(offset_))) Advance(1, true);
        return Continuation::kMatched;
      case NodeType::kItem:
        if (indent_ >= D(container).markerOffset + D(container).padding) {
          Advance(D(container).markerOffset + D(container).padding, true);
        } else if (blank_ && N(container).first >= 0) {
          Advance(firstNonspace_ - offset_, false);
        } else {
          return Continuation::kUnmatched;
        }
        return Continuation::kMatched;
      case NodeType::kCodeBlock:
        if (N(container).flags & kFenced) {
          if (ClosesFence(container)) return Continuation::kClosed;
          for (std::size_t k = D(container).fenceOffset; k > 0 && isSpaceOrTab(Peek(offset_));
               --k) {
            Advance(1, true);
          }
        } else if (indent_ >= kCodeIndent) {
          Advance(kCodeIndent, true);
        } else if (blank_) {
          Advance(firstNonspace_ - offset_, false);
        } else {
          return Continuation::kUnmatched;
        }
        return Continuation::kMatched;
      case NodeType::kHeading:
        return Continuation::kUnmatched;
      case NodeType::kHtmlBlock:
        return matched(!(blank_ && endsAtBlankLine(D(container).htmlType)));
      case NodeType::kParagraph:
        return matched(!blank_);
      case NodeType::kTable:
        // A line that is not valid UTF-8, or a lone pipe, is no table row: it ends the table.
        return matched(!blank_ && isValidUtf8(line_.substr(firstNonspace_)) &&
                       trimSpace(line_.substr(firstNonspace_)) != "|");
      default:
        return Continuation::kMatched;
    }
  }

  // Opens the blocks that the line starts below `container` and gives the innermost.
  std::int32_t OpenNewBlocks(std::int32_t container) {
    bool maybeLazy = T(tip_) == NodeType::kParagraph;
    while (T(container) != NodeType::kCodeBlock && T(container) != NodeType::kHtmlBlock) {
      if (!OpenBlock(container, maybeLazy)) break;
      NodeType t = T(container);
      if (t == NodeType::kParagraph || t == NodeType::kHeading || t == NodeType::kCodeBlock ||
          t == NodeType::kThematicBreak || t == NodeType::kTable) {
        break;
      }
      maybeLazy = false;
    }
    return container;
  }

  // Opens the block that starts at the line's first non-space below `container`, moving
  // `container` to it (a setext underline or a table's delimiter row turns the paragraph into a
  // heading or a table instead). False when none starts there.
  bool OpenBlock(std::int32_t& container, bool maybeLazy) {
    FindFirstNonspace();
    const bool indented = indent_ >= kCodeIndent;
    const char c = Peek(firstNonspace_);
    const bool nestingLeft = N(container).depth < kMaxNesting;
    std::string_view rest = line_.substr(std::min(firstNonspace_, line_.size()));
    int level = 0;
    HtmlBlock html = HtmlBlock::kNone;
    if (!indented && c == '>' && !nestingLeft) doc_.departures.nesting = true;
    if (!indented && c == '>' && nestingLeft) {
      Advance(firstNonspace_ + 1 - offset_, false);
      if (isSpaceOrTab(Peek(offset_))) Advance(1, true);
      container = AddChild(container, NodeType::kBlockQuote);
    } else if (!indented && c == '#' && (level = AtxLevel(rest)) > 0) {
      Advance(firstNonspace_ + static_cast<std::size_t>(level) - offset_, false);
      container = AddChild(container, NodeType::kHeading);
      N(container).level = static_cast<std::uint8_t>(level);
    } else if (!indented && (c == '`' || c == '~') && OpensFence(rest)) {
      container = OpenFence(container, rest);
    } else if (!indented && c == '<' &&
               (html = htmlBlockStart(rest, T(container) == NodeType::kParagraph)) !=
                   HtmlBlock::kNone &&
               (!opensOnlyBeforeItsCloser(html) || MayOpenHtml(html))) {
      container = AddChild(container, NodeType::kHtmlBlock);
      D(container).htmlType = html;
    } else if (!indented && T(container) == NodeType::kParagraph && (c == '=' || c == '-') &&
               (level = SetextLevel(rest)) > 0) {
      if (ResolveReferences()) {
        N(container).type = NodeType::kHeading;
        N(container).level = static_cast<std::uint8_t>(level);
        Advance(line_.size() - offset_, false);
      }
    } else if (!indented && IsThematicBreak(rest)) {
      container = AddChild(container, NodeType::kThematicBreak);
      Advance(line_.size() - offset_, false);
    } else if ((!indented || T(container) == NodeType::kList) && indent_ < kCodeIndent &&
               (nestingLeft ? OpenListItem(container, rest) : CapListItem(container, rest))) {
    } else if (indented && !maybeLazy && !blank_) {
      Advance(kCodeIndent, true);
      container = AddChild(container, NodeType::kCodeBlock);
    } else if (!indented && T(container) == NodeType::kParagraph && OpenTable(container, rest)) {
      Advance(line_.size() - offset_, false);
    } else {
      return false;
    }
    return true;
  }

  // Opens a fenced code block below `container` at the fence that `rest` starts with; its info
  // string is the rest of the line.
  std::int32_t OpenFence(std::int32_t container, std::string_view rest) {
    const char c = rest[0];
    std::size_t run = 0;
    while (run < rest.size() && rest[run] == c) ++run;
    container = AddChild(container, NodeType::kCodeBlock);
    N(container).flags |= kFenced;
    D(container).fenceChar = c;
    D(container).fenceLength = static_cast<std::uint32_t>(run);
    D(container).fenceOffset = static_cast<std::uint32_t>(firstNonspace_ - offset_);
    std::string info = unescape(trimSpace(rest.substr(run)));
    N(container).extra = static_cast<std::int32_t>(doc_.strings.size());
    doc_.strings.push_back(tree_.arena.Copy(info));
    Advance(line_.size() - offset_, false);
    return container;
  }

  // Records whether the line is blank on `container` (and on none of its ancestors), for the
  // looseness of lists.
  void MarkLastLineBlank(std::int32_t container) {
    if (blank_ && N(container).last >= 0) N(N(container).last).flags |= kLastLineBlank;
    NodeType t = T(container);
    bool lastLineBlank =
        blank_ && t != NodeType::kBlockQuote && t != NodeType::kHeading &&
        t != NodeType::kThematicBreak &&
        !(t == NodeType::kCodeBlock && (N(container).flags & kFenced)) &&
        !(t == NodeType::kItem && N(container).first < 0 && D(container).startLine == lineNumber_);
    if (lastLineBlank) {
      N(container).flags |= kLastLineBlank;
    } else {
      N(container).flags &= static_cast<std::uint8_t>(~kLastLineBlank);
    }
    for (std::int32_t p = N(container).parent; p >= 0; p = N(p).parent) {
      N(p).flags &= static_cast<std::uint8_t>(~kLastLineBlank);
    }
  }

  // Ends the blocks that the line left unmatched and gives the rest of the line to `container`,
  // or to the open paragraph that it lazily continues.
  void AddRestOfLine(std::int32_t container, std::int32_t lastMatched) {
    FindFirstNonspace();
    MarkLastLineBlank(container);
    if (tip_ != lastMatched && container == lastMatched && !blank_ &&
        T(tip_) == NodeType::kParagraph) {
      AddLine();  // lazy continuation, with its indentation
      return;
    }
    // The blocks left unmatched end. (New blocks hang below the last matched one, or below one
    // of its ancestors when adding them ended it, so none of them is finalized here.)
    while (tip_ != lastMatched && tip_ != container) tip_ = Finalize(tip_);
    const NodeType t = T(container);
    if (t == NodeType::kCodeBlock) {
      // The opening fence's line holds only the info string.
      if (!(N(container).flags & kFenced) || D(container).startLine != lineNumber_) AddLine();
    } else if (t == NodeType::kHtmlBlock) {
      AddLine();
      if (htmlBlockEnds(D(container).htmlType,
                        line_.substr(std::min(firstNonspace_, line_.size())))) {
        container = Finalize(container);
      }
    } else if (t == NodeType::kTable) {
      if (lineNumber_ != D(container).startLine) AddTableRow(container);
    } else if (blank_) {
      // nothing
    } else if (t == NodeType::kHeading) {
      if (N(container).flags & kOpen) {
        leaf_ = ChopClosingHashes(line_.substr(std::min(offset_, line_.size())));
        container = Finalize(container);
      }
    } else if (t == NodeType::kParagraph) {
      Advance(firstNonspace_ - offset_, false);
      AddLine();
    } else {
      // A rule stays open until a line of text ends it, as GitHub's renderer keeps it: blank
      // lines after it then do not make a list loose.
      container = AddChild(container, NodeType::kParagraph);
      Advance(firstNonspace_ - offset_, false);
      AddLine();
    }
    tip_ = container;
    while (!(N(tip_).flags & kOpen)) tip_ = N(tip_).parent;
  }

  bool MayOpenHtml(HtmlBlock type) {
    const char* at = line_.data() + firstNonspace_;
    if (!(at >= source_.data() && at < source_.data() + source_.size())) return true;
    return htmlOpeners_->MayOpen(type, static_cast<std::size_t>(at - source_.data()));
  }

  static int AtxLevel(std::string_view s) {
    std::size_t k = 0;
    while (k < s.size() && s[k] == '#') ++k;
    if (k < 1 || k > 6) return 0;
    if (k < s.size() && !isSpaceOrTab(s[k])) return 0;
    return static_cast<int>(k);
  }

  // The text of an ATX heading from just after its opening hashes: a closing run of hashes
  // after a space goes.
  static std::string ChopClosingHashes(std::string_view s) {
    while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
    std::size_t end = s.size();
    while (end > 0 && s[end - 1] == '#') --end;
    if (end != s.size() && end > 0 && isSpaceOrTab(s[end - 1])) s = s.substr(0, end);
    return std::string(trimSpace(s));
  }

  // An opening fence: three or more backticks or tildes and an info string of valid UTF-8,
  // without backticks after backticks.
  static bool OpensFence(std::string_view s) {
    char c = s[0];
    std::size_t run = 0;
    while (run < s.size() && s[run] == c) ++run;
    if (run < 3 || !isValidUtf8(s.substr(run))) return false;
    return c == '~' || s.find('`', run) == std::string_view::npos;
  }

  bool ClosesFence(std::int32_t code) {
    if (indent_ >= kCodeIndent) return false;
    const BlockData& d = D(code);
    std::size_t k = firstNonspace_;
    std::size_t run = 0;
    while (k < line_.size() && line_[k] == d.fenceChar) ++k, ++run;
    if (run < d.fenceLength) return false;
    while (k < line_.size() && isSpaceOrTab(line_[k])) ++k;
    return k >= line_.size();
  }

  static int SetextLevel(std::string_view s) {
    char c = s[0];
    std::size_t k = 0;
    while (k < s.size() && s[k] == c) ++k;
    while (k < s.size() && isSpaceOrTab(s[k])) ++k;
    if (k < s.size()) return 0;
    return c == '=' ? 1 : 2;
  }

  static bool IsThematicBreak(std::string_view s) {
    if (s.empty()) return false;
    char c = s[0];
    if (c != '*' && c != '-' && c != '_') return false;
    std::size_t count = 0;
    for (char x : s) {
      if (x == c) {
        ++count;
      } else if (!isSpaceOrTab(x)) {
        return false;
      }
    }
    return count >= 3;
  }

  struct ListMarker {
    std::size_t width = 0;
    bool ordered = false;
    int start = 0;
    char listChar = 0;
  };

  // Whether `s` starts with a list item marker that may start an item in `container`.
  bool ScanListMarker(std::int32_t container, std::string_view s, ListMarker& m) {
    const bool interrupts = T(container) == NodeType::kParagraph;
    if (s.empty()) return false;
    if (s[0] == '*' || s[0] == '+' || s[0] == '-') {
      m.width = 1;
      m.listChar = s[0];
    } else if (isDigit(s[0])) {
      std::size_t k = 0;
      while (k < s.size() && k < 9 && isDigit(s[k])) m.start = m.start * 10 + (s[k++] - '0');
      if (k >= s.size() || (s[k] != '.' && s[k] != ')')) return false;
      if (interrupts && m.start != 1) return false;
      m.ordered = true;
      m.listChar = s[k];
      m.width = k + 1;
    } else {
      return false;
    }
    if (m.width < s.size() && !isSpaceOrTab(s[m.width])) return false;
    if (interrupts) {
      std::size_t k = m.width;
      while (k < s.size() && isSpaceOrTab(s[k])) ++k;
      if (k >= s.size()) return false;
    }
    return true;
  }

  // A list item marker that would start an item, were `container` not nested kMaxNesting deep,
  // stays text; the document records that it did.
  bool CapListItem(std::int32_t container, std::string_view s) {
    ListMarker m;
    if (ScanListMarker(container, s, m)) doc_.departures.nesting = true;
    return false;
  }

  bool OpenListItem(std::int32_t& container, std::string_view s) {
    ListMarker m;
    if (!ScanListMarker(container, s, m)) return false;
    const std::size_t width = m.width;
    const bool ordered = m.ordered;
    const int start = m.start;
    const char listChar = m.listChar;
    const std::size_t markerOffset = indent_;
    Advance(firstNonspace_ + width - offset_, false);
    std::size_t saveOffset = offset_, saveColumn = column_;
    bool savePartial = partiallyConsumedTab_;
    while (column_ - saveColumn <= 5 && isSpaceOrTab(Peek(offset_))) Advance(1, true);
    std::size_t spaces = column_ - saveColumn;
    std::size_t padding;
    if (spaces >= 5 || spaces < 1 || offset_ >= line_.size()) {
      padding = width + 1;
      offset_ = saveOffset;
      column_ = saveColumn;
      partiallyConsumedTab_ = savePartial;
      if (spaces > 0) Advance(1, true);
    } else {
      padding = width + spaces;
    }
    bool continues = T(container) == NodeType::kList &&
                     ((N(container).flags & kOrdered) != 0) == ordered &&
                     D(container).listChar == listChar;
    if (!continues) {
      container = AddChild(container, NodeType::kList);
      if (ordered) {
        N(container).flags |= kOrdered;
        N(container).extra = start;
      }
      D(container).listChar = listChar;
      N(container).flags |= kTight;
    }
    container = AddChild(container, NodeType::kItem);
    D(container).markerOffset = static_cast<std::uint32_t>(markerOffset);
    D(container).padding = static_cast<std::uint32_t>(padding);
    return true;
  }

  // The cells of a table row, with "\|" made "|" and the cells trimmed.
  static std::vector<std::string> SplitRow(std::string_view s,
                                           std::size_t maxCells = std::string_view::npos) {
    std::vector<std::string> cells;
    s = trimSpace(s);
    std::size_t i = 0;
    if (i < s.size() && s[i] == '|') ++i;
    std::string cell;
    bool any = false;
    for (; i < s.size(); ++i) {
      char c = s[i];
      // "\|" is a pipe of the cell's text whatever stands before it, as in GitHub's renderer:
      // "\\|" is a backslash and that pipe, not a backslash and a separator.
      if (c == '\\' && i + 1 < s.size() && s[i + 1] == '|') {
        cell += '|';
        ++i;
        any = true;
      } else if (c == '|') {
        cells.emplace_back(trimSpace(cell));
        cell.clear();
        any = false;
        if (cells.size() >= maxCells) return cells;  // the cells beyond the header's go
      } else {
        cell += c;
        any = true;
      }
    }
    if (any) cells.emplace_back(trimSpace(cell));
    return cells;
  }

  // The alignments of a delimiter row, one per cell; empty when `s` is none.
  static std::vector<std::uint8_t> DelimiterRow(std::string_view s) {
    std::vector<std::uint8_t> aligns;
    if (s.find('-') == std::string_view::npos) return aligns;
    for (char c : s) {
      if (c != '-' && c != '|' && c != ':' && c != ' ' && c != '\t') return aligns;
    }
    std::vector<std::string> cells = SplitRow(s);
    if (cells.empty()) return aligns;
    for (const std::string& cell : cells) {
      std::string_view c = cell;
      bool left = !c.empty() && c.front() == ':';
      bool right = c.size() > 1 && c.back() == ':';
      if (left) c.remove_prefix(1);
      if (right) c.remove_suffix(1);
      if (c.empty() || c.find_first_not_of('-') != std::string_view::npos) return {};
      aligns.push_back(left && right ? 2 : left ? 1 : right ? 3 : 0);
    }
    return aligns;
  }

  // A delimiter row under a paragraph whose last line has as many cells turns that line into
  // a table's header; the lines before it stay a paragraph.
  bool OpenTable(std::int32_t& container, std::string_view s) {
    const std::int32_t paragraph = container;
    if (s.empty() || (s[0] != '|' && s[0] != ':' && s[0] != '-')) return false;
    std::vector<std::uint8_t> aligns = DelimiterRow(s);
    if (aligns.empty()) return false;
    std::string_view content = leaf_;
    if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
    std::size_t lastLine = content.rfind('\n');
    lastLine = lastLine == std::string_view::npos ? 0 : lastLine + 1;
    if (!LeafIsValidUtf8()) return false;
    std::vector<std::string> header = SplitRow(content.substr(lastLine));
    if (header.size() != aligns.size()) return false;
    leaf_.resize(lastLine);
    std::int32_t parent = N(paragraph).parent;
    if (leaf_.empty()) {
      tree_.Unlink(paragraph);
    } else {
      // The lines above the header stay a paragraph, link reference definitions included, as
      // GitHub's renderer leaves them.
      if (leaf_.find("\\|") != std::string::npos) doc_.departures.pipesAboveTable = true;
      resolveReferences_ = false;
      Finalize(paragraph);
      resolveReferences_ = true;
    }
    ClearLeaf();
    std::int32_t table = AddChild(parent, NodeType::kTable);
    tableAligns_ = std::move(aligns);
    std::int32_t row = AddBlock(NodeType::kTableRow);
    N(row).flags |= kHeader;
    tree_.Append(table, row);
    AddCells(row, header, true);
    tip_ = container = table;
    return true;
  }

  void AddTableRow(std::int32_t table) {
    std::vector<std::string> cells =
        SplitRow(line_.substr(std::min(firstNonspace_, line_.size())), tableAligns_.size());
    std::int32_t row = AddBlock(NodeType::kTableRow);
    tree_.Append(table, row);
    AddCells(row, cells, false);
  }

  // A row has as many cells as the header; the missing ones are empty. Short rows under a wide
  // header would make the tree and the text grow with the product of the two, so the empty
  // cells added in a document are limited by its size: beyond that a row has only its own
  // cells, which changes nothing but whitespace.
  void AddCells(std::int32_t row, std::vector<std::string>& cells, bool header) {
    for (std::size_t k = 0; k < tableAligns_.size(); ++k) {
      if (k >= cells.size()) {
        if (emptyCellsLeft_ == 0) break;
        --emptyCellsLeft_;
      }
      std::int32_t cell = AddBlock(NodeType::kTableCell);
      N(cell).level = tableAligns_[k];
      if (header) N(cell).flags |= kHeader;
      if (k < cells.size()) N(cell).SetText(tree_.arena.Copy(cells[k]));
      tree_.Append(row, cell);
    }
  }

  void ClearLeaf() {
    leaf_.clear();
    leafChecked_ = 0;
    leafInvalid_ = false;
  }

  // Whether the open leaf's content is valid UTF-8, checked a line at a time as it grows.
  bool LeafIsValidUtf8() {
    if (!leafInvalid_) leafInvalid_ = !isValidUtf8(std::string_view(leaf_).substr(leafChecked_));
    leafChecked_ = leaf_.size();
    return !leafInvalid_;
  }

  // Parses the link reference definitions at the start of the open paragraph, removing them
  // from its content; false when nothing else is left.
  bool ResolveReferences() {
    std::string_view s = leaf_;
    std::size_t pos = 0;
    while (pos < s.size() && s[pos] == '[') {
      std::size_t end = ParseReference(s, pos);
      if (end == 0) break;
      pos = end;
    }
    if (pos > 0) {
      leaf_.erase(0, pos);
      leafChecked_ = 0;
      leafInvalid_ = false;
    }
    return leaf_.find_first_not_of(" \t\n") != std::string::npos;
  }

  // One definition at s[pos]; returns the position after it, 0 for none.
  std::size_t ParseReference(std::string_view s, std::size_t pos) {
    std::string_view label;
    std::size_t len = scanLinkLabel(s, pos, label);
    if (len == 0) return 0;
    std::size_t k = pos + len;
    if (k >= s.size() || s[k] != ':') return 0;
    k = skipSpacesAndOneNewline(s, k + 1);
    std::string_view dest;
    std::size_t destLen = scanLinkDestination(s, k, dest);
    if (destLen == std::string_view::npos || (destLen == 0)) return 0;
    k += destLen;
    std::size_t beforeTitle = k;
    k = skipSpacesAndOneNewline(s, k);
    std::size_t titleLen = k == beforeTitle ? 0 : scanLinkTitle(s, k);
    if (k != beforeTitle && titleLen != scanCmarkLinkTitle(s, k)) doc_.departures.titles = true;
    std::string_view title;
    if (titleLen > 0) {
      title = s.substr(k + 1, titleLen - 2);
      k += titleLen;
    } else {
      k = beforeTitle;
    }
    auto atLineEnd = [&](std::size_t& at) {
      while (at < s.size() && isSpaceOrTab(s[at])) ++at;
      if (at >= s.size()) return true;
      if (s[at] == '\n') {
        ++at;
        return true;
      }
      return false;
    };
    if (!atLineEnd(k)) {
      if (titleLen == 0) return 0;
      // Text after the title: the definition ends before it, keeping the title as GitHub's
      // renderer does (it shows only in a link's title attribute).
      k = beforeTitle;
      if (!atLineEnd(k)) return 0;
    }
    std::string key = normalizeLabel(label);
    if (key.empty()) return 0;  // a blank label defines nothing and stays text
    if (!refs_.contains(key)) {
      Reference ref;
      ref.url = tree_.arena.Copy(unescape(trimSpace(dest)));
      ref.title = tree_.arena.Copy(unescape(title));
      refs_.emplace(std::move(key), ref);
    }
    return k;
  }

  // Ends block `b`; returns its parent.
  std::int32_t Finalize(std::int32_t b) {
    Node& n = N(b);
    if (!(n.flags & kOpen)) return n.parent;
    n.flags &= static_cast<std::uint8_t>(~kOpen);
    std::int32_t parent = n.parent;
    switch (n.type) {
      case NodeType::kParagraph:
        if (resolveReferences_ ? !ResolveReferences()
                               : leaf_.find_first_not_of(" \t\n") == std::string::npos) {
          tree_.Unlink(b);
        } else {
          std::string_view content = leaf_;
          while (!content.empty() && isAsciiSpace(content.back())) content.remove_suffix(1);
          N(b).SetText(tree_.arena.Copy(content));
        }
        ClearLeaf();
        break;
      case NodeType::kHeading: {
        std::string_view content = trimSpace(leaf_);
        N(b).SetText(tree_.arena.Copy(content));
        ClearLeaf();
        break;
      }
      case NodeType::kCodeBlock: {
        std::string_view content = leaf_;
        if (!(N(b).flags & kFenced)) {
          std::size_t last = content.find_last_not_of(" \t\n");
          if (last == std::string_view::npos) {
            content = {};
          } else {
            std::size_t eol = content.find('\n', last);
            content = content.substr(0, eol == std::string_view::npos ? content.size() : eol + 1);
          }
        }
        N(b).SetText(tree_.arena.Copy(content));
        ClearLeaf();
        break;
      }
      case NodeType::kHtmlBlock:
        N(b).SetText(tree_.arena.Copy(leaf_));
        ClearLeaf();
        break;
      case NodeType::kList:
        if (!IsTight(b)) N(b).flags &= static_cast<std::uint8_t>(~kTight);
        break;
      default:
        break;
    }
    return parent;
  }

  bool EndsWithBlankLine(std::int32_t node) {
    for (std::int32_t cur = node; cur >= 0;) {
      if (N(cur).flags & kLastLineBlank) return true;
      NodeType t = T(cur);
      cur = (t == NodeType::kList || t == NodeType::kItem) ? N(cur).last : -1;
    }
    return false;
  }

  bool IsTight(std::int32_t list) {
    for (std::int32_t item = N(list).first; item >= 0; item = N(item).next) {
      if ((N(item).flags & kLastLineBlank) && N(item).next >= 0) return false;
      for (std::int32_t sub = N(item).first; sub >= 0; sub = N(sub).next) {
        if (EndsWithBlankLine(sub) && (N(item).next >= 0 || N(sub).next >= 0)) return false;
      }
    }
    return true;
  }

  Document& doc_;
  Tree& tree_;
  ReferenceMap& refs_;
  std::vector<BlockData> data_;
  std::string_view source_;
  HtmlOpenerFilter* htmlOpeners_ = nullptr;  // during Parse()
  std::vector<std::uint8_t> tableAligns_;    // of the open table
  std::size_t emptyCellsLeft_ = 0;           // how many more missing cells rows may get
  std::string leaf_;                         // the content of the open leaf block
  bool resolveReferences_ = true;            // a paragraph's definitions are read as it ends
  std::size_t leafChecked_ = 0;              // how much of leaf_ LeafIsValidUtf8 has read
  bool leafInvalid_ = false;
  std::int32_t tip_ = -1;  // the deepest open block

  std::string_view line_;
  std::size_t lineNumber_ = 0;
  std::size_t offset_ = 0, column_ = 0;
  std::size_t firstNonspace_ = 0, firstNonspaceColumn_ = 0, indent_ = 0;
  bool blank_ = false;
  bool partiallyConsumedTab_ = false;
  std::size_t scannedOffset_ = std::string_view::npos;  // where FindFirstNonspace last looked
  std::size_t scannedColumn_ = 0;
};

}  // namespace

void parseBlocks(Document& doc, ReferenceMap& refs, std::string_view source) {
  BlockParser blocks(doc, refs);
  blocks.Parse(source);
}

}  // namespace licensedb::internal::processors::markdown
