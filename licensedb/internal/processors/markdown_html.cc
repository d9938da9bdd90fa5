// The Markdown tree as an HTML fragment, for documents whose text cannot be written straight from
// the tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "licensedb/internal/processors/markdown_extras_internal.h"
#include "licensedb/internal/processors/markdown_internal.h"
#include "licensedb/internal/processors/markdown_parser.h"
#include "licensedb/internal/processors/markdown_tree.h"

namespace licensedb::internal::processors::markdown {

using namespace extras;  // NOLINT(google-build-using-namespace)

namespace {

// The tree as an HTML fragment, for documents whose raw HTML reaches beyond its own bounds (an
// unclosed comment or script takes in what follows, as a browser would read it).
class HtmlEmitter {
 public:
  // The extra quarter leaves room for tags and escapes, so an expected 4000 bytes reserves 5000.
  // It only saves reallocations: output that outgrows it is still complete.
  explicit HtmlEmitter(const Document& doc, std::size_t expectedSize) : doc_(doc), tree_(doc.tree) {
    out_.reserve(expectedSize + expectedSize / 4);
  }

  // Moves the buffer out, so call it once, after the walk has ended.
  std::string Take() { return std::move(out_); }

  // Writes what comes before a node's children and returns whether the walk should go into them.
  // Types that return false are written whole here, closing tag included, and have no case in
  // Exit; a new container type needs a case in both.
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
          // HTML numbers a list from 1 by default, so only another start is spelled out: a list
          // starting at 3 gives <ol start="3">.
          out_ += "<ol>\n";
        } else {
          out_ += "<ol start=\"" + std::to_string(n.extra) + "\">\n";
        }
        return true;
      case NodeType::kItem:
        Cr();
        // No newline follows, so the text of a tight item stays on the tag's line; a block child
        // begins with Cr() and moves to the next line.
        out_ += "<li>";
        return true;
      case NodeType::kHeading:
        Cr();
        out_ += '<';
        out_ += headingName(n);
        out_ += '>';
        return true;
      case NodeType::kCodeBlock: {
        Cr();
        // A negative index means the block has no info string.
        std::string_view info =
            n.extra >= 0 ? doc_.strings[static_cast<std::size_t>(n.extra)] : std::string_view();
        // Only the first word names the language: "cpp numbered" gives "cpp". Without a blank,
        // find_first_of returns npos and substr keeps the whole string.
        info = info.substr(0, info.find_first_of(" \t"));
        if (info.empty()) {
          out_ += "<pre><code>";
        } else {
          out_ += "<pre><code class=\"language-";
          appendEscaped(info, out_);
          out_ += "\">";
        }
        appendEscaped(n.Text(), out_);
        out_ += "</code></pre>\n";
        return false;
      }
      case NodeType::kThematicBreak:
        Cr();
        out_ += "<hr />\n";
        return false;
      case NodeType::kParagraph:
        // The paragraphs of a tight list go without <p>. Exit repeats this test and must get the
        // same answer, or the tags would not pair up.
        if (isTightParagraph(tree_, node)) return true;
        Cr();
        out_ += "<p>";
        return true;
      case NodeType::kText:
        appendEscaped(n.Text(), out_);
        return false;
      case NodeType::kSoftBreak:
        out_ += '\n';
        return false;
      case NodeType::kLineBreak:
        out_ += "<br />\n";
        return false;
      case NodeType::kCode:
        out_ += "<code>";
        appendEscaped(n.Text(), out_);
        out_ += "</code>";
        return false;
      case NodeType::kEmph:
      case NodeType::kStrong:
      case NodeType::kStrike:
        out_ += '<';
        out_ += inlineElement(n.type);
        out_ += '>';
        return true;
      case NodeType::kLink: {
        const markdown::LinkData& link = doc_.links[static_cast<std::size_t>(n.extra)];
        out_ += "<a href=\"";
        // appendHref and appendEscaped both append, so the buffer has to be emptied for each link.
        // Percent-encoding comes first, then HTML escaping: "a b&c" becomes "a%20b&c" and then
        // "a%20b&amp;c".
        href_.clear();
        appendHref(link.url, href_);
        appendEscaped(href_, out_);
        out_ += '"';
        if (!link.title.empty()) {
          out_ += " title=\"";
          appendEscaped(link.title, out_);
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
        appendEscaped(href_, out_);
        out_ += "\" alt=\"";
        // The description may hold nested inlines, but an attribute takes only text, so PlainText
        // flattens the subtree. Returning false below keeps the same children from being written
        // again after the tag.
        appendEscaped(PlainText(node), out_);
        out_ += '"';
        if (!link.title.empty()) {
          out_ += " title=\"";
          appendEscaped(link.title, out_);
          out_ += '"';
        }
        out_ += " />";
        return false;
      }
      case NodeType::kHtmlInline:
        // Raw HTML is copied unescaped; escaping would show the tags as text.
        out_ += n.Text();
        return false;
      case NodeType::kHtmlBlock:
        Cr();
        out_ += n.Text();
        Cr();
        return false;
      case NodeType::kFraction:
        // The node's text is the numerator and extra indexes the denominator in doc_.strings, so
        // 1/2 gives <sup>1</sup>&frasl;<sub>2</sub>.
        out_ += "<sup>";
        appendEscaped(n.Text(), out_);
        out_ += "</sup>&frasl;<sub>";
        appendEscaped(doc_.strings[static_cast<std::size_t>(n.extra)], out_);
        out_ += "</sub>";
        return false;
      case NodeType::kBareLink:
        out_ += "<a href=\"";
        // Unlike the target of a kLink, this one is only HTML-escaped, not percent-encoded.
        appendEscaped(doc_.links[static_cast<std::size_t>(n.extra)].url, out_);
        out_ += "\">";
        appendEscaped(n.Text(), out_);
        out_ += "</a>";
        return false;
      case NodeType::kDefinitionList:
      case NodeType::kTerm:
      case NodeType::kDefinition:
        Cr();
        out_ += '<';
        out_ += definitionElement(n.type);
        out_ += '>';
        Cr();
        return true;
      case NodeType::kTable:
        Cr();
        out_ += "<table>\n";
        tableBodyOpen_ = false;
        return true;
      case NodeType::kTableRow:
        Cr();
        if (n.flags & markdown::kHeader) {
          out_ += "<thead>\n";
        } else if (!tableBodyOpen_) {
          // The first row without the header flag opens the body, and later ones find it open. A
          // table with only a header row therefore gets no <tbody>.
          out_ += "<tbody>\n";
          tableBodyOpen_ = true;
        }
        out_ += "<tr>\n";
        return true;
      case NodeType::kTableCell: {
        static constexpr std::string_view kAlign[] = {"", " align=\"left\"", " align=\"center\"",
                                                      " align=\"right\""};
        Cr();
        out_ += (n.flags & markdown::kHeader) ? "<th" : "<td";
        // The mask keeps the index within the four entries; level 2, for example, selects center.
        out_ += kAlign[n.level & 3];
        out_ += '>';
        return true;
      }
    }
    return true;
  }

