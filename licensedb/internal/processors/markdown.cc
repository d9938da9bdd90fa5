// Markdown: the own parser builds the document tree, a pass over the tree adds the extras
// (typographic punctuation, bare links, heading identifiers dropped, definition lists), and the
// text is written straight from the tree through the per-token writer that HTML() uses, so that
// it equals HTML() of the rendered fragment.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/internal/processors/html2text.h"
#include "licensedb/internal/processors/html2text_internal.h"
#include "licensedb/internal/processors/html_tokenizer.h"
#include "licensedb/internal/processors/markdown_extras_internal.h"
#include "licensedb/internal/processors/markdown_internal.h"
#include "licensedb/internal/processors/markdown_parser.h"
#include "licensedb/internal/processors/markup.h"

namespace licensedb::internal::processors {
namespace {

using namespace markdown_extras;  // NOLINT(google-build-using-namespace)

using markdown::Document;
using markdown::Node;
using markdown::NodeType;

// Characters at which typographic replacements can begin.
bool IsSmartStart(char c) {
  static constexpr std::array<bool, 256> kStarts = [] {
    std::array<bool, 256> starts{};
    for (unsigned char x : std::string_view("-.('\"0123456789")) starts[x] = true;
    return starts;
  }();
  return kStarts[static_cast<unsigned char>(c)];
}

// A stretch of text and what follows it: nothing (for the last piece), a fraction or a link.
struct SmartPiece {
  enum class After { kNothing, kFraction, kLink };
  std::string text;
  After after = After::kNothing;
  std::string first, second;  // numerator and denominator, or target and text

  void TakeAfter(SmartPiece& other) {
    after = other.after;
    first = std::move(other.first);
    second = std::move(other.second);
  }
};

// context[from, to) with typographic punctuation: quotes, dashes, ellipses, (c), (r), (tm) and
// fractions, the last as pieces of their own. The characters around the range decide quotes.
std::vector<SmartPiece> smartPunctuation(std::string_view context, std::size_t from,
                                         std::size_t to) {
  std::vector<SmartPiece> pieces(1);
  auto at = [&](std::size_t k) { return k < context.size() ? context[k] : '\0'; };
  auto before = [&](std::size_t k) { return k == 0 ? '\0' : context[k - 1]; };
  for (std::size_t i = from; i < to;) {
    std::string& out = pieces.back().text;
    char c = context[i];
    if (c == '-') {
      std::size_t j = i;
      while (j < to && context[j] == '-') ++j;
      appendHyphens(j - i, out);
      i = j;
    } else if (c == '.' && to - i >= 3 && context.substr(i, 3) == "...") {
      out += "\u2026";
      i += 3;
    } else if (c == '.' && to - i >= 5 && context.substr(i, 5) == ". . .") {
      out += "\u2026";
      i += 5;
    } else if (c == '(' && to - i >= 3 && equalsIgnoringCase(context.substr(i, 3), "(c)")) {
      out += "\u00A9";
      i += 3;
    } else if (c == '(' && to - i >= 3 && equalsIgnoringCase(context.substr(i, 3), "(r)")) {
      out += "\u00AE";
      i += 3;
    } else if (c == '(' && to - i >= 4 && equalsIgnoringCase(context.substr(i, 4), "(tm)")) {
      out += "\u2122";
      i += 4;
    } else if (IsDigit(c) && !IsWordByte(before(i)) && before(i) != '/') {
      // A fraction: digits, "/", digits, standing alone (no dates, versions or paths).
      std::size_t j = i;
      while (j < to && IsDigit(context[j])) ++j;
      std::size_t k = j + 1;
      while (k < to && IsDigit(context[k])) ++k;
      if (j < to && context[j] == '/' && k > j + 1 && !IsWordByte(at(k)) && at(k) != '/') {
        pieces.back().after = SmartPiece::After::kFraction;
        pieces.back().first = context.substr(i, j - i);
        pieces.back().second = context.substr(j + 1, k - j - 1);
        pieces.emplace_back();
        i = k;
      } else {
        out.append(context.substr(i, j - i));
        i = j;
      }
    } else if (c == '\'') {
      if (IsWordByte(before(i)) && IsWordByte(at(i + 1))) {
        out += "\u2019";  // an apostrophe
      } else if (opensQuote(before(i)) && at(i + 1) != '\0' && !IsSpace(at(i + 1))) {
        out += "\u2018";
      } else {
        out += "\u2019";
      }
      ++i;
    } else if (c == '"') {
      bool open = opensQuote(before(i)) && at(i + 1) != '\0' && !IsSpace(at(i + 1));
      out += open ? "\u201C" : "\u201D";
      ++i;
    } else {
      std::size_t j = i + 1;
      while (j < to && !IsSmartStart(context[j])) ++j;
      out.append(context.substr(i, j - i));
      i = j;
    }
  }
  return pieces;
}

// Whether typographic punctuation or, when `linkable`, a bare link could change `t`: mayChange
// and the search for "://", "www." and "@" in one pass.
bool NeedsRewrite(std::string_view t, bool linkable) {
  static constexpr std::array<std::uint8_t, 256> kInteresting = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned char c : std::string_view("'\"-.(/")) table[c] = 1;
    for (unsigned char c : std::string_view(":w@")) table[c] = 2;
    return table;
  }();
  for (std::size_t i = 0; i < t.size(); ++i) {
    std::uint8_t kind = kInteresting[static_cast<unsigned char>(t[i])];
    if (kind == 0) continue;
    if (kind == 2) {
      if (!linkable) continue;
      if (t[i] == '@' || t.substr(i).starts_with("://") || t.substr(i).starts_with("www.")) {
        return true;
      }
      continue;
    }
    if (mayChange(t.substr(i > 0 ? i - 1 : i, i > 0 ? 4 : 3))) return true;
  }
  return false;
}

