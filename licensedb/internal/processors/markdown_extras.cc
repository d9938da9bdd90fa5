// The extras pass over the Markdown tree: typographic punctuation, bare links, heading
// identifiers dropped and definition lists, block by block.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/internal/processors/markdown_extras_internal.h"
#include "licensedb/internal/processors/markdown_internal.h"
#include "licensedb/internal/processors/markdown_parser.h"
#include "licensedb/internal/processors/markdown_tree.h"

namespace licensedb::internal::processors::markdown::extras {
namespace {

// Characters at which typographic replacements can begin.
bool isSmartStart(char c) {
  static constexpr std::array<bool, 256> kStarts = [] {
    std::array<bool, 256> starts{};
    for (unsigned char x : std::string_view("-.('\"0123456789")) starts[x] = true;
    return starts;
  }();
  return kStarts[static_cast<unsigned char>(c)];
}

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
    } else if (isDigit(c) && !isWordByte(before(i)) && before(i) != '/') {
      // A fraction: digits, "/", digits, standing alone (no dates, versions or paths).
      std::size_t j = i;
      while (j < to && isDigit(context[j])) ++j;
      std::size_t k = j + 1;
      while (k < to && isDigit(context[k])) ++k;
      if (j < to && context[j] == '/' && k > j + 1 && !isWordByte(at(k)) && at(k) != '/') {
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
      if (isWordByte(before(i)) && isWordByte(at(i + 1))) {
        out += "\u2019";  // an apostrophe
      } else if (opensQuote(before(i)) && at(i + 1) != '\0' && !isSpace(at(i + 1))) {
        out += "\u2018";
      } else {
        out += "\u2019";
      }
      ++i;
    } else if (c == '"') {
      bool open = opensQuote(before(i)) && at(i + 1) != '\0' && !isSpace(at(i + 1));
      out += open ? "\u201C" : "\u201D";
      ++i;
    } else {
      std::size_t j = i + 1;
      while (j < to && !isSmartStart(context[j])) ++j;
      out.append(context.substr(i, j - i));
      i = j;
    }
  }
  return pieces;
}

}  // namespace

std::vector<SmartPiece> rewriteText(std::string_view context, std::size_t from, std::size_t to,
                                    bool linkable) {
  std::string_view runText = context.substr(from, to - from);
  bool mayLink = linkable && (runText.find("://") != std::string_view::npos ||
                              runText.find("www.") != std::string_view::npos ||
                              runText.find('@') != std::string_view::npos);
  if (!mayLink && !mayChange(runText)) return {};
  std::vector<SmartPiece> pieces;
  std::size_t at = from;
  auto append = [&](std::vector<SmartPiece> more) {
    if (!pieces.empty()) {  // the first piece continues the piece after the previous link
      pieces.back().text += more.front().text;
      pieces.back().TakeAfter(more.front());
      more.erase(more.begin());
    }
    std::move(more.begin(), more.end(), std::back_inserter(pieces));
  };
  if (mayLink) {
    for (Autolink& link : findAutolinks(context, from, to)) {
      append(smartPunctuation(context, at, link.from));
      SmartPiece& last = pieces.back();
      last.after = SmartPiece::After::kLink;
      last.first = std::move(link.href);
      last.second = context.substr(link.from, link.to - link.from);
      pieces.emplace_back();
      at = link.to;
    }
  }
  append(smartPunctuation(context, at, to));
  return pieces;
}

}  // namespace licensedb::internal::processors::markdown::extras

namespace licensedb::internal::processors::markdown {

using namespace extras;  // NOLINT(google-build-using-namespace)

namespace {

// Whether typographic punctuation or, when `linkable`, a bare link could change `t`: mayChange
// and the search for "://", "www." and "@" in one pass.
bool needsRewrite(std::string_view t, bool linkable) {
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

}  // namespace

// The extras pass. Typographic punctuation and bare links work over the text of one block at a
// time, read as one context so that quotes next to emphasis or a line break see their
// neighbours; code, autolinks and raw HTML keep their characters.
class Extras::Impl {
 public:
  explicit Impl(Document& doc) : doc_(doc), tree_(doc.tree) {}

  // The extras of one top-level block, whose previous sibling a definition list can take in.
  void Run(std::int32_t block) {
    walk(tree_, block, *this);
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
    if (markdown::isBlock(type)) {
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
          if (needsRewrite(std::string_view(context_).substr(from), links_ == 0)) {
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
    std::vector<SmartPiece> pieces = rewriteText(context_, run.from, run.to, run.linkable);
    if (pieces.empty()) return;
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
    bool lineStart = true;
    for (std::int32_t c = tree_[paragraph].first; c >= 0 && !candidate; c = tree_[c].next) {
      candidate = lineStart && StartsDefinition(c, false);
      lineStart = tree_[c].type == NodeType::kSoftBreak;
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
    auto lineStartsDefinition = [&](std::size_t k) {
      return lines_[k] >= 0 && StartsDefinition(lines_[k], false);
    };
    // Moves the nodes of line k into `to`.
    auto moveLine = [&](std::size_t k, std::int32_t to) {
      for (std::int32_t c = lines_[k]; c >= 0 && tree_[c].type != NodeType::kSoftBreak;) {
        std::int32_t next = tree_[c].next;
        tree_.Unlink(c);
        tree_.Append(to, c);
        c = next;
      }
    };

    if (lineStartsDefinition(0)) {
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
    while (first < lines_.size() && !lineStartsDefinition(first)) ++first;
    if (first == lines_.size()) return;

    std::int32_t list = NewBlock(NodeType::kDefinitionList);
    tree_.InsertBefore(paragraph, list);
    std::int32_t current = -1;
    for (std::size_t k = 0; k < lines_.size(); ++k) {
      bool definition = k >= first && lineStartsDefinition(k);
      if (k < first || definition) {
        current = NewBlock(k < first ? NodeType::kTerm : NodeType::kDefinition);
        tree_.Append(list, current);
        if (definition) StartsDefinition(lines_[k], true);
      } else {
        tree_.Append(current, tree_.Add(NodeType::kSoftBreak));
      }
      moveLine(k, current);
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

Extras::Extras(Document& doc) : impl_(std::make_unique<Impl>(doc)) {}
Extras::~Extras() = default;

void Extras::Run(std::int32_t block) { impl_->Run(block); }

}  // namespace licensedb::internal::processors::markdown