  // Writes the closing tags of the types that Enter lets the walk descend into. Each condition
  // tested there is tested again here on the same unchanged node.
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
        out_ += headingName(n);
        out_ += ">\n";
        break;
      case NodeType::kParagraph:
        if (isTightParagraph(tree_, node)) break;
        out_ += "</p>\n";
        break;
      case NodeType::kEmph:
      case NodeType::kStrong:
      case NodeType::kStrike:
        out_ += "</";
        out_ += inlineElement(n.type);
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
        out_ += definitionElement(n.type);
        out_ += '>';
        Cr();
        break;
      case NodeType::kTable:
        // No row knows that it is the last, so the body is closed with the table.
        if (tableBodyOpen_) {
          Cr();
          out_ += "</tbody>\n";
        }
        tableBodyOpen_ = false;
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
  // Starts a new line unless the output is empty or already at one, so repeated calls add no blank
  // lines and the fragment never begins with one.
  void Cr() {
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
  }

  // The text of an image's description, for its alt attribute.
  std::string PlainText(std::int32_t image) {
    // A second visitor for the same walk. It is an aggregate, so the initializer below depends on
    // the order of the fields.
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
            // A space keeps the words on either side of the break apart.
            text += ' ';
            break;
          case NodeType::kFraction:
            text += "<sup>";
            appendEscaped(n.Text(), text);
            text += "</sup>&frasl;<sub>";
            appendEscaped(doc.strings[static_cast<std::size_t>(n.extra)], text);
            text += "</sub>";
            break;
          // The image itself, emphasis and links add nothing of their own, but their children are
          // still visited: "a *b*" yields "a b".
          default:
            break;
        }
        return true;
      }
      void Exit(std::int32_t) {}
    } collect{tree_, {}, doc_};
    walk(tree_, image, collect);
    // The explicit move is needed because a member of a local object is not moved implicitly on
    // return.
    return std::move(collect.text);
  }

  const Document& doc_;
  const markdown::Tree& tree_;
  std::string out_;
  // Scratch space for percent-encoded targets, kept as a member so that its capacity is reused
  // from link to link.
  std::string href_;
  // Whether a <tbody> of the current table awaits its closing tag; reset when a table starts and
  // when it ends.
  bool tableBodyOpen_ = false;
};

}  // namespace

// Renders everything below doc.root in one walk. The emitter holds only references to the
// document, while the returned string is independent of it.
std::string renderHtml(const Document& doc, std::size_t expectedSize) {
  HtmlEmitter html(doc, expectedSize);
  walk(doc.tree, doc.root, html);
  return html.Take();
}

}  // namespace licensedb::internal::processors::markdown