// Calls visitor.Enter(node) for every node in document order and visitor.Exit(node) after the
// children of every node that is not a leaf; Enter returns false to skip the children. Works
// without recursion, whatever the depth.
template <class Visitor>
void Walk(const markdown::Tree& tree, std::int32_t root, Visitor& visitor) {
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

// The extras pass. Typographic punctuation and bare links work over the text of one block at a
// time, read as one context so that quotes next to emphasis or a line break see their
// neighbours; code, autolinks and raw HTML keep their characters.
class Extras {
 public:
  explicit Extras(Document& doc) : doc_(doc), tree_(doc.tree) {}

  // The extras of one top-level block, whose previous sibling a definition list can take in.
  void Run(std::int32_t block) {
    Walk(tree_, block, *this);
    FlushRuns();
    for (std::int32_t heading : headings_) {
      std::int32_t last = tree_[heading].last;
      if (last >= 0 && tree_[last].type == NodeType::kText) {
        std::string text = removeHeadingIdentifier(tree_[last].Text());
        if (text.size() != tree_[last].size) tree_[last].SetText(tree_.arena.Copy(text));
      }
    }
    for (std::int32_t paragraph : paragraphs_) MakeDefinitionList(paragraph);
    headings_.clear();
    paragraphs_.clear();
  }

  bool Enter(std::int32_t node) {
    NodeType type = tree_[node].type;
    if (markdown::IsBlock(type)) {
      if (type == NodeType::kHeading) headings_.push_back(node);
      if (type == NodeType::kParagraph) paragraphs_.push_back(node);
      FlushRuns();
      return true;
    }
    switch (type) {
      case NodeType::kText: {
        JoinText(node);
        std::size_t from = context_.size();
        context_.append(tree_[node].Text());
        if (!IsLinkTargetText(node)) {
          // Only texts that typographic punctuation or a bare link would change are kept.
          if (NeedsRewrite(std::string_view(context_).substr(from), links_ == 0)) {
            runs_.push_back({node, from, context_.size(), links_ == 0});
          }
        }
        break;
      }
      case NodeType::kCode:
        context_ += 'x';
        break;
      case NodeType::kSoftBreak:
      case NodeType::kLineBreak:
        context_ += '\n';
        break;
      case NodeType::kLink:
      case NodeType::kImage:
        ++links_;
        break;
      default:
        break;
    }
    return true;
  }

  void Exit(std::int32_t node) {
    NodeType type = tree_[node].type;
    if (type == NodeType::kLink || type == NodeType::kImage) --links_;
  }

 private:
  struct TextRun {
    std::int32_t node;
    std::size_t from, to;
    bool linkable;  // not inside a link or image
  };

  // Joins the text nodes that follow `node` into it.
  void JoinText(std::int32_t node) {
    std::int32_t next = tree_[node].next;
    if (next < 0 || tree_[next].type != NodeType::kText) return;
    joined_.assign(tree_[node].Text());
    bool contiguous = true;
    const char* end = tree_[node].text + tree_[node].size;
    while (next >= 0 && tree_[next].type == NodeType::kText) {
      const Node& n = tree_[next];
      contiguous = contiguous && (n.size == 0 || n.text == end);
      end = n.text + n.size;
      joined_.append(n.Text());
      std::int32_t after = n.next;
      tree_.Unlink(next);
      next = after;
    }
    if (contiguous && tree_[node].text != nullptr) {
      tree_[node].size = static_cast<std::uint32_t>(joined_.size());
    } else {
      tree_[node].SetText(tree_.arena.Copy(joined_));
    }
  }

  // Whether a text node is the visible form of its link's target (an autolink), whose text must
  // stay as it is so that HTML() writes the target once.
  bool IsLinkTargetText(std::int32_t text) {
    std::int32_t parent = tree_[text].parent;
    if (parent < 0 || tree_[parent].type != NodeType::kLink) return false;
    std::string_view url = doc_.links[static_cast<std::size_t>(tree_[parent].extra)].url;
    std::string_view lit = tree_[text].Text();
    return !lit.empty() && url.ends_with(lit);
  }

  void FlushRuns() {
    for (const TextRun& run : runs_) Rewrite(run);
    runs_.clear();
    context_.clear();
  }

  void Rewrite(const TextRun& run) {
    std::string_view context = context_;
    std::string_view run_text = context.substr(run.from, run.to - run.from);
    bool may_link = run.linkable && (run_text.find("://") != std::string_view::npos ||
                                     run_text.find("www.") != std::string_view::npos ||
                                     run_text.find('@') != std::string_view::npos);
    if (!may_link && !mayChange(run_text)) return;
    std::vector<SmartPiece> pieces;
    std::size_t at = run.from;
    auto append = [&](std::vector<SmartPiece> more) {
      if (!pieces.empty()) {  // the first piece continues the piece after the previous link
        pieces.back().text += more.front().text;
        pieces.back().TakeAfter(more.front());
        more.erase(more.begin());
      }
      std::move(more.begin(), more.end(), std::back_inserter(pieces));
    };
    if (may_link) {
      for (Autolink& link : findAutolinks(context, run.from, run.to)) {
        append(smartPunctuation(context, at, link.from));
        SmartPiece& last = pieces.back();
        last.after = SmartPiece::After::kLink;
        last.first = std::move(link.href);
        last.second = context.substr(link.from, link.to - link.from);
        pieces.emplace_back();
        at = link.to;
      }
    }
    append(smartPunctuation(context, at, run.to));
    tree_[run.node].SetText(tree_.arena.Copy(pieces[0].text));
    std::int32_t after = run.node;
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
      const SmartPiece& piece = pieces[k];
      std::int32_t fragment;
      if (piece.after == SmartPiece::After::kFraction) {
        fragment = tree_.Add(NodeType::kFraction);
        tree_[fragment].SetText(tree_.arena.Copy(piece.first));
        tree_[fragment].extra = static_cast<std::int32_t>(doc_.strings.size());
        doc_.strings.push_back(tree_.arena.Copy(piece.second));
      } else {
        fragment = tree_.Add(NodeType::kBareLink);
        tree_[fragment].SetText(tree_.arena.Copy(piece.second));
        tree_[fragment].extra = static_cast<std::int32_t>(doc_.links.size());
        doc_.links.push_back({tree_.arena.Copy(piece.first), {}});
      }
      tree_.InsertAfter(after, fragment);
      std::int32_t text = tree_.Add(NodeType::kText);
      tree_[text].SetText(tree_.arena.Copy(pieces[k + 1].text));
      tree_.InsertAfter(fragment, text);
      after = text;
    }
  }

  // Whether the inline `node` starts a definition, ": " and text; strips the marker if `strip`.
  bool StartsDefinition(std::int32_t node, bool strip) {
    if (node < 0 || tree_[node].type != NodeType::kText) return false;
    std::string_view lit = tree_[node].Text();
    if (!lit.starts_with(": ")) return false;
    if (strip) tree_[node].SetText(lit.substr(2));
    return true;
  }

  std::int32_t NewBlock(NodeType type) { return tree_.Add(type); }

  // A paragraph of term lines followed by lines starting with ": " becomes a definition list:
  // each line before the first definition is a term, each ": " line starts a definition and the
  // lines after it continue it. A paragraph that starts with ": " right after a paragraph (or a
  // list made here) defines that paragraph's lines, as a definition of its own.
  void MakeDefinitionList(std::int32_t paragraph) {
    bool candidate = false;
    bool line_start = true;
    for (std::int32_t c = tree_[paragraph].first; c >= 0 && !candidate; c = tree_[c].next) {
      candidate = line_start && StartsDefinition(c, false);
      line_start = tree_[c].type == NodeType::kSoftBreak;
    }
    if (!candidate) return;

    // The first node of each line, -1 for an empty one; a line runs to the next soft break.
    lines_.assign(1, -1);
    for (std::int32_t c = tree_[paragraph].first; c >= 0; c = tree_[c].next) {
      if (tree_[c].type == NodeType::kSoftBreak) {
        lines_.push_back(-1);
      } else if (lines_.back() < 0) {
        lines_.back() = c;
      }
    }
    auto line_starts_definition = [&](std::size_t k) {
      return lines_[k] >= 0 && StartsDefinition(lines_[k], false);
    };
    // Moves the nodes of line k into `to`.
    auto move_line = [&](std::size_t k, std::int32_t to) {
      for (std::int32_t c = lines_[k]; c >= 0 && tree_[c].type != NodeType::kSoftBreak;) {
        std::int32_t next = tree_[c].next;
        tree_.Unlink(c);
        tree_.Append(to, c);
        c = next;
      }
    };

    if (line_starts_definition(0)) {
      std::int32_t previous = tree_[paragraph].prev;
      std::int32_t list = -1;
      if (previous >= 0 && tree_[previous].type == NodeType::kDefinitionList) {
        list = previous;
      } else if (previous >= 0 && tree_[previous].type == NodeType::kParagraph) {
        list = NewBlock(NodeType::kDefinitionList);
        tree_.InsertBefore(previous, list);
        std::int32_t term = NewBlock(NodeType::kTerm);
        tree_.Append(list, term);
        for (std::int32_t c = tree_[previous].first; c >= 0; c = tree_[previous].first) {
          tree_.Unlink(c);
          if (tree_[c].type == NodeType::kSoftBreak) {
            term = NewBlock(NodeType::kTerm);
            tree_.Append(list, term);
          } else {
            tree_.Append(term, c);
          }
        }
        tree_.Unlink(previous);
      } else {
        return;
      }
      for (std::int32_t first : lines_) {
        if (first >= 0) StartsDefinition(first, true);
      }
      std::int32_t definition = NewBlock(NodeType::kDefinition);
      tree_.Append(list, definition);
      tree_.Unlink(paragraph);
      tree_.Append(definition, paragraph);
      return;
    }

    std::size_t first = 1;
    while (first < lines_.size() && !line_starts_definition(first)) ++first;
    if (first == lines_.size()) return;

    std::int32_t list = NewBlock(NodeType::kDefinitionList);
    tree_.InsertBefore(paragraph, list);
    std::int32_t current = -1;
    for (std::size_t k = 0; k < lines_.size(); ++k) {
      bool definition = k >= first && line_starts_definition(k);
      if (k < first || definition) {
        current = NewBlock(k < first ? NodeType::kTerm : NodeType::kDefinition);
        tree_.Append(list, current);
        if (definition) StartsDefinition(lines_[k], true);
      } else {
        tree_.Append(current, tree_.Add(NodeType::kSoftBreak));
      }
      move_line(k, current);
    }
    tree_.Unlink(paragraph);
  }

  Document& doc_;
  markdown::Tree& tree_;
  std::string context_;
  std::string joined_;
  std::vector<TextRun> runs_;
  int links_ = 0;  // links and images around the current node
  std::vector<std::int32_t> headings_;
  std::vector<std::int32_t> paragraphs_;
  std::vector<std::int32_t> lines_;
};

