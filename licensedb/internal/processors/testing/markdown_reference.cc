// The cmark-gfm rendering that the own parser replaced, kept for the tests: cmark-gfm parses the
// source into a tree, a pass over the tree adds what cmark lacks (definition lists, heading
// identifiers, typographic punctuation, bare links), and the text is written from the tree.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "licensedb/internal/processors/html2text.h"
#include "licensedb/internal/processors/html2text_internal.h"
#include "licensedb/internal/processors/html_tokenizer.h"
#include "licensedb/internal/processors/markdown_extras_internal.h"
#include "licensedb/internal/processors/testing/markdown_reference.h"

namespace licensedb::internal::processors::testing {
namespace {

using namespace markdown::extras;  // NOLINT(google-build-using-namespace)

// Noncharacters that stand in for source characters that must not act as markup while cmark
// parses; the tree pass turns them back into the characters.
constexpr std::string_view kStarStandIn = "\xEF\xB7\x90";  // U+FDD0 for "*"
constexpr std::string_view kLessStandIn = "\xEF\xB7\x91";  // U+FDD1 for "<"
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Raw HTML constructs whose closer cmark looks for afresh from every opener, to the end of the
// paragraph: many openers without a closer take quadratic time.
struct HtmlConstruct {
  std::string_view open;
  std::string_view close;
  bool letterAfterOpen;  // a declaration is "<!" and a letter
};
constexpr HtmlConstruct kScannedConstructs[] = {
    {"<?", "?>", false},
    {"<![CDATA[", "]]>", false},
    {"<!", ">", true},
};

// Marks the "<" of openers that cannot start raw HTML for cmark's inline scan cheaply: every
// opener inside the span of an earlier one up to its closer, and every opener with no closer
// before the end of its stretch of non-blank lines (paragraphs never cross a blank line). The
// openers left each scan a disjoint stretch, so the whole parse stays linear.
void markHopelessOpeners(std::string_view src, std::size_t from, std::size_t to,
                         std::vector<std::size_t>& less) {
  std::string_view segment = src.substr(from, to - from);
  for (const HtmlConstruct& c : kScannedConstructs) {
    std::size_t coveredUntil = 0;
    bool closerLeft = true;
    for (std::size_t p = segment.find(c.open); p != std::string_view::npos;
         p = segment.find(c.open, p + 1)) {
      std::size_t body = p + c.open.size();
      if (c.letterAfterOpen) {
        char next = body < segment.size() ? segment[body] : '\0';
        if (!((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'))) continue;
      }
      if (p < coveredUntil || !closerLeft) {
        less.push_back(from + p);
        continue;
      }
      std::size_t close = segment.find(c.close, body);
      if (close == std::string_view::npos) {
        closerLeft = false;
        less.push_back(from + p);
        continue;
      }
      coveredUntil = close + c.close.size();
    }
  }
}

// The source with intraword "*" runs and hopeless raw HTML openers replaced by stand-ins, and
// the input's own stand-in characters by U+FFFD; empty when nothing needs replacing.
struct PreparedSource {
  std::string text;
  bool changed = false;
  bool standIns = false;  // the text holds stand-ins to turn back
};

PreparedSource prepareMarkdownSource(std::string_view src) {
  const std::size_t n = src.size();
  std::vector<std::size_t> star, less;

  // "*" runs with a word character on both sides are no emphasis delimiters.
  for (std::size_t i = src.find('*'); i != std::string_view::npos; i = src.find('*', i)) {
    std::size_t j = i;
    while (j < n && src[j] == '*') ++j;
    if (i > 0 && isWordByte(src[i - 1]) && j < n && isWordByte(src[j])) {
      for (std::size_t k = i; k < j; ++k) star.push_back(k);
    }
    i = j;
  }

  // Stretches of non-blank lines.
  if (src.find('<') != std::string_view::npos) {
    std::size_t segmentStart = 0;
    for (std::size_t line = 0; line < n;) {
      std::size_t end = src.find('\n', line);
      if (end == std::string_view::npos) end = n;
      bool blank = src.find_first_not_of(" \t\r", line) >= end;
      if (blank) {
        if (segmentStart < line) markHopelessOpeners(src, segmentStart, line, less);
        segmentStart = end + 1;
      }
      line = end + 1;
    }
    if (segmentStart < n) markHopelessOpeners(src, segmentStart, n, less);
    std::sort(less.begin(), less.end());
    less.erase(std::unique(less.begin(), less.end()), less.end());
  }

  bool ownStandIns = src.find("\xEF\xB7") != std::string_view::npos;
  PreparedSource prepared;
  prepared.standIns = !star.empty() || !less.empty();
  prepared.changed = prepared.standIns || ownStandIns;
  if (!prepared.changed) return prepared;

  std::string& out = prepared.text;
  out.reserve(n + 2 * (star.size() + less.size()));
  auto nextStar = star.begin();
  auto nextLess = less.begin();
  for (std::size_t i = 0; i < n; ++i) {
    if (nextStar != star.end() && *nextStar == i) {
      out += kStarStandIn;
      ++nextStar;
    } else if (nextLess != less.end() && *nextLess == i) {
      out += kLessStandIn;
      ++nextLess;
    } else if (src[i] == '\xEF' && i + 2 < n && src[i + 1] == '\xB7' &&
               (src[i + 2] == '\x90' || src[i + 2] == '\x91')) {
      out += kReplacement;  // the input's own noncharacters must not turn into markup
      i += 2;
    } else {
      out += src[i];
    }
  }
  return prepared;
}

std::string restoreStandIns(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\xEF' && i + 2 < s.size() && s[i + 1] == '\xB7') {
      if (s[i + 2] == '\x90') {
        out += '*';
        i += 2;
        continue;
      }
      if (s[i + 2] == '\x91') {
        out += '<';
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool hasStandIn(const char* s) { return s != nullptr && std::strstr(s, "\xEF\xB7") != nullptr; }

void restoreNode(cmark_node* node) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_CODE:
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_HTML_INLINE:
      if (const char* lit = cmark_node_get_literal(node); hasStandIn(lit)) {
        cmark_node_set_literal(node, restoreStandIns(lit).c_str());
      }
      if (cmark_node_get_type(node) == CMARK_NODE_CODE_BLOCK) {
        if (const char* info = cmark_node_get_fence_info(node); hasStandIn(info)) {
          cmark_node_set_fence_info(node, restoreStandIns(info).c_str());
        }
      }
      break;
    case CMARK_NODE_LINK:
    case CMARK_NODE_IMAGE:
      if (const char* url = cmark_node_get_url(node); hasStandIn(url)) {
        cmark_node_set_url(node, restoreStandIns(url).c_str());
      }
      if (const char* title = cmark_node_get_title(node); hasStandIn(title)) {
        cmark_node_set_title(node, restoreStandIns(title).c_str());
      }
      break;
    default:
      break;
  }
}

// The HTML of a piece's fraction or bare link, as the tree pass inserts it after the piece.
std::string pieceHtml(const SmartPiece& piece) {
  std::string html;
  if (piece.after == SmartPiece::After::kFraction) {
    html = "<sup>" + piece.first + "</sup>&frasl;<sub>" + piece.second + "</sub>";
  } else {
    html += "<a href=\"";
    appendEscaped(piece.first, html);
    html += "\">";
    appendEscaped(piece.second, html);
    html += "</a>";
  }
  return html;
}

constexpr int kParseOptions = CMARK_OPT_UNSAFE | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE;
constexpr int kRenderOptions = CMARK_OPT_UNSAFE;

// cmark-gfm registers its extensions in a process-wide table, and while it parses inline content
// it adds the extensions' characters to a process-wide table and takes them out again: parses
// that overlap would see each other's changes, so they take turns.
std::mutex& parseLock() {
  static std::mutex lock;
  return lock;
}

void registerExtensions() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};

bool isOurList(cmark_node* node) {
  if (node == nullptr || cmark_node_get_type(node) != CMARK_NODE_CUSTOM_BLOCK) return false;
  const char* enter = cmark_node_get_on_enter(node);
  return enter != nullptr && std::strcmp(enter, "<dl>") == 0;
}

cmark_node* customBlock(const char* enter, const char* exit) {
  cmark_node* node = cmark_node_new(CMARK_NODE_CUSTOM_BLOCK);
  cmark_node_set_on_enter(node, enter);
  cmark_node_set_on_exit(node, exit);
  return node;
}

// Whether the inline `node` starts a definition, ": " and text; strips the marker if `strip`.
bool startsDefinition(cmark_node* node, bool strip) {
  if (node == nullptr || cmark_node_get_type(node) != CMARK_NODE_TEXT) return false;
  const char* lit = cmark_node_get_literal(node);
  if (lit == nullptr || lit[0] != ':' || lit[1] != ' ') return false;
  if (strip) {
    std::string rest(lit + 2);
    cmark_node_set_literal(node, rest.c_str());
  }
  return true;
}

// Moving inline nodes out of a paragraph leaves it in `emptied`, unlinked: the moved nodes' text
// can still point into the paragraph's buffer, so it must outlive the rendering.
//
// A paragraph of term lines followed by lines starting with ": " becomes a definition list:
// each line before the first definition is a term, each ": " line starts a definition and the
// lines after it continue it. A paragraph that starts with ": " right after a paragraph (or a
// list made here) defines that paragraph's lines, as a definition of its own.
void makeDefinitionList(cmark_node* paragraph, std::vector<cmark_node*>& emptied) {
  bool candidate = false;
  bool lineStart = true;
  for (cmark_node* c = cmark_node_first_child(paragraph); c && !candidate; c = cmark_node_next(c)) {
    candidate = lineStart && startsDefinition(c, false);
    lineStart = cmark_node_get_type(c) == CMARK_NODE_SOFTBREAK;
  }
  if (!candidate) return;

  std::vector<std::vector<cmark_node*>> lines(1);
  for (cmark_node* c = cmark_node_first_child(paragraph); c; c = cmark_node_next(c)) {
    if (cmark_node_get_type(c) == CMARK_NODE_SOFTBREAK) {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  auto lineStartsDefinition = [&](std::size_t k) {
    return !lines[k].empty() && startsDefinition(lines[k].front(), false);
  };

  if (lineStartsDefinition(0)) {
    cmark_node* previous = cmark_node_previous(paragraph);
    cmark_node* list = nullptr;
    if (isOurList(previous)) {
      list = previous;
    } else if (previous != nullptr && cmark_node_get_type(previous) == CMARK_NODE_PARAGRAPH) {
      list = customBlock("<dl>", "</dl>");
      cmark_node_insert_before(previous, list);
      cmark_node* term = customBlock("<dt>", "</dt>");
      cmark_node_append_child(list, term);
      while (cmark_node* c = cmark_node_first_child(previous)) {
        cmark_node_unlink(c);
        if (cmark_node_get_type(c) == CMARK_NODE_SOFTBREAK) {
          cmark_node_free(c);
          term = customBlock("<dt>", "</dt>");
          cmark_node_append_child(list, term);
        } else {
          cmark_node_append_child(term, c);
        }
      }
      cmark_node_unlink(previous);
      emptied.push_back(previous);
    } else {
      return;
    }
    for (const auto& line : lines) {
      if (!line.empty()) startsDefinition(line.front(), true);
    }
    cmark_node* definition = customBlock("<dd>", "</dd>");
    cmark_node_append_child(list, definition);
    cmark_node_unlink(paragraph);
    cmark_node_append_child(definition, paragraph);
    return;
  }

  std::size_t first = 1;
  while (first < lines.size() && !lineStartsDefinition(first)) ++first;
  if (first == lines.size()) return;

  cmark_node* list = customBlock("<dl>", "</dl>");
  cmark_node_insert_before(paragraph, list);
  cmark_node* current = nullptr;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    bool definition = k >= first && lineStartsDefinition(k);
    if (k < first || definition) {
      current = customBlock(k < first ? "<dt>" : "<dd>", k < first ? "</dt>" : "</dd>");
      cmark_node_append_child(list, current);
      if (definition) startsDefinition(lines[k].front(), true);
    } else {
      cmark_node_append_child(current, cmark_node_new(CMARK_NODE_SOFTBREAK));
    }
    for (cmark_node* c : lines[k]) {
      cmark_node_unlink(c);
      cmark_node_append_child(current, c);
    }
  }
  cmark_node_unlink(paragraph);
  emptied.push_back(paragraph);
}

bool insideLink(cmark_node* node) {
  for (cmark_node* p = cmark_node_parent(node); p; p = cmark_node_parent(p)) {
    cmark_node_type type = cmark_node_get_type(p);
    if (type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE) return true;
    if ((type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK) return false;
  }
  return false;
}

// Whether a text node is the visible form of its link's target (an autolink), whose text must
// stay as it is so that HTML() writes the target once.
bool isLinkTargetText(cmark_node* text) {
  cmark_node* parent = cmark_node_parent(text);
  if (parent == nullptr || cmark_node_get_type(parent) != CMARK_NODE_LINK) return false;
  std::string_view url = cmark_node_get_url(parent) ? cmark_node_get_url(parent) : "";
  std::string_view lit = cmark_node_get_literal(text) ? cmark_node_get_literal(text) : "";
  return !lit.empty() && url.ends_with(lit);
}

// Walks the whole tree once: gives every node to `visit` on entry, joins adjacent text nodes,
// then applies typographic punctuation over the text of one block at a time.
template <class Visit>
void applySmartPunctuation(cmark_node* document, Visit visit) {
  struct Run {
    cmark_node* node;
    std::size_t from, to;
    bool linkable;  // not inside a link or image
  };
  std::string context;
  std::vector<Run> runs;
  auto flush = [&] {
    for (const Run& run : runs) {
      std::vector<SmartPiece> pieces = rewriteText(context, run.from, run.to, run.linkable);
      if (pieces.empty()) continue;
      cmark_node_set_literal(run.node, pieces[0].text.c_str());
      cmark_node* after = run.node;
      for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
        cmark_node* html = cmark_node_new(CMARK_NODE_HTML_INLINE);
        cmark_node_set_literal(html, pieceHtml(pieces[k]).c_str());
        cmark_node_insert_after(after, html);
        cmark_node* text = cmark_node_new(CMARK_NODE_TEXT);
        cmark_node_set_literal(text, pieces[k + 1].text.c_str());
        cmark_node_insert_after(html, text);
        after = text;
      }
    }
    runs.clear();
    context.clear();
  };

  std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> it(cmark_iter_new(document),
                                                             &cmark_iter_free);
  for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(it.get());
    visit(node);
    cmark_node_type type = cmark_node_get_type(node);
    if ((type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK) {
      // Nodes are changed only between blocks, where the iterator holds no inline node.
      if (!runs.empty()) flush();
      context.clear();
      continue;
    }
    switch (type) {
      case CMARK_NODE_TEXT: {
        const char* lit = cmark_node_get_literal(node);
        std::size_t from = context.size();
        context += lit ? lit : "";
        // cmark splits text at every character that might start markup; adjacent pieces are
        // joined so that the steps after this one see whole words and lines. The iterator is
        // moved past each piece before the piece is freed.
        bool joined = false;
        for (cmark_node* next = cmark_node_next(node);
             next != nullptr && cmark_node_get_type(next) == CMARK_NODE_TEXT;
             next = cmark_node_next(node)) {
          cmark_iter_next(it.get());
          visit(next);
          const char* more = cmark_node_get_literal(next);
          context += more ? more : "";
          cmark_node_free(next);
          joined = true;
        }
        if (joined) {
          cmark_node_set_literal(node, context.c_str() + from);
        }
        if (!isLinkTargetText(node)) {
          runs.push_back({node, from, context.size(), !insideLink(node)});
        }
        break;
      }
      case CMARK_NODE_CODE:
        context += 'x';
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        context += '\n';
        break;
      default:
        break;
    }
  }
  flush();
}

// Gives HTML() the tokens of cmark's HTML rendering of a tree straight from the tree, without
// building the HTML and tokenizing it again. The text between tags is gathered as the tokenizer
// would see it, decoded, with the newlines cmark writes between blocks. Raw HTML from the source
// is tokenized where it stands, unless it could change how the HTML after it is tokenized.
class TreeText {
 public:
  // `sourceHtml`: the raw HTML nodes of the source, as against the tree pass's own fragments.
  TreeText(std::size_t expectedSize, const std::unordered_set<cmark_node*>& sourceHtml)
      : writer_(expectedSize), sourceHtml_(sourceHtml) {}

  // False when the tree holds a node it does not know; the text is then unusable.
  bool Render(cmark_node* document) {
    std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> it(cmark_iter_new(document),
                                                               &cmark_iter_free);
    for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
      cmark_node* node = cmark_iter_get_node(it.get());
      bool entering = ev == CMARK_EVENT_ENTER;
      if (!Node(node, entering)) return false;
      if (entering && cmark_node_get_type(node) == CMARK_NODE_IMAGE) {
        cmark_iter_reset(it.get(), node, CMARK_EVENT_EXIT);  // its text is only in an attribute
      }
    }
    Flush();
    return true;
  }

  std::string Take() { return writer_.Take(); }

 private:
  static constexpr TokenType kStart = TokenType::kStartTag;
  static constexpr TokenType kEnd = TokenType::kEndTag;
  static constexpr TokenType kEmpty = TokenType::kSelfClosingTag;

  bool Node(cmark_node* node, bool entering) {
    TokenType openOrClose = entering ? kStart : kEnd;
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_DOCUMENT:
        return true;
      case CMARK_NODE_BLOCK_QUOTE:
        Block(openOrClose, "blockquote");
        return true;
      case CMARK_NODE_LIST:
        Block(openOrClose, cmark_node_get_list_type(node) == CMARK_ORDERED_LIST ? "ol" : "ul");
        return true;
      case CMARK_NODE_ITEM:
        if (entering) {
          Cr();
          Tag(kStart, "li");
        } else {
          Tag(kEnd, "li");
          Raw("\n");
        }
        return true;
      case CMARK_NODE_HEADING: {
        static constexpr std::string_view kNames[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
        int level = cmark_node_get_heading_level(node);
        if (level < 1 || level > 6) return false;
        if (entering) Cr();
        Tag(openOrClose, kNames[level - 1]);
        if (!entering) Raw("\n");
        return true;
      }
      case CMARK_NODE_CODE_BLOCK:
        Cr();
        Tag(kStart, "pre");
        Tag(kStart, "code");
        Raw(Literal(node));
        Tag(kEnd, "code");
        Tag(kEnd, "pre");
        Raw("\n");
        return true;
      case CMARK_NODE_THEMATIC_BREAK:
        Cr();
        Tag(kEmpty, "hr");
        Raw("\n");
        return true;
      case CMARK_NODE_PARAGRAPH: {
        cmark_node* grandparent = cmark_node_parent(cmark_node_parent(node));
        bool tight = grandparent != nullptr &&
                     cmark_node_get_type(grandparent) == CMARK_NODE_LIST &&
                     cmark_node_get_list_tight(grandparent);
        if (tight) return true;
        if (entering) Cr();
        Tag(openOrClose, "p");
        if (!entering) Raw("\n");
        return true;
      }
      case CMARK_NODE_TEXT:
        Raw(Literal(node));
        return true;
      case CMARK_NODE_SOFTBREAK:
        Raw("\n");
        return true;
      case CMARK_NODE_LINEBREAK:
        Tag(kEmpty, "br");
        Raw("\n");
        return true;
      case CMARK_NODE_CODE:
        Tag(kStart, "code");
        Raw(Literal(node));
        Tag(kEnd, "code");
        return true;
      case CMARK_NODE_EMPH:
        Tag(openOrClose, "em");
        return true;
      case CMARK_NODE_STRONG:
        Tag(openOrClose, "strong");
        return true;
      case CMARK_NODE_LINK:
        if (entering) {
          href_.clear();
          const char* url = cmark_node_get_url(node);
          appendHref(url ? url : "", href_);
          Tag(kStart, "a", href_);
        } else {
          Tag(kEnd, "a");
        }
        return true;
      case CMARK_NODE_IMAGE:
        if (entering) Tag(kEmpty, "img");
        return true;
      case CMARK_NODE_HTML_INLINE:
        if (sourceHtml_.contains(node)) return RawHtml(Literal(node));
        // The tree pass's own fragments (fractions and links): whole elements, which tokenize
        // alone as they would in place.
        Fragment(Literal(node));
        return true;
      case CMARK_NODE_HTML_BLOCK:
        Cr();
        if (!RawHtml(Literal(node))) return false;
        Cr();
        return true;
      case CMARK_NODE_CUSTOM_BLOCK: {
        // The definition list elements of the tree pass.
        const char* html = entering ? cmark_node_get_on_enter(node) : cmark_node_get_on_exit(node);
        Cr();
        Fragment(html ? html : "");
        Cr();
        return true;
      }
      default:
        return ExtensionNode(node, entering);
    }
  }

  bool ExtensionNode(cmark_node* node, bool entering) {
    const char* type = cmark_node_get_type_string(node);
    if (type == nullptr) return false;
    std::string_view name(type);
    if (name == "strikethrough") {
      Tag(entering ? kStart : kEnd, "del");
    } else if (name == "table") {
      if (entering) {
        Cr();
        Tag(kStart, "table");
        Cr();
        tableBodyOpen_ = false;
      } else {
        if (tableBodyOpen_) {
          Cr();
          Tag(kEnd, "tbody");
          Cr();
        }
        tableBodyOpen_ = false;
        Cr();
        Tag(kEnd, "table");
        Cr();
      }
    } else if (name == "table_row" || name == "table_header") {
      bool header = cmark_gfm_extensions_get_table_row_is_header(node);
      if (entering) {
        Cr();
        if (header) {
          Tag(kStart, "thead");
          Cr();
        } else if (!tableBodyOpen_) {
          Tag(kStart, "tbody");
          Cr();
          tableBodyOpen_ = true;
        }
        Tag(kStart, "tr");
        Cr();
      } else {
        Cr();
        Tag(kEnd, "tr");
        if (header) {
          Cr();
          Tag(kEnd, "thead");
        }
        Cr();
      }
    } else if (name == "table_cell") {
      cmark_node* row = cmark_node_parent(node);
      bool header = row != nullptr && cmark_gfm_extensions_get_table_row_is_header(row);
      if (entering) {
        Cr();
        Tag(kStart, header ? "th" : "td");
      } else {
        Tag(kEnd, header ? "th" : "td");
        Cr();
      }
    } else {
      return false;
    }
    return true;
  }

  static std::string_view Literal(cmark_node* node) {
    const char* literal = cmark_node_get_literal(node);
    return literal ? literal : "";
  }

  // A newline unless the HTML so far is empty or ends in one, as cmark's renderer writes them.
  void Cr() {
    if (last_ != '\0' && last_ != '\n') Raw("\n");
  }

  // Characters between tags, as the tokenizer decodes them.
  void Raw(std::string_view text) {
    if (text.empty()) return;
    text_ += text;
    last_ = text.back();
  }

  void Tag(TokenType type, std::string_view name, std::optional<std::string_view> href = {}) {
    Flush();
    writer_.Tag(type, name, href);
    last_ = '>';
  }

  void Block(TokenType type, std::string_view name) {
    Cr();
    Tag(type, name);
    Raw("\n");
  }

  void Fragment(std::string_view html) {
    if (!SimpleFragment(html, false)) {
      TokenizedFragment(html);
    } else {
      SimpleFragment(html, true);
    }
    if (!html.empty()) last_ = html.back();
  }

  // The tree pass's fragments without a tokenizer: tags with no attributes or with one href in
  // double quotes, and text escaped with the references below. Checks whether `html` is such a
  // fragment, or, with `emit`, writes one.
  bool SimpleFragment(std::string_view html, bool emit) {
    scratch_.clear();
    for (std::size_t i = 0; i < html.size();) {
      if (html[i] == '<') {
        std::size_t close = html.find('>', i);
        if (close == std::string_view::npos) return false;
        std::string_view tag = html.substr(i + 1, close - i - 1);
        i = close + 1;
        if (tag.starts_with("a href=\"") && tag.size() >= 9 && tag.back() == '"') {
          if (emit) {
            Flush();
            href_.clear();
            unescape(tag.substr(8, tag.size() - 9), href_);
            writer_.Tag(kStart, "a", href_);
          } else if (!unescape(tag.substr(8, tag.size() - 9), scratch_) ||
                     tag.substr(8, tag.size() - 9).find('"') != std::string_view::npos) {
            return false;
          }
          continue;
        }
        bool end = tag.starts_with('/');
        std::string_view name = end ? tag.substr(1) : tag;
        if (name.empty() ||
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos) {
          return false;
        }
        if (emit) Tag(end ? kEnd : kStart, name);
      } else {
        std::size_t lt = std::min(html.find('<', i), html.size());
        if (emit) {
          unescape(html.substr(i, lt - i), text_);
        } else if (!unescape(html.substr(i, lt - i), scratch_)) {
          return false;
        }
        i = lt;
      }
    }
    return true;
  }

  // Appends `escaped` with its references decoded; false if it holds one not listed here.
  static bool unescape(std::string_view escaped, std::string& out) {
    static constexpr std::pair<std::string_view, std::string_view> kReferences[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&frasl;", "\u2044"}};
    for (std::size_t i = 0; i < escaped.size();) {
      std::size_t amp = std::min(escaped.find('&', i), escaped.size());
      out.append(escaped.substr(i, amp - i));
      if (amp == escaped.size()) break;
      bool known = false;
      for (const auto& [reference, text] : kReferences) {
        if (escaped.substr(amp).starts_with(reference)) {
          out += text;
          i = amp + reference.size();
          known = true;
          break;
        }
      }
      if (!known) return false;
    }
    return true;
  }

  // Raw HTML from the source, tokenized alone. That gives the tokens it gives in place only if
  // the tokenizer ends it where it began, between tokens in ordinary text: a tag name appended
  // after it must come out as a tag of its own, not inside a comment, an attribute, a tag or the
  // text of a script or textarea. Nor may its text end in a character reference that the text
  // after it could continue. False, having written part of it, when either is not so.
  bool RawHtml(std::string_view html) {
    constexpr std::string_view kMarker = "<x-end-of-fragment>";
    std::size_t tail = html.rfind('>');
    tail = tail == std::string_view::npos ? 0 : tail + 1;
    std::size_t amp = html.rfind('&');
    if (amp != std::string_view::npos && amp >= tail &&
        html.find_first_not_of("#0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
                               amp + 1) == std::string_view::npos) {
      return false;
    }
    std::string input;
    input.reserve(html.size() + kMarker.size());
    input.append(html).append(kMarker);
    Tokenizer tokenizer(input);
    bool ended = false;
    for (TokenType type = tokenizer.Next(); type != TokenType::kError; type = tokenizer.Next()) {
      // The marker ends the input; one before it is the source's own, a tag like any other.
      if (type == TokenType::kStartTag &&
          tokenizer.TagName() == kMarker.substr(1, kMarker.size() - 2) &&
          tokenizer.Attributes().empty() && tokenizer.AtEnd()) {
        ended = true;
        continue;
      }
      if (type == TokenType::kText) {
        text_ += tokenizer.Text();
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

  void TokenizedFragment(std::string_view html) {
    Tokenizer tokenizer(html);
    for (TokenType type = tokenizer.Next(); type != TokenType::kError; type = tokenizer.Next()) {
      if (type == TokenType::kText) {
        text_ += tokenizer.Text();
        continue;
      }
      Flush();
      std::optional<std::string_view> href;
      for (const Attribute& a : tokenizer.Attributes()) {
        if (a.key == "href") {
          href = a.value;
          break;
        }
      }
      writer_.Tag(type, tokenizer.TagName(), href);
    }
  }

  // Ends the text token: line ends normalised, as the tokenizer does for the whole input.
  void Flush() {
    if (text_.empty()) return;
    if (text_.find('\r') != std::string::npos) {
      std::string normalised;
      for (std::size_t i = 0; i < text_.size(); ++i) {
        if (text_[i] == '\r') {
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
  }

  TextWriter writer_;
  const std::unordered_set<cmark_node*>& sourceHtml_;
  std::string text_;
  std::string href_;
  std::string scratch_;  // what checking a fragment decodes
  char last_ = '\0';     // the last character of the HTML so far, NUL while there is none
  bool tableBodyOpen_ = false;
};

}  // namespace

std::string referenceMarkdownText(std::string_view source, bool throughHtml, bool* fromTree) {
  if (fromTree != nullptr) *fromTree = false;
  if (source.empty()) return {};
  registerExtensions();
  PreparedSource prepared = prepareMarkdownSource(source);
  std::string_view input = prepared.changed ? std::string_view(prepared.text) : source;

  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(kParseOptions));
  // Bare URLs are linked by the tree pass, which is twice as fast as cmark's autolink extension.
  for (const char* name : {"table", "strikethrough"}) {
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser.get(), ext);
    }
  }
  std::unique_ptr<cmark_node, NodeDeleter> document;
  {
    std::lock_guard<std::mutex> hold(parseLock());
    cmark_parser_feed(parser.get(), input.data(), input.size());
    document.reset(cmark_parser_finish(parser.get()));
  }
  if (!document) return HTML(source);

  // Smart punctuation first: it keeps ": " and "{#...}", which the later steps look for.
  std::vector<cmark_node*> headings, paragraphs;
  std::unordered_set<cmark_node*> sourceHtml;
  applySmartPunctuation(document.get(), [&](cmark_node* node) {
    if (prepared.standIns) restoreNode(node);
    cmark_node_type type = cmark_node_get_type(node);
    if (type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE) sourceHtml.insert(node);
    if (type == CMARK_NODE_HEADING) headings.push_back(node);
    if (type == CMARK_NODE_PARAGRAPH) paragraphs.push_back(node);
  });
  for (cmark_node* heading : headings) {
    cmark_node* last = cmark_node_last_child(heading);
    if (last != nullptr && cmark_node_get_type(last) == CMARK_NODE_TEXT) {
      cmark_node_set_literal(last, removeHeadingIdentifier(cmark_node_get_literal(last)).c_str());
    }
  }
  std::vector<cmark_node*> emptied;
  struct FreeAll {
    std::vector<cmark_node*>& nodes;
    ~FreeAll() {
      for (cmark_node* n : nodes) cmark_node_free(n);
    }
  } freeEmptied{emptied};
  for (cmark_node* paragraph : paragraphs) makeDefinitionList(paragraph, emptied);

  if (!throughHtml) {
    TreeText text(source.size(), sourceHtml);
    if (text.Render(document.get())) {
      if (fromTree != nullptr) *fromTree = true;
      return text.Take();
    }
  }
  std::unique_ptr<char, decltype(&std::free)> html(
      cmark_render_html(document.get(), kRenderOptions,
                        cmark_parser_get_syntax_extensions(parser.get())),
      &std::free);
  return html ? HTML(html.get()) : HTML(source);
}

}  // namespace licensedb::internal::processors::testing
