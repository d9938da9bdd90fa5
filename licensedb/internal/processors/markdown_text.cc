// The text of the Markdown tree, written straight through the per-token writer that HTML() uses,
// as the tokens of the tree's HTML rendering would reach it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/internal/processors/html2text_internal.h"
#include "licensedb/internal/processors/html_tokenizer.h"
#include "licensedb/internal/processors/markdown_extras_internal.h"
#include "licensedb/internal/processors/markdown_internal.h"
#include "licensedb/internal/processors/markdown_parser.h"
#include "licensedb/internal/processors/markdown_tree.h"

namespace licensedb::internal::processors::markdown {

using namespace extras;  // NOLINT(google-build-using-namespace)

// The walk behind TextEmitter: a visitor of the tree that writes as it enters and leaves nodes,
// and marks the text unusable where raw HTML could change how the HTML after it is tokenized.
class TextEmitter::Impl {
 public:
  Impl(const Document& doc, std::size_t expectedSize)
      : doc_(doc), tree_(doc.tree), writer_(expectedSize) {}

  bool Write(std::int32_t block) {
    walk(tree_, block, *this);
    return !failed_;
  }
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
        Tag(kStart, headingName(n));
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
        if (isTightParagraph(tree_, node)) return true;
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
        Tag(kStart, inlineElement(n.type));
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
        Tag(kStart, definitionElement(n.type));
        Cr();
        return true;
      case NodeType::kTable:
        Cr();
        Tag(kStart, "table");
        Cr();
        tableBodyOpen_ = false;
        return true;
      case NodeType::kTableRow:
        Cr();
        if (n.flags & markdown::kHeader) {
          Tag(kStart, "thead");
          Cr();
        } else if (!tableBodyOpen_) {
          Tag(kStart, "tbody");
          Cr();
          tableBodyOpen_ = true;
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
        Tag(kEnd, headingName(n));
        Raw("\n");
        break;
      case NodeType::kParagraph:
        if (isTightParagraph(tree_, node)) break;
        Tag(kEnd, "p");
        Raw("\n");
        break;
      case NodeType::kEmph:
      case NodeType::kStrong:
      case NodeType::kStrike:
        Tag(kEnd, inlineElement(n.type));
        break;
      case NodeType::kLink:
        Tag(kEnd, "a");
        break;
      case NodeType::kDefinitionList:
      case NodeType::kTerm:
      case NodeType::kDefinition:
        Cr();
        Tag(kEnd, definitionElement(n.type));
        Cr();
        break;
      case NodeType::kTable:
        if (tableBodyOpen_) {
          Cr();
          Tag(kEnd, "tbody");
          Cr();
        }
        tableBodyOpen_ = false;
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
      // The marker ends the input; one before it is the source's own, a tag like any other.
      if (type == TokenType::kStartTag && tokenizer.TagName() == kMarkerName &&
          tokenizer.Attributes().empty() && tokenizer.AtEnd()) {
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
  bool tableBodyOpen_ = false;
  bool failed_ = false;
};

TextEmitter::TextEmitter(const Document& doc, std::size_t expectedSize)
    : impl_(std::make_unique<Impl>(doc, expectedSize)) {}
TextEmitter::~TextEmitter() = default;

bool TextEmitter::Write(std::int32_t block) { return impl_->Write(block); }

std::string TextEmitter::Take() { return impl_->Take(); }

}  // namespace licensedb::internal::processors::markdown