// The element names of the tree's nodes, as the rendered HTML has them.
constexpr std::string_view kHeadingNames[] = {"h1", "h2", "h3", "h4", "h5", "h6"};

std::string_view HeadingName(const Node& n) {
  return kHeadingNames[std::clamp<int>(n.level, 1, 6) - 1];
}

bool IsTightParagraph(const markdown::Tree& tree, std::int32_t paragraph) {
  std::int32_t parent = tree[paragraph].parent;
  std::int32_t grandparent = parent >= 0 ? tree[parent].parent : -1;
  return grandparent >= 0 && tree[grandparent].type == NodeType::kList &&
         (tree[grandparent].flags & markdown::kTight);
}

std::string_view InlineElement(NodeType type) {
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

std::string_view DefinitionElement(NodeType type) {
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

// Gives HTML() the tokens of the tree's HTML rendering straight from the tree, without building
// the HTML and tokenizing it again. The text between tags is gathered as the tokenizer would see
// it, decoded, with the newlines the renderer writes between blocks. Raw HTML from the source is
// tokenized where it stands, unless it could change how the HTML after it is tokenized: then
// Failed() tells that the text is unusable.
class TextEmitter {
 public:
  TextEmitter(const Document& doc, std::size_t expected_size)
      : doc_(doc), tree_(doc.tree), writer_(expected_size) {}

  bool Failed() const { return failed_; }
  std::string Take() {
    Flush();
    return writer_.Take();
  }

  bool Enter(std::int32_t node) {
    if (failed_) return false;
    const Node& n = tree_[node];
    switch (n.type) {
      case NodeType::kDocument:
        return true;
      case NodeType::kBlockQuote:
        Block(kStart, "blockquote");
        return true;
      case NodeType::kList:
        Block(kStart, (n.flags & markdown::kOrdered) ? "ol" : "ul");
        return true;
      case NodeType::kItem:
        Cr();
        Tag(kStart, "li");
        return true;
      case NodeType::kHeading:
        Cr();
        Tag(kStart, HeadingName(n));
        return true;
      case NodeType::kCodeBlock:
        Cr();
        Tag(kStart, "pre");
        Tag(kStart, "code");
        Raw(n.Text());
        Tag(kEnd, "code");
        Tag(kEnd, "pre");
        Raw("\n");
        return false;
      case NodeType::kThematicBreak:
        Cr();
        Tag(kEmpty, "hr");
        Raw("\n");
        return false;
      case NodeType::kParagraph:
        if (IsTightParagraph(tree_, node)) return true;
        Cr();
        Tag(kStart, "p");
        return true;
      case NodeType::kText:
        Raw(n.Text());
        return false;
      case NodeType::kSoftBreak:
        Raw("\n");
        return false;
      case NodeType::kLineBreak:
        Tag(kEmpty, "br");
        Raw("\n");
        return false;
      case NodeType::kCode:
        Tag(kStart, "code");
        Raw(n.Text());
        Tag(kEnd, "code");
        return false;
      case NodeType::kEmph:
      case NodeType::kStrong:
      case NodeType::kStrike:
        Tag(kStart, InlineElement(n.type));
        return true;
      case NodeType::kLink:
        href_.clear();
        appendHref(doc_.links[static_cast<std::size_t>(n.extra)].url, href_);
        Tag(kStart, "a", href_);
        return true;
      case NodeType::kImage:
        Tag(kEmpty, "img");
        return false;  // its text is only in an attribute
      case NodeType::kHtmlInline:
        if (!RawHtml(n.Text())) failed_ = true;
        return false;
      case NodeType::kHtmlBlock:
        Cr();
        if (!RawHtml(n.Text())) failed_ = true;
        Cr();
        return false;
      case NodeType::kFraction:
        Tag(kStart, "sup");
        text_ += n.Text();
        Tag(kEnd, "sup");
        text_ += "\u2044";
        Tag(kStart, "sub");
        text_ += doc_.strings[static_cast<std::size_t>(n.extra)];
        Tag(kEnd, "sub");
        return false;
      case NodeType::kBareLink:
        Tag(kStart, "a", doc_.links[static_cast<std::size_t>(n.extra)].url);
        text_ += n.Text();
        Tag(kEnd, "a");
        return false;
      case NodeType::kDefinitionList:
      case NodeType::kTerm:
      case NodeType::kDefinition:
        Cr();
        Tag(kStart, DefinitionElement(n.type));
        Cr();
        return true;
      case NodeType::kTable:
        Cr();
        Tag(kStart, "table");
        Cr();
        table_body_open_ = false;
        return true;
      case NodeType::kTableRow:
        Cr();
        if (n.flags & markdown::kHeader) {
          Tag(kStart, "thead");
          Cr();
        } else if (!table_body_open_) {
          Tag(kStart, "tbody");
          Cr();
          table_body_open_ = true;
        }
        Tag(kStart, "tr");
        Cr();
        return true;
      case NodeType::kTableCell:
        Cr();
        Tag(kStart, (n.flags & markdown::kHeader) ? "th" : "td");
        return true;
    }
    return true;
  }

  void Exit(std::int32_t node) {
    if (failed_) return;
    const Node& n = tree_[node];
    switch (n.type) {
      case NodeType::kBlockQuote:
        Block(kEnd, "blockquote");
        break;
      case NodeType::kList:
        Block(kEnd, (n.flags & markdown::kOrdered) ? "ol" : "ul");
        break;
      case NodeType::kItem:
        Tag(kEnd, "li");
        Raw("\n");
        break;
      case NodeType::kHeading:
        Tag(kEnd, HeadingName(n));
        Raw("\n");
        break;
      case NodeType::kParagraph:
        if (IsTightParagraph(tree_, node)) break;
        Tag(kEnd, "p");
        Raw("\n");
        break;
      case NodeType::kEmph:
      case NodeType::kStrong:
      case NodeType::kStrike:
        Tag(kEnd, InlineElement(n.type));
        break;
      case NodeType::kLink:
        Tag(kEnd, "a");
        break;
      case NodeType::kDefinitionList:
      case NodeType::kTerm:
      case NodeType::kDefinition:
        Cr();
        Tag(kEnd, DefinitionElement(n.type));
        Cr();
        break;
      case NodeType::kTable:
        if (table_body_open_) {
          Cr();
          Tag(kEnd, "tbody");
          Cr();
        }
        table_body_open_ = false;
        Cr();
        Tag(kEnd, "table");
        Cr();
        break;
      case NodeType::kTableRow:
        Cr();
        Tag(kEnd, "tr");
        if (n.flags & markdown::kHeader) {
          Cr();
          Tag(kEnd, "thead");
        }
        Cr();
        break;
      case NodeType::kTableCell:
        Tag(kEnd, (n.flags & markdown::kHeader) ? "th" : "td");
        Cr();
        break;
      default:
        break;
    }
  }

 private:
  static constexpr TokenType kStart = TokenType::kStartTag;
  static constexpr TokenType kEnd = TokenType::kEndTag;
  static constexpr TokenType kEmpty = TokenType::kSelfClosingTag;

  // A newline unless the HTML so far is empty or ends in one, as the renderer writes them.
  void Cr() {
    if (last_ != '\0' && last_ != '\n') Raw("\n");
  }

  // Characters between tags, as the tokenizer decodes them.
  void Raw(std::string_view text) {
    if (text.empty()) return;
    text_ += text;
    last_ = text.back();
  }

  // One of the renderer's own tags. Only links, breaks, rules and subheadings write anything;
  // every tag ends the text token before it.
  void Tag(TokenType type, std::string_view name, std::optional<std::string_view> href = {}) {
    Flush();
    bool writes = name == "a" || name == "br" || name == "hr" ||
                  (name.size() == 2 && name[0] == 'h' && name[1] >= '2' && name[1] <= '6');
    if (writes) writer_.Tag(type, name, href);
    last_ = '>';
  }

  void Block(TokenType type, std::string_view name) {
    Cr();
    Tag(type, name);
    Raw("\n");
  }

  // Raw HTML from the source, tokenized alone. That gives the tokens it gives in place only if
  // the tokenizer ends it where it began, between tokens in ordinary text: a tag name appended
  // after it must come out as a tag of its own, not inside a comment, an attribute, a tag or the
  // text of a script or textarea. Nor may its text end in a character reference that the text
  // after it could continue. False, having written part of it, when either is not so.
  bool RawHtml(std::string_view html) {
    constexpr std::string_view kMarker = "<x-end-of-fragment>";
    constexpr std::string_view kMarkerName = kMarker.substr(1, kMarker.size() - 2);
    std::size_t tail = html.rfind('>');
    tail = tail == std::string_view::npos ? 0 : tail + 1;
    std::size_t amp = html.rfind('&');
    if (amp != std::string_view::npos && amp >= tail &&
        html.find_first_not_of("#0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
                               amp + 1) == std::string_view::npos) {
      return false;
    }
    scratch_.assign(html);
    scratch_.append(kMarker);
    Tokenizer tokenizer(scratch_);
    bool ended = false;
    for (TokenType type = tokenizer.Next(); type != TokenType::kError; type = tokenizer.Next()) {
      if (ended) {  // the marker was the source's own
        Flush();
        writer_.Tag(kStart, kMarkerName, std::nullopt);
        ended = false;
      }
      if (type == TokenType::kStartTag && tokenizer.TagName() == kMarkerName &&
          tokenizer.Attributes().empty()) {
        ended = true;
        continue;
      }
      if (type == TokenType::kText) {
        const std::string_view decoded = tokenizer.Text();
        for (std::size_t at = decoded.find('\r'); at != std::string_view::npos;
             at = decoded.find('\r', at + 1)) {
          referenceCRs_.push_back(text_.size() + at);
        }
        text_ += decoded;
        continue;
      }
      Flush();
      if (type == TokenType::kComment || type == TokenType::kDoctype) {
        writer_.Text(type, tokenizer.Text());
        continue;
      }
      std::optional<std::string_view> href;
      for (const Attribute& a : tokenizer.Attributes()) {
        if (a.key == "href") {
          href = a.value;
          break;
        }
      }
      writer_.Tag(type, tokenizer.TagName(), href);
    }
    if (!html.empty()) last_ = html.back();
    return ended;
  }

  // Ends the text token: line ends normalised, as the tokenizer does for the whole input, but for
  // the carriage returns that references in raw HTML decoded to, which come after that step.
  void Flush() {
    if (text_.empty()) return;
    if (text_.find('\r') != std::string::npos) {
      std::string normalised;
      std::size_t kept = 0;
      for (std::size_t i = 0; i < text_.size(); ++i) {
        if (text_[i] == '\r' && kept < referenceCRs_.size() && referenceCRs_[kept] == i) {
          ++kept;
          normalised += '\r';
        } else if (text_[i] == '\r') {
          normalised += '\n';
          if (i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
        } else {
          normalised += text_[i];
        }
      }
      text_ = std::move(normalised);
    }
    writer_.Text(TokenType::kText, text_);
    text_.clear();
    referenceCRs_.clear();
  }

  const Document& doc_;
  const markdown::Tree& tree_;
  TextWriter writer_;
  std::string text_;
  std::vector<std::size_t> referenceCRs_;  // offsets in text_, ascending
  std::string href_;
  std::string scratch_;
  char last_ = '\0';  // the last character of the HTML so far, NUL while there is none
  bool table_body_open_ = false;
  bool failed_ = false;
};

// The tree as an HTML fragment, for documents whose raw HTML reaches beyond its own bounds (an
// unclosed comment or script takes in what follows, as a browser would read it).
class HtmlEmitter {
 public:
  explicit HtmlEmitter(const Document& doc, std::size_t expected_size)
      : doc_(doc), tree_(doc.tree) {
    out_.reserve(expected_size + expected_size / 4);
  }

  std::string Take() { return std::move(out_); }

  bool Enter(std::int32_t node) {
    const Node& n = tree_[node];
    switch (n.type) {
      case NodeType::kDocument:
        return true;
      case NodeType::kBlockQuote:
        Cr();
        out_ += "<blockquote>\n";
        return true;
      case NodeType::kList:
        Cr();
        if (!(n.flags & markdown::kOrdered)) {
          out_ += "<ul>\n";
        } else if (n.extra == 1) {
          out_ += "<ol>\n";
        } else {
          out_ += "<ol start=\"" + std::to_string(n.extra) + "\">\n";
        }
        return true;
      case NodeType::kItem:
        Cr();
        out_ += "<li>";
        return true;
      case NodeType::kHeading:
        Cr();
        out_ += '<';
        out_ += HeadingName(n);
        out_ += '>';
        return true;
      case NodeType::kCodeBlock: {
        Cr();
        std::string_view info =
            n.extra >= 0 ? doc_.strings[static_cast<std::size_t>(n.extra)] : std::string_view();
        info = info.substr(0, info.find_first_of(" \t"));
        if (info.empty()) {
          out_ += "<pre><code>";
        } else {
          out_ += "<pre><code class=\"language-";
          AppendEscaped(info, out_);
          out_ += "\">";
        }
        AppendEscaped(n.Text(), out_);
        out_ += "</code></pre>\n";
        return false;
      }
      case NodeType::kThematicBreak:
        Cr();
        out_ += "<hr />\n";
        return false;
      case NodeType::kParagraph:
        if (IsTightParagraph(tree_, node)) return true;
        Cr();
        out_ += "<p>";
        return true;
      case NodeType::kText:
        AppendEscaped(n.Text(), out_);
        return false;
      case NodeType::kSoftBreak:
        out_ += '\n';
        return false;
      case NodeType::kLineBreak:
        out_ += "<br />\n";
        return false;
      case NodeType::kCode:
        out_ += "<code>";
        AppendEscaped(n.Text(), out_);
        out_ += "</code>";
        return false;
      case NodeType::kEmph:
      case NodeType::kStrong:
      case NodeType::kStrike:
        out_ += '<';
        out_ += InlineElement(n.type);
        out_ += '>';
        return true;
      case NodeType::kLink: {
        const markdown::LinkData& link = doc_.links[static_cast<std::size_t>(n.extra)];
        out_ += "<a href=\"";
        href_.clear();
        appendHref(link.url, href_);
        AppendEscaped(href_, out_);
        out_ += '"';
        if (!link.title.empty()) {
          out_ += " title=\"";
          AppendEscaped(link.title, out_);
          out_ += '"';
        }
        out_ += '>';
        return true;
      }
      case NodeType::kImage: {
        const markdown::LinkData& link = doc_.links[static_cast<std::size_t>(n.extra)];
        out_ += "<img src=\"";
        href_.clear();
        appendHref(link.url, href_);
        AppendEscaped(href_, out_);
        out_ += "\" alt=\"";
        AppendEscaped(PlainText(node), out_);
        out_ += '"';
        if (!link.title.empty()) {
          out_ += " title=\"";
          AppendEscaped(link.title, out_);
          out_ += '"';
        }
        out_ += " />";
        return false;
      }
      case NodeType::kHtmlInline:
        out_ += n.Text();
        return false;
      case NodeType::kHtmlBlock:
        Cr();
        out_ += n.Text();
        Cr();
        return false;
      case NodeType::kFraction:
        out_ += "<sup>";
        AppendEscaped(n.Text(), out_);
        out_ += "</sup>&frasl;<sub>";
        AppendEscaped(doc_.strings[static_cast<std::size_t>(n.extra)], out_);
        out_ += "</sub>";
        return false;
      case NodeType::kBareLink:
        out_ += "<a href=\"";
        AppendEscaped(doc_.links[static_cast<std::size_t>(n.extra)].url, out_);
        out_ += "\">";
        AppendEscaped(n.Text(), out_);
        out_ += "</a>";
        return false;
      case NodeType::kDefinitionList:
      case NodeType::kTerm:
      case NodeType::kDefinition:
        Cr();
        out_ += '<';
        out_ += DefinitionElement(n.type);
        out_ += '>';
        Cr();
        return true;
      case NodeType::kTable:
        Cr();
        out_ += "<table>\n";
        table_body_open_ = false;
        return true;
      case NodeType::kTableRow:
        Cr();
        if (n.flags & markdown::kHeader) {
          out_ += "<thead>\n";
        } else if (!table_body_open_) {
          out_ += "<tbody>\n";
          table_body_open_ = true;
        }
        out_ += "<tr>\n";
        return true;
      case NodeType::kTableCell: {
        static constexpr std::string_view kAlign[] = {"", " align=\"left\"", " align=\"center\"",
                                                      " align=\"right\""};
        Cr();
        out_ += (n.flags & markdown::kHeader) ? "<th" : "<td";
        out_ += kAlign[n.level & 3];
        out_ += '>';
        return true;
      }
    }
    return true;
  }

  void Exit(std::int32_t node) {
    const Node& n = tree_[node];
    switch (n.type) {
      case NodeType::kBlockQuote:
        Cr();
        out_ += "</blockquote>\n";
        break;
      case NodeType::kList:
        Cr();
        out_ += (n.flags & markdown::kOrdered) ? "</ol>\n" : "</ul>\n";
        break;
      case NodeType::kItem:
        out_ += "</li>\n";
        break;
      case NodeType::kHeading:
        out_ += "</";
        out_ += HeadingName(n);
        out_ += ">\n";
        break;
      case NodeType::kParagraph:
        if (IsTightParagraph(tree_, node)) break;
        out_ += "</p>\n";
        break;
      case NodeType::kEmph:
      case NodeType::kStrong:
      case NodeType::kStrike:
        out_ += "</";
        out_ += InlineElement(n.type);
        out_ += '>';
        break;
      case NodeType::kLink:
        out_ += "</a>";
        break;
      case NodeType::kDefinitionList:
      case NodeType::kTerm:
      case NodeType::kDefinition:
        Cr();
        out_ += "</";
        out_ += DefinitionElement(n.type);
        out_ += '>';
        Cr();
        break;
      case NodeType::kTable:
        if (table_body_open_) {
          Cr();
          out_ += "</tbody>\n";
        }
        table_body_open_ = false;
        Cr();
        out_ += "</table>\n";
        break;
      case NodeType::kTableRow:
        Cr();
        out_ += "</tr>\n";
        if (n.flags & markdown::kHeader) {
          out_ += "</thead>\n";
        }
        break;
      case NodeType::kTableCell:
        out_ += (n.flags & markdown::kHeader) ? "</th>\n" : "</td>\n";
        break;
      default:
        break;
    }
  }

 private:
  void Cr() {
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
  }

  // The text of an image's description, for its alt attribute.
  std::string PlainText(std::int32_t image) {
    struct Collect {
      const markdown::Tree& tree;
      std::string text;
      const Document& doc;
      bool Enter(std::int32_t node) {
        const Node& n = tree[node];
        switch (n.type) {
          case NodeType::kText:
          case NodeType::kCode:
          case NodeType::kHtmlInline:
            text += n.Text();
            break;
          case NodeType::kSoftBreak:
          case NodeType::kLineBreak:
            text += ' ';
            break;
          case NodeType::kFraction:
            text += "<sup>";
            AppendEscaped(n.Text(), text);
            text += "</sup>&frasl;<sub>";
            AppendEscaped(doc.strings[static_cast<std::size_t>(n.extra)], text);
            text += "</sub>";
            break;
          default:
            break;
        }
        return true;
      }
      void Exit(std::int32_t) {}
    } collect{tree_, {}, doc_};
    Walk(tree_, image, collect);
    return std::move(collect.text);
  }

  const Document& doc_;
  const markdown::Tree& tree_;
  std::string out_;
  std::string href_;
  bool table_body_open_ = false;
};

}  // namespace

// Node indices and text sizes are 32 bits wide: a source this large is given back as it is.
constexpr std::size_t kMaxSource = std::size_t{1} << 30;

std::string markdownText(std::string_view source, bool through_html, bool* direct) {
  if (direct != nullptr) *direct = false;
  if (source.empty()) return {};
  if (source.size() >= kMaxSource) return std::string(source);
  Document doc;
  markdown::Parser parser(doc);
  parser.ParseBlocks(source);
  // Each top-level block gets its inlines, its extras and its text while its nodes are fresh. A
  // block is written once the next one is done, since a definition list can take in the block
  // before it.
  Extras extras(doc);
  TextEmitter text(doc, source.size());
  bool emit = !through_html;
  const markdown::Tree& tree = doc.tree;
  std::int32_t unwritten = tree[doc.root].first;
  for (std::int32_t block = unwritten; block >= 0;) {
    std::int32_t next = tree[block].next;
    parser.ParseInlines(block);
    extras.Run(block);
    std::int32_t last = next >= 0 ? tree[next].prev : tree[doc.root].last;
    if (unwritten >= 0 && tree[unwritten].parent != doc.root) unwritten = last;
    for (; emit && unwritten >= 0 && unwritten != last; unwritten = tree[unwritten].next) {
      Walk(tree, unwritten, text);
      emit = !text.Failed();
    }
    block = next;
  }
  for (; emit && unwritten >= 0; unwritten = tree[unwritten].next) {
    Walk(tree, unwritten, text);
    emit = !text.Failed();
  }
  if (emit) {
    if (direct != nullptr) *direct = true;
    return text.Take();
  }
  HtmlEmitter html(doc, source.size());
  Walk(doc.tree, doc.root, html);
  return HTML(html.Take());
}

std::string Markdown(std::string_view source) { return markdownText(source, false, nullptr); }

}  // namespace licensedb::internal::processors
