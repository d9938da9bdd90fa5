// Markdown parsing in two phases, as CommonMark describes them: lines build the block structure
// (containers matched line by line, lazy paragraph continuation, leaf blocks, link reference
// definitions), then the text of each paragraph, heading and table cell is parsed into inlines
// with a delimiter stack for emphasis and a bracket stack for links. Every scan for a closer is
// bounded or remembered, so that the whole parse is linear in the source.
#include "licensedb/internal/processors/markdown_parser.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "licensedb/internal/processors/html_entities.h"
#include "licensedb/internal/processors/html_tokenizer.h"

namespace licensedb::internal::processors::markdown {
namespace {

constexpr std::size_t kTabStop = 4;
constexpr std::size_t kCodeIndent = 4;
// Block quotes and lists nested deeper than this are not opened: their markers stay text. Every
// line is matched against the open containers, so their depth bounds the work per line.
constexpr std::uint8_t kMaxNesting = 32;
// Bracket openers kept for links; the oldest beyond this stay text. A link reaching further back
// would need as many brackets closed in between.
constexpr std::size_t kMaxBrackets = 1000;
// Emphasis delimiter runs kept for one inline container. Each costs a node and a record until the
// container ends; past this many, further runs stay literal text, so that a container of nothing
// but delimiters holds memory in proportion to the cap, not to its length.
constexpr std::size_t kMaxDelimiters = std::size_t{1} << 16;
constexpr std::size_t kMaxLinkLabel = 1000;
constexpr int kMaxLinkParens = 32;

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }
bool IsAsciiPunct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool StartsWithIgnoringCase(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (Lower(s[i]) != lower_prefix[i]) return false;
  }
  return true;
}

// Letters and digits, counting every byte of a non-ASCII character as part of a word.
bool IsWordByte(char c) { return IsAlnum(c) || static_cast<unsigned char>(c) >= 0x80; }

// The code point starting at s[i]; a malformed sequence reads as a line end, a space.
char32_t DecodeAt(std::string_view s, std::size_t i) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  return n < 0 ? U'\n' : static_cast<char32_t>(cp);
}
// The code point ending just before s[i], likewise.
char32_t DecodeBefore(std::string_view s, std::size_t i) {
  std::size_t start = i - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + start),
                            static_cast<utf8proc_ssize_t>(i - start), &cp);
  return n < 0 ? U'\n' : static_cast<char32_t>(cp);
}
bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

// The length of the longest prefix of `s` that is valid UTF-8.
std::size_t ValidUtf8Prefix(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n < 0) return i;
    i += static_cast<std::size_t>(n);
  }
  return s.size();
}

bool IsUnicodeSpace(char32_t c) {
  return c == 9 || c == 10 || c == 12 || c == 13 || c == 32 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}
bool IsUnicodePunct(char32_t c) {
  if (c < 0x80) return IsAsciiPunct(static_cast<char>(c));
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
      return true;
    default:
      return false;
  }
}

// Decodes the entity or numeric character reference at s[i] == '&' into `out`; returns its
// length, or 0 when there is none.
std::size_t DecodeEntity(std::string_view s, std::size_t i, std::string& out) {
  std::size_t n = s.size();
  if (i + 1 < n && s[i + 1] == '#') {
    std::size_t k = i + 2;
    std::uint32_t cp = 0;
    std::size_t digits = 0;
    if (k < n && IsDigit(s[k])) {
      for (; k < n && IsDigit(s[k]); ++k, ++digits) {
        cp = std::min<std::uint32_t>(cp * 10 + static_cast<std::uint32_t>(s[k] - '0'), 0x110000);
      }
    } else if (k < n && (s[k] == 'x' || s[k] == 'X')) {
      for (++k; k < n && std::isxdigit(static_cast<unsigned char>(s[k])); ++k, ++digits) {
        std::uint32_t d = IsDigit(s[k]) ? static_cast<std::uint32_t>(s[k] - '0')
                                        : static_cast<std::uint32_t>((s[k] | 32) - 'a' + 10);
        cp = std::min<std::uint32_t>(cp * 16 + d, 0x110000);
      }
    }
    if (digits < 1 || digits > 8 || k >= n || s[k] != ';') return 0;
    if (cp == 0 || (cp >= 0xD800 && cp < 0xE000) || cp >= 0x110000) cp = 0xFFFD;
    AppendUtf8(static_cast<char32_t>(cp), out);
    return k + 1 - i;
  }
  std::size_t limit = std::min(n, i + 1 + 32);
  for (std::size_t k = i + 3; k < limit; ++k) {
    char c = s[k];
    if (c == ';') {
      auto text = FindNamedCharacterReference(s.substr(i + 1, k - i));
      if (!text) return 0;
      out.append(*text);
      return k + 1 - i;
    }
    if (!IsAlnum(c)) return 0;
  }
  return 0;
}

// `s` with entities decoded and backslash escapes of punctuation removed, in that order.
std::string Unescape(std::string_view s) {
  std::string decoded;
  decoded.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      if (std::size_t len = DecodeEntity(s, i, decoded)) {
        i += len;
        continue;
      }
    }
    decoded += s[i++];
  }
  std::string out;
  out.reserve(decoded.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i] == '\\' && i + 1 < decoded.size() && IsAsciiPunct(decoded[i + 1])) ++i;
    out += decoded[i];
  }
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A link label as references are looked up: whitespace runs collapsed, case folded.
std::string NormalizeLabel(std::string_view label) {
  std::string collapsed;
  bool space = false;
  bool ascii = true;
  for (char c : TrimSpace(label)) {
    if (IsAsciiSpace(c)) {
      space = true;
      continue;
    }
    if (space) collapsed += ' ';
    space = false;
    collapsed += c;
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  if (ascii) {
    for (char& c : collapsed) c = Lower(c);
    return collapsed;
  }
  utf8proc_uint8_t* folded = nullptr;
  auto len = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(collapsed.data()),
                          static_cast<utf8proc_ssize_t>(collapsed.size()), &folded,
                          static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD));
  if (len < 0) {
    for (char& c : collapsed) c = Lower(c);
    return collapsed;
  }
  std::string out(reinterpret_cast<char*>(folded), static_cast<std::size_t>(len));
  std::free(folded);
  return out;
}

// Memory of the last search for a fixed closer, so that openers without one do not each search
// to the end: a search from a position between the last start and its result has that result.
class CloserSearch {
 public:
  explicit CloserSearch(std::string_view needle) : needle_(needle) {}
  void Reset() { from_ = std::string_view::npos; }
  std::size_t Find(std::string_view s, std::size_t from) {
    if (from_ != std::string_view::npos && from >= from_ &&
        (found_ == std::string_view::npos || from <= found_)) {
      return found_;
    }
    from_ = from;
    found_ = s.find(needle_, from);
    return found_;
  }

 private:
  std::string_view needle_;
  std::size_t from_ = std::string_view::npos;
  std::size_t found_ = std::string_view::npos;
};

// ---------------------------------------------------------------------------------------------
// Scanners shared by blocks and inlines. Each returns the length matched at s[i], 0 for none.

bool IsTagNameStart(char c) { return IsAlpha(c); }
bool IsTagNameChar(char c) { return IsAlnum(c) || c == '-'; }
bool IsAttrNameStart(char c) { return IsAlpha(c) || c == '_' || c == ':'; }
bool IsAttrNameChar(char c) { return IsAlnum(c) || c == '_' || c == '.' || c == ':' || c == '-'; }

struct QuoteSearch {
  CloserSearch dq{"\""};
  CloserSearch sq{"'"};
  void Reset() {
    dq.Reset();
    sq.Reset();
  }
};

// An open tag: "<" name attributes, optional "/", ">".
std::size_t ScanOpenTag(std::string_view s, std::size_t i, QuoteSearch& quotes) {
  std::size_t n = s.size();
  std::size_t k = i + 1;
  if (k >= n || !IsTagNameStart(s[k])) return 0;
  while (k < n && IsTagNameChar(s[k])) ++k;
  while (true) {
    std::size_t ws = k;
    while (k < n && IsAsciiSpace(s[k])) ++k;
    if (k >= n) return 0;
    if (s[k] == '>') return k + 1 - i;
    if (s[k] == '/') return k + 1 < n && s[k + 1] == '>' ? k + 2 - i : 0;
    if (k == ws || !IsAttrNameStart(s[k])) return 0;
    while (k < n && IsAttrNameChar(s[k])) ++k;
    std::size_t before_value = k;
    while (k < n && IsAsciiSpace(s[k])) ++k;
    if (k < n && s[k] == '=') {
      ++k;
      while (k < n && IsAsciiSpace(s[k])) ++k;
      if (k >= n) return 0;
      if (s[k] == '"' || s[k] == '\'') {
        std::size_t close = (s[k] == '"' ? quotes.dq : quotes.sq).Find(s, k + 1);
        if (close == std::string_view::npos) return 0;
        k = close + 1;
      } else {
        std::size_t start = k;
        while (k < n && !IsAsciiSpace(s[k]) &&
               std::string_view("\"'=<>`").find(s[k]) == std::string_view::npos) {
          ++k;
        }
        if (k == start) return 0;
      }
    } else {
      k = before_value;
    }
  }
}

// A closing tag: "</" name, whitespace, ">".
std::size_t ScanClosingTag(std::string_view s, std::size_t i) {
  std::size_t n = s.size();
  std::size_t k = i + 2;
  if (k >= n || !IsTagNameStart(s[k])) return 0;
  while (k < n && IsTagNameChar(s[k])) ++k;
  while (k < n && IsAsciiSpace(s[k])) ++k;
  return k < n && s[k] == '>' ? k + 1 - i : 0;
}

constexpr std::string_view kBlockTagNames[] = {
    "address",  "article",  "aside",    "base",       "basefont", "blockquote", "body",   "caption",
    "center",   "col",      "colgroup", "dd",         "details",  "dialog",     "dir",    "div",
    "dl",       "dt",       "fieldset", "figcaption", "figure",   "footer",     "form",   "frame",
    "frameset", "h1",       "h2",       "h3",         "h4",       "h5",         "h6",     "head",
    "header",   "hr",       "html",     "iframe",     "legend",   "li",         "link",   "main",
    "menu",     "menuitem", "nav",      "noframes",   "ol",       "optgroup",   "option", "p",
    "param",    "section",  "source",   "summary",    "table",    "tbody",      "td",     "tfoot",
    "th",       "thead",    "title",    "tr",         "track",    "ul"};

// The kind of HTML block that `line` (from its first non-space, "<") starts, 0 for none.
int HtmlBlockStart(std::string_view s, bool interrupts_paragraph) {
  if (s.size() < 2) return 0;
  for (std::string_view name : {"script", "pre", "style"}) {
    if (StartsWithIgnoringCase(s.substr(1), name)) {
      std::size_t k = 1 + name.size();
      if (k >= s.size() || IsAsciiSpace(s[k]) || s[k] == '>') return 1;
    }
  }
  if (s.starts_with("<!--")) return 2;
  if (s.starts_with("<?")) return 3;
  if (s.size() >= 3 && s[1] == '!' && s[2] >= 'A' && s[2] <= 'Z') return 4;
  if (s.starts_with("<![CDATA[")) return 5;
  std::size_t k = s[1] == '/' ? 2 : 1;
  std::size_t name_end = k;
  while (name_end < s.size() && IsAlnum(s[name_end])) ++name_end;
  if (name_end > k) {
    std::string name(s.substr(k, name_end - k));
    for (char& c : name) c = Lower(c);
    bool block_name = std::find(std::begin(kBlockTagNames), std::end(kBlockTagNames), name) !=
                      std::end(kBlockTagNames);
    if (block_name && (name_end >= s.size() || IsAsciiSpace(s[name_end]) || s[name_end] == '>' ||
                       s.substr(name_end).starts_with("/>"))) {
      return 6;
    }
  }
  if (interrupts_paragraph) return 0;
  QuoteSearch quotes;
  std::size_t len = s[1] == '/' ? ScanClosingTag(s, 0) : ScanOpenTag(s, 0, quotes);
  if (len == 0 || !IsValidUtf8(s.substr(0, len))) return 0;
  if (s[1] != '/') {
    std::size_t e = 1;
    while (e < s.size() && IsTagNameChar(s[e])) ++e;
    std::string name(s.substr(1, e - 1));
    for (char& c : name) c = Lower(c);
    if (name == "script" || name == "style" || name == "pre") return 0;
  }
  for (std::size_t e = len; e < s.size(); ++e) {
    if (!IsSpaceOrTab(s[e])) return 0;
  }
  return 7;
}

// Whether `line` (from its first non-space) ends an HTML block of the kind: the closer must come
// after valid UTF-8 only, as GitHub's renderer scans for it.
bool HtmlBlockEnds(int type, std::string_view line) {
  if (type > 5) return false;
  line = line.substr(0, ValidUtf8Prefix(line));
  switch (type) {
    case 1: {
      std::string lower(line);
      for (char& c : lower) c = Lower(c);
      return lower.find("</script>") != std::string::npos ||
             lower.find("</pre>") != std::string::npos ||
             lower.find("</style>") != std::string::npos;
    }
    case 2:
      return line.find("-->") != std::string_view::npos;
    case 3:
      return line.find("?>") != std::string_view::npos;
    case 4:
      return line.find('>') != std::string_view::npos;
    case 5:
      return line.find("]]>") != std::string_view::npos;
    default:
      return false;
  }
}

// A link destination at s[i]: "<...>" on one line, or a run of non-space characters in which
// parentheses nest at most 32 deep (the bound keeps every scan short) and close before the run's
// end, unless a space ends it. Sets `dest` (without the pointy brackets) and returns the length;
// npos for none, also when the text ends first.
std::size_t ScanLinkDestination(std::string_view s, std::size_t i, std::string_view& dest) {
  std::size_t n = s.size();
  std::size_t k = i;
  if (k < n && s[k] == '<') {
    for (++k; k < n; ++k) {
      if (s[k] == '>') {
        dest = s.substr(i + 1, k - i - 1);
        return k + 1 >= n ? std::string_view::npos : k + 1 - i;
      }
      if (s[k] == '\\') {
        ++k;
      } else if (s[k] == '\n' || s[k] == '<') {
        return std::string_view::npos;
      }
    }
    return std::string_view::npos;
  }
  int parens = 0;
  while (k < n) {
    char c = s[k];
    if (c == '\\' && k + 1 < n && IsAsciiPunct(s[k + 1])) {
      k += 2;
    } else if (c == '(') {
      if (++parens > kMaxLinkParens) return std::string_view::npos;
      ++k;
    } else if (c == ')') {
      if (parens == 0) break;
      --parens;
      ++k;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      break;
    } else {
      ++k;
    }
  }
  // Parentheses left open before a space do not spoil the destination, as GitHub's renderer
  // reads it; the end of the text does.
  if (k >= n) return std::string_view::npos;
  dest = s.substr(i, k - i);
  return k - i;
}

// A link title at s[i]: in double or single quotes, or in parentheses. Returns the length with
// the delimiters, 0 for none.
std::size_t ScanLinkTitle(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  char open = s[i];
  char close = open == '(' ? ')' : open;
  if (open != '"' && open != '\'' && open != '(') return 0;
  for (std::size_t k = i + 1; k < s.size(); ++k) {
    char c = s[k];
    if (c == '\\' && k + 1 < s.size() && IsAsciiPunct(s[k + 1])) {
      ++k;
    } else if (c == close) {
      return IsValidUtf8(s.substr(i, k + 1 - i)) ? k + 1 - i : 0;
    } else if (open == '(' && c == '(') {
      return 0;
    }
  }
  return 0;
}

std::size_t SkipSpaceChars(std::string_view s, std::size_t i) {
  while (i < s.size() && IsAsciiSpace(s[i])) ++i;
  return i;
}

// Spaces and tabs, at most one line end, spaces and tabs.
std::size_t SkipSpacesAndOneNewline(std::string_view s, std::size_t i) {
  while (i < s.size() && IsSpaceOrTab(s[i])) ++i;
  if (i < s.size() && s[i] == '\n') ++i;
  while (i < s.size() && IsSpaceOrTab(s[i])) ++i;
  return i;
}

// A link label "[...]" at s[i]: at most 999 characters, no unescaped bracket inside. Sets
// `label` to the text between the brackets and returns the length with them; 0 for none.
std::size_t ScanLinkLabel(std::string_view s, std::size_t i, std::string_view& label) {
  if (i >= s.size() || s[i] != '[') return 0;
  std::size_t k = i + 1;
  std::size_t length = 0;
  while (k < s.size() && s[k] != '[' && s[k] != ']') {
    if (s[k] == '\\' && k + 1 < s.size() && IsAsciiPunct(s[k + 1])) {
      k += 2;
      length += 2;
    } else {
      ++k;
      ++length;
    }
    if (length >= kMaxLinkLabel) return 0;
  }
  if (k >= s.size() || s[k] != ']') return 0;
  label = s.substr(i + 1, k - i - 1);
  return k + 1 - i;
}

struct Reference {
  std::string_view url;
  std::string_view title;
};
using ReferenceMap = std::unordered_map<std::string, Reference>;

// ---------------------------------------------------------------------------------------------
// Blocks.

// Processing instructions, declarations and CDATA sections that open an HTML block at the start
// of a line only when their closer comes before the next blank line, and not inside the span of
// an earlier one of their kind up to its closer: as the former renderer read them, so that such
// an opener without a closer stays text instead of taking in the rest of the document.
class HtmlOpenerFilter {
 public:
  explicit HtmlOpenerFilter(std::string_view source) : src_(source) {}

  // Whether the opener of `type` (3, 4 or 5) at src_[at] may open an HTML block.
  bool MayOpen(int type, std::size_t at) {
    Kind& kind = kinds_[type - 3];
    FindStretch(at);
    if (kind.stretch_start != stretch_start_) {
      kind = Kind{kind.open, kind.close, kind.letter};
      kind.stretch_start = stretch_start_;
      kind.next = stretch_start_;
    }
    std::string_view stretch(src_.data(), stretch_end_);
    for (std::size_t q = stretch.find(kind.open, kind.next); q != std::string_view::npos && q <= at;
         q = stretch.find(kind.open, q + 1)) {
      kind.next = q + 1;
      std::size_t body = q + kind.open.size();
      if (kind.letter && !(body < stretch.size() && IsAlpha(stretch[body]))) continue;
      bool may_open = false;
      if (q >= kind.covered_until && kind.closer_left) {
        std::size_t close = stretch.find(kind.close, body);
        if (close == std::string_view::npos) {
          kind.closer_left = false;
        } else {
          kind.covered_until = close + kind.close.size();
          may_open = true;
        }
      }
      if (q == at) return may_open;
    }
    return true;
  }

 private:
  struct Kind {
    std::string_view open, close;
    bool letter;  // a declaration is "<!" and a letter
    std::size_t stretch_start = std::string_view::npos;
    std::size_t next = 0;  // where the search for the next opener goes on
    std::size_t covered_until = 0;
    bool closer_left = true;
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
    while (!(at >= stretch_start_ && at < stretch_end_)) {
      std::size_t line = stretch_end_ == std::string_view::npos ? 0 : stretch_end_;
      std::size_t end = 0;
      while (line < src_.size() && BlankLine(line, end)) line = end + 1;
      stretch_start_ = line;
      while (line < src_.size() && !BlankLine(line, end)) line = end + 1;
      stretch_end_ = std::min(line, src_.size());
      if (stretch_start_ >= src_.size()) return;
    }
  }

  std::string_view src_;
  Kind kinds_[3] = {{"<?", "?>", false}, {"<!", ">", true}, {"<![CDATA[", "]]>", false}};
  std::size_t stretch_start_ = std::string_view::npos;
  std::size_t stretch_end_ = std::string_view::npos;
};

struct BlockData {
  std::uint32_t marker_offset = 0;
  std::uint32_t padding = 0;
  std::uint32_t fence_length = 0;
  std::uint32_t fence_offset = 0;
  std::size_t start_line = 0;
  char list_char = 0;  // bullet, or the delimiter of an ordered list
  char fence_char = 0;
  std::uint8_t html_type = 0;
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
    HtmlOpenerFilter html_openers(source);
    html_openers_ = &html_openers;
    data_.reserve(source.size() / 32 + 16);
    empty_cells_left_ = source.size();
    std::string scratch;
    const bool has_cr = source.find('\r') != std::string_view::npos;
    for (std::size_t i = 0; i < source.size();) {
      std::size_t end = i;
      if (has_cr) {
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
    if (offset_ == scanned_offset_ && column_ == scanned_column_) return;  // nothing moved
    scanned_offset_ = offset_;
    scanned_column_ = column_;
    std::size_t chars_to_tab = kTabStop - (column_ % kTabStop);
    first_nonspace_ = offset_;
    first_nonspace_column_ = column_;
    while (first_nonspace_ < line_.size()) {
      char c = line_[first_nonspace_];
      if (c == ' ') {
        ++first_nonspace_;
        ++first_nonspace_column_;
        if (--chars_to_tab == 0) chars_to_tab = kTabStop;
      } else if (c == '\t') {
        ++first_nonspace_;
        first_nonspace_column_ += chars_to_tab;
        chars_to_tab = kTabStop;
      } else {
        break;
      }
    }
    indent_ = first_nonspace_column_ - column_;
    blank_ = first_nonspace_ >= line_.size();
  }

  // Moves over `count` characters, or `count` columns when `columns`, splitting a tab if need be.
  void Advance(std::size_t count, bool columns) {
    while (count > 0 && offset_ < line_.size()) {
      if (line_[offset_] == '\t') {
        std::size_t chars_to_tab = kTabStop - (column_ % kTabStop);
        if (columns) {
          partially_consumed_tab_ = chars_to_tab > count;
          std::size_t step = std::min(count, chars_to_tab);
          column_ += step;
          if (!partially_consumed_tab_) ++offset_;
          count -= step;
        } else {
          partially_consumed_tab_ = false;
          column_ += chars_to_tab;
          ++offset_;
          --count;
        }
      } else {
        partially_consumed_tab_ = false;
        ++offset_;
        ++column_;
        --count;
      }
    }
  }

  // Adds the rest of the line to the open leaf's content.
  void AddLine() {
    if (partially_consumed_tab_) {
      ++offset_;
      std::size_t chars_to_tab = kTabStop - (column_ % kTabStop);
      leaf_.append(chars_to_tab, ' ');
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
    D(child).start_line = line_number_;
    tree_.Append(parent, child);
    return child;
  }

  void ProcessLine(std::string_view line) {
    line_ = line;
    offset_ = column_ = 0;
    scanned_offset_ = std::string_view::npos;
    partially_consumed_tab_ = false;
    blank_ = false;
    ++line_number_;

    // 1. Match the open containers.
    std::int32_t container = doc_.root;
    while (true) {
      std::int32_t child = N(container).last;
      if (child < 0 || !(N(child).flags & kOpen)) break;
      container = child;
      FindFirstNonspace();
      bool matched = true;
      switch (T(container)) {
        case NodeType::kBlockQuote:
          matched = indent_ <= 3 && Peek(first_nonspace_) == '>';
          if (matched) {
            Advance(indent_ + 1, true);
            if (IsSpaceOrTab(Peek(offset_))) Advance(1, true);
          }
          break;
        case NodeType::kItem:
          if (indent_ >= D(container).marker_offset + D(container).padding) {
            Advance(D(container).marker_offset + D(container).padding, true);
          } else if (blank_ && N(container).first >= 0) {
            Advance(first_nonspace_ - offset_, false);
          } else {
            matched = false;
          }
          break;
        case NodeType::kCodeBlock:
          if (N(container).flags & kFenced) {
            if (ClosesFence(container)) {
              tip_ = Finalize(container);
              return;
            }
            for (std::size_t k = D(container).fence_offset; k > 0 && IsSpaceOrTab(Peek(offset_));
                 --k) {
              Advance(1, true);
            }
          } else if (indent_ >= kCodeIndent) {
            Advance(kCodeIndent, true);
          } else if (blank_) {
            Advance(first_nonspace_ - offset_, false);
          } else {
            matched = false;
          }
          break;
        case NodeType::kHeading:
          matched = false;
          break;
        case NodeType::kHtmlBlock:
          matched = !(blank_ && D(container).html_type >= 6);
          break;
        case NodeType::kParagraph:
          matched = !blank_;
          break;
        case NodeType::kTable:
          // A line that is not valid UTF-8, or a lone pipe, is no table row: it ends the table.
          matched = !blank_ && IsValidUtf8(line_.substr(first_nonspace_)) &&
                    TrimSpace(line_.substr(first_nonspace_)) != "|";
          break;
        default:
          break;
      }
      if (!matched) {
        container = N(container).parent;
        break;
      }
    }
    const std::int32_t last_matched = container;

    // 2. Open new blocks.
    bool maybe_lazy = T(tip_) == NodeType::kParagraph;
    while (T(container) != NodeType::kCodeBlock && T(container) != NodeType::kHtmlBlock) {
      FindFirstNonspace();
      const bool indented = indent_ >= kCodeIndent;
      const char c = Peek(first_nonspace_);
      const bool nesting_left = N(container).depth < kMaxNesting;
      std::string_view rest = line_.substr(std::min(first_nonspace_, line_.size()));
      int level = 0;
      if (!indented && c == '>' && nesting_left) {
        Advance(first_nonspace_ + 1 - offset_, false);
        if (IsSpaceOrTab(Peek(offset_))) Advance(1, true);
        container = AddChild(container, NodeType::kBlockQuote);
      } else if (!indented && c == '#' && (level = AtxLevel(rest)) > 0) {
        Advance(first_nonspace_ + static_cast<std::size_t>(level) - offset_, false);
        container = AddChild(container, NodeType::kHeading);
        N(container).level = static_cast<std::uint8_t>(level);
      } else if (!indented && (c == '`' || c == '~') && OpensFence(rest)) {
        std::size_t run = 0;
        while (run < rest.size() && rest[run] == c) ++run;
        container = AddChild(container, NodeType::kCodeBlock);
        N(container).flags |= kFenced;
        D(container).fence_char = c;
        D(container).fence_length = static_cast<std::uint32_t>(run);
        D(container).fence_offset = static_cast<std::uint32_t>(first_nonspace_ - offset_);
        std::string info = Unescape(TrimSpace(rest.substr(run)));
        N(container).extra = static_cast<std::int32_t>(doc_.strings.size());
        doc_.strings.push_back(tree_.arena.Copy(info));
        Advance(line_.size() - offset_, false);
      } else if (!indented && c == '<' &&
                 (level = HtmlBlockStart(rest, T(container) == NodeType::kParagraph)) > 0 &&
                 (level < 3 || level > 5 || MayOpenHtml(level))) {
        container = AddChild(container, NodeType::kHtmlBlock);
        D(container).html_type = static_cast<std::uint8_t>(level);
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
      } else if ((!indented || T(container) == NodeType::kList) && indent_ < 4 && nesting_left &&
                 OpenListItem(container, rest)) {
      } else if (indented && !maybe_lazy && !blank_) {
        Advance(kCodeIndent, true);
        container = AddChild(container, NodeType::kCodeBlock);
      } else if (!indented && T(container) == NodeType::kParagraph && OpenTable(container, rest)) {
        Advance(line_.size() - offset_, false);
      } else {
        break;
      }
      NodeType t = T(container);
      if (t == NodeType::kParagraph || t == NodeType::kHeading || t == NodeType::kCodeBlock ||
          t == NodeType::kThematicBreak || t == NodeType::kTable) {
        break;
      }
      maybe_lazy = false;
    }

    // 3. Add the rest of the line.
    FindFirstNonspace();
    if (blank_ && N(container).last >= 0) N(N(container).last).flags |= kLastLineBlank;
    NodeType t = T(container);
    bool last_line_blank = blank_ && t != NodeType::kBlockQuote && t != NodeType::kHeading &&
                           t != NodeType::kThematicBreak &&
                           !(t == NodeType::kCodeBlock && (N(container).flags & kFenced)) &&
                           !(t == NodeType::kItem && N(container).first < 0 &&
                             D(container).start_line == line_number_);
    if (last_line_blank) {
      N(container).flags |= kLastLineBlank;
    } else {
      N(container).flags &= static_cast<std::uint8_t>(~kLastLineBlank);
    }
    for (std::int32_t p = N(container).parent; p >= 0; p = N(p).parent) {
      N(p).flags &= static_cast<std::uint8_t>(~kLastLineBlank);
    }

    if (tip_ != last_matched && container == last_matched && !blank_ &&
        T(tip_) == NodeType::kParagraph) {
      AddLine();  // lazy continuation, with its indentation
      return;
    }
    // The blocks left unmatched end. (New blocks hang below the last matched one, or below one
    // of its ancestors when adding them ended it, so none of them is finalized here.)
    while (tip_ != last_matched && tip_ != container) tip_ = Finalize(tip_);
    t = T(container);
    if (t == NodeType::kCodeBlock) {
      // The opening fence's line holds only the info string.
      if (!(N(container).flags & kFenced) || D(container).start_line != line_number_) AddLine();
    } else if (t == NodeType::kHtmlBlock) {
      AddLine();
      if (HtmlBlockEnds(D(container).html_type,
                        line_.substr(std::min(first_nonspace_, line_.size())))) {
        container = Finalize(container);
      }
    } else if (t == NodeType::kTable) {
      if (line_number_ != D(container).start_line) AddTableRow(container);
    } else if (blank_) {
      // nothing
    } else if (t == NodeType::kHeading) {
      if (N(container).flags & kOpen) {
        leaf_ = ChopClosingHashes(line_.substr(std::min(offset_, line_.size())));
        container = Finalize(container);
      }
    } else if (t == NodeType::kParagraph) {
      Advance(first_nonspace_ - offset_, false);
      AddLine();
    } else {
      // A rule stays open until a line of text ends it, as GitHub's renderer keeps it: blank
      // lines after it then do not make a list loose.
      container = AddChild(container, NodeType::kParagraph);
      Advance(first_nonspace_ - offset_, false);
      AddLine();
    }
    tip_ = container;
    while (!(N(tip_).flags & kOpen)) tip_ = N(tip_).parent;
  }

  bool MayOpenHtml(int type) {
    const char* at = line_.data() + first_nonspace_;
    if (!(at >= source_.data() && at < source_.data() + source_.size())) return true;
    return html_openers_->MayOpen(type, static_cast<std::size_t>(at - source_.data()));
  }

  static int AtxLevel(std::string_view s) {
    std::size_t k = 0;
    while (k < s.size() && s[k] == '#') ++k;
    if (k < 1 || k > 6) return 0;
    if (k < s.size() && !IsSpaceOrTab(s[k])) return 0;
    return static_cast<int>(k);
  }

  // The text of an ATX heading from just after its opening hashes: a closing run of hashes
  // after a space goes.
  static std::string ChopClosingHashes(std::string_view s) {
    while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
    std::size_t end = s.size();
    while (end > 0 && s[end - 1] == '#') --end;
    if (end != s.size() && end > 0 && IsSpaceOrTab(s[end - 1])) s = s.substr(0, end);
    return std::string(TrimSpace(s));
  }

  // An opening fence: three or more backticks or tildes and an info string of valid UTF-8,
  // without backticks after backticks.
  static bool OpensFence(std::string_view s) {
    char c = s[0];
    std::size_t run = 0;
    while (run < s.size() && s[run] == c) ++run;
    if (run < 3 || !IsValidUtf8(s.substr(run))) return false;
    return c == '~' || s.find('`', run) == std::string_view::npos;
  }

  bool ClosesFence(std::int32_t code) {
    if (indent_ > 3) return false;
    const BlockData& d = D(code);
    std::size_t k = first_nonspace_;
    std::size_t run = 0;
    while (k < line_.size() && line_[k] == d.fence_char) ++k, ++run;
    if (run < d.fence_length) return false;
    while (k < line_.size() && IsSpaceOrTab(line_[k])) ++k;
    return k >= line_.size();
  }

  static int SetextLevel(std::string_view s) {
    char c = s[0];
    std::size_t k = 0;
    while (k < s.size() && s[k] == c) ++k;
    while (k < s.size() && IsSpaceOrTab(s[k])) ++k;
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
      } else if (!IsSpaceOrTab(x)) {
        return false;
      }
    }
    return count >= 3;
  }

  bool OpenListItem(std::int32_t& container, std::string_view s) {
    const bool interrupts = T(container) == NodeType::kParagraph;
    std::size_t width = 0;
    bool ordered = false;
    int start = 0;
    char list_char = 0;
    if (s.empty()) return false;
    if (s[0] == '*' || s[0] == '+' || s[0] == '-') {
      width = 1;
      list_char = s[0];
    } else if (IsDigit(s[0])) {
      std::size_t k = 0;
      while (k < s.size() && k < 9 && IsDigit(s[k])) start = start * 10 + (s[k++] - '0');
      if (k >= s.size() || (s[k] != '.' && s[k] != ')')) return false;
      if (interrupts && start != 1) return false;
      ordered = true;
      list_char = s[k];
      width = k + 1;
    } else {
      return false;
    }
    if (width < s.size() && !IsSpaceOrTab(s[width])) return false;
    if (interrupts) {
      std::size_t k = width;
      while (k < s.size() && IsSpaceOrTab(s[k])) ++k;
      if (k >= s.size()) return false;
    }
    const std::size_t marker_offset = indent_;
    Advance(first_nonspace_ + width - offset_, false);
    std::size_t save_offset = offset_, save_column = column_;
    bool save_partial = partially_consumed_tab_;
    while (column_ - save_column <= 5 && IsSpaceOrTab(Peek(offset_))) Advance(1, true);
    std::size_t spaces = column_ - save_column;
    std::size_t padding;
    if (spaces >= 5 || spaces < 1 || offset_ >= line_.size()) {
      padding = width + 1;
      offset_ = save_offset;
      column_ = save_column;
      partially_consumed_tab_ = save_partial;
      if (spaces > 0) Advance(1, true);
    } else {
      padding = width + spaces;
    }
    bool continues = T(container) == NodeType::kList &&
                     ((N(container).flags & kOrdered) != 0) == ordered &&
                     D(container).list_char == list_char;
    if (!continues) {
      container = AddChild(container, NodeType::kList);
      if (ordered) {
        N(container).flags |= kOrdered;
        N(container).extra = start;
      }
      D(container).list_char = list_char;
      N(container).flags |= kTight;
    }
    container = AddChild(container, NodeType::kItem);
    D(container).marker_offset = static_cast<std::uint32_t>(marker_offset);
    D(container).padding = static_cast<std::uint32_t>(padding);
    return true;
  }

  // The cells of a table row, with "\|" made "|" and the cells trimmed.
  static std::vector<std::string> SplitRow(std::string_view s,
                                           std::size_t max_cells = std::string_view::npos) {
    std::vector<std::string> cells;
    s = TrimSpace(s);
    std::size_t i = 0;
    if (i < s.size() && s[i] == '|') ++i;
    std::string cell;
    bool any = false;
    for (; i < s.size(); ++i) {
      char c = s[i];
      if (c == '\\' && i + 1 < s.size() && s[i + 1] == '|') {
        cell += '|';
        ++i;
        any = true;
      } else if (c == '\\' && i + 1 < s.size()) {
        cell += c;
        cell += s[++i];
        any = true;
      } else if (c == '|') {
        cells.emplace_back(TrimSpace(cell));
        cell.clear();
        any = false;
        if (cells.size() >= max_cells) return cells;  // the cells beyond the header's go
      } else {
        cell += c;
        any = true;
      }
    }
    if (any) cells.emplace_back(TrimSpace(cell));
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
    std::size_t last_line = content.rfind('\n');
    last_line = last_line == std::string_view::npos ? 0 : last_line + 1;
    if (!LeafIsValidUtf8()) return false;
    std::vector<std::string> header = SplitRow(content.substr(last_line));
    if (header.size() != aligns.size()) return false;
    leaf_.resize(last_line);
    std::int32_t parent = N(paragraph).parent;
    if (leaf_.empty()) {
      tree_.Unlink(paragraph);
    } else {
      // The lines above the header stay a paragraph, link reference definitions included, as
      // GitHub's renderer leaves them.
      resolve_references_ = false;
      Finalize(paragraph);
      resolve_references_ = true;
    }
    ClearLeaf();
    std::int32_t table = AddChild(parent, NodeType::kTable);
    table_aligns_ = std::move(aligns);
    std::int32_t row = AddBlock(NodeType::kTableRow);
    N(row).flags |= kHeader;
    tree_.Append(table, row);
    AddCells(row, header, true);
    tip_ = container = table;
    return true;
  }

  void AddTableRow(std::int32_t table) {
    std::vector<std::string> cells =
        SplitRow(line_.substr(std::min(first_nonspace_, line_.size())), table_aligns_.size());
    std::int32_t row = AddBlock(NodeType::kTableRow);
    tree_.Append(table, row);
    AddCells(row, cells, false);
  }

  // A row has as many cells as the header; the missing ones are empty. Short rows under a wide
  // header would make the tree and the text grow with the product of the two, so the empty
  // cells added in a document are limited by its size: beyond that a row has only its own
  // cells, which changes nothing but whitespace.
  void AddCells(std::int32_t row, std::vector<std::string>& cells, bool header) {
    for (std::size_t k = 0; k < table_aligns_.size(); ++k) {
      if (k >= cells.size()) {
        if (empty_cells_left_ == 0) break;
        --empty_cells_left_;
      }
      std::int32_t cell = AddBlock(NodeType::kTableCell);
      N(cell).level = table_aligns_[k];
      if (header) N(cell).flags |= kHeader;
      if (k < cells.size()) N(cell).SetText(tree_.arena.Copy(cells[k]));
      tree_.Append(row, cell);
    }
  }

  void ClearLeaf() {
    leaf_.clear();
    leaf_checked_ = 0;
    leaf_invalid_ = false;
  }

  // Whether the open leaf's content is valid UTF-8, checked a line at a time as it grows.
  bool LeafIsValidUtf8() {
    if (!leaf_invalid_) leaf_invalid_ = !IsValidUtf8(std::string_view(leaf_).substr(leaf_checked_));
    leaf_checked_ = leaf_.size();
    return !leaf_invalid_;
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
      leaf_checked_ = 0;
      leaf_invalid_ = false;
    }
    return leaf_.find_first_not_of(" \t\n") != std::string::npos;
  }

  // One definition at s[pos]; returns the position after it, 0 for none.
  std::size_t ParseReference(std::string_view s, std::size_t pos) {
    std::string_view label;
    std::size_t len = ScanLinkLabel(s, pos, label);
    if (len == 0) return 0;
    std::size_t k = pos + len;
    if (k >= s.size() || s[k] != ':') return 0;
    k = SkipSpacesAndOneNewline(s, k + 1);
    std::string_view dest;
    std::size_t dest_len = ScanLinkDestination(s, k, dest);
    if (dest_len == std::string_view::npos || (dest_len == 0)) return 0;
    k += dest_len;
    std::size_t before_title = k;
    k = SkipSpacesAndOneNewline(s, k);
    std::size_t title_len = k == before_title ? 0 : ScanLinkTitle(s, k);
    std::string_view title;
    if (title_len > 0) {
      title = s.substr(k + 1, title_len - 2);
      k += title_len;
    } else {
      k = before_title;
    }
    auto at_line_end = [&](std::size_t& at) {
      while (at < s.size() && IsSpaceOrTab(s[at])) ++at;
      if (at >= s.size()) return true;
      if (s[at] == '\n') {
        ++at;
        return true;
      }
      return false;
    };
    if (!at_line_end(k)) {
      if (title_len == 0) return 0;
      // Text after the title: the definition ends before it, keeping the title as GitHub's
      // renderer does (it shows only in a link's title attribute).
      k = before_title;
      if (!at_line_end(k)) return 0;
    }
    std::string key = NormalizeLabel(label);
    if (key.empty()) return 0;  // a blank label defines nothing and stays text
    if (!refs_.contains(key)) {
      Reference ref;
      ref.url = tree_.arena.Copy(Unescape(TrimSpace(dest)));
      ref.title = tree_.arena.Copy(Unescape(title));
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
        if (resolve_references_ ? !ResolveReferences()
                                : leaf_.find_first_not_of(" \t\n") == std::string::npos) {
          tree_.Unlink(b);
        } else {
          std::string_view content = leaf_;
          while (!content.empty() && IsAsciiSpace(content.back())) content.remove_suffix(1);
          N(b).SetText(tree_.arena.Copy(content));
        }
        ClearLeaf();
        break;
      case NodeType::kHeading: {
        std::string_view content = TrimSpace(leaf_);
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
  HtmlOpenerFilter* html_openers_ = nullptr;  // during Parse()
  std::vector<std::uint8_t> table_aligns_;    // of the open table
  std::size_t empty_cells_left_ = 0;          // how many more missing cells rows may get
  std::string leaf_;                          // the content of the open leaf block
  bool resolve_references_ = true;            // a paragraph's definitions are read as it ends
  std::size_t leaf_checked_ = 0;              // how much of leaf_ LeafIsValidUtf8 has read
  bool leaf_invalid_ = false;
  std::int32_t tip_ = -1;  // the deepest open block

  std::string_view line_;
  std::size_t line_number_ = 0;
  std::size_t offset_ = 0, column_ = 0;
  std::size_t first_nonspace_ = 0, first_nonspace_column_ = 0, indent_ = 0;
  bool blank_ = false;
  bool partially_consumed_tab_ = false;
  std::size_t scanned_offset_ = std::string_view::npos;  // where FindFirstNonspace last looked
  std::size_t scanned_column_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Inlines.

// Characters at which inline markup can start.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special{};
  for (unsigned char c : std::string_view("\n\\`&<*_~[]!")) special[c] = true;
  return special;
}();

std::size_t ScanAutolinkUri(std::string_view s, std::size_t i) {
  std::size_t n = s.size();
  std::size_t k = i + 1;
  if (k >= n || !IsAlpha(s[k])) return 0;
  std::size_t scheme_start = k;
  while (k < n && (IsAlnum(s[k]) || s[k] == '+' || s[k] == '.' || s[k] == '-')) ++k;
  std::size_t scheme = k - scheme_start;
  if (scheme < 2 || scheme > 32 || k >= n || s[k] != ':') return 0;
  for (++k; k < n; ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    if (c == '>') return k + 1 - i;
    if (c <= 0x20 || c == '<') return 0;
  }
  return 0;
}

std::size_t ScanAutolinkEmail(std::string_view s, std::size_t i) {
  std::size_t n = s.size();
  std::size_t k = i + 1;
  auto local = [](char c) {
    return IsAlnum(c) || std::string_view(".!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
  };
  std::size_t start = k;
  while (k < n && local(s[k])) ++k;
  if (k == start || k >= n || s[k] != '@') return 0;
  ++k;
  while (true) {
    std::size_t label = k;
    if (k >= n || !IsAlnum(s[k])) return 0;
    while (k < n && (IsAlnum(s[k]) || s[k] == '-') && k - label < 63) ++k;
    if (s[k - 1] == '-') return 0;
    if (k < n && s[k] == '.') {
      ++k;
      continue;
    }
    if (k < n && s[k] == '>') return k + 1 - i;
    return 0;
  }
}

struct Delimiter {
  std::int32_t node;
  std::int32_t prev, next;
  char c;
  bool can_open, can_close;
  std::uint32_t num, orig;
};

struct Bracket {
  std::int32_t node;  // the text node holding the opener; -1 while it is in the pending text
  std::size_t pos;    // of "[" or "!" in the subject
  std::int32_t prev_delim;
  std::size_t serial;
  bool image;
  bool bracket_after;  // a later opener was pushed: the text holds a bracket
};

class InlineParser {
 public:
  InlineParser(Document& doc, const ReferenceMap& refs) : doc_(doc), tree_(doc.tree), refs_(refs) {}

  // A definition's target and title are written wherever it is used, so a long one used often
  // would make the text grow with the product of the two: uses beyond `budget` bytes of them in
  // all stay text.
  void SetReferenceBudget(std::size_t budget) { reference_budget_ = budget; }

  // Replaces the text of `container` by its inline children.
  void Parse(std::int32_t container) {
    container_ = container;
    s_ = tree_[container].Text();
    keep_breaks_ = tree_[container].type == NodeType::kParagraph &&
                   (MayDefine(s_) || (tree_[container].next >= 0 &&
                                      tree_[tree_[container].next].type == NodeType::kParagraph &&
                                      MayDefine(tree_[tree_[container].next].Text())));
    tree_[container].SetText({});
    pos_ = text_start_ = 0;
    delims_.clear();
    delim_top_ = -1;
    brackets_.clear();
    if (backtick_runs_built_) {
      // A fresh map: clearing one keeps its buckets, and would cost as many for every later
      // container as the largest list ever needed.
      backtick_runs_ = {};
      backtick_runs_built_ = false;
    }
    html_.Reset();
    const std::size_t n = s_.size();
    while (pos_ < n) {
      char c = s_[pos_];
      switch (c) {
        case '\n':
          Newline();
          break;
        case '\\':
          Backslash();
          break;
        case '`':
          Backticks();
          break;
        case '&': {
          scratch_.clear();
          std::size_t len = DecodeEntity(s_, pos_, scratch_);
          if (len == 0) {
            ++pos_;
          } else {
            Flush(pos_);
            AddText(tree_.arena.Copy(scratch_));
            pos_ += len;
            text_start_ = pos_;
          }
          break;
        }
        case '<':
          PointyBrace();
          break;
        case '*':
        case '_':
        case '~':
          Delimiters(c);
          break;
        case '[':
          PushBracket(false);
          ++pos_;
          break;
        case '!':
          if (pos_ + 1 < n && s_[pos_ + 1] == '[') {
            PushBracket(true);
            pos_ += 2;
          } else {
            ++pos_;
          }
          break;
        case ']':
          CloseBracket();
          break;
        default:
          while (++pos_ < n && !kSpecial[static_cast<unsigned char>(s_[pos_])]) {
          }
      }
    }
    Flush(n);
    ProcessEmphasis(-1);
  }

 private:
  // `s` with entities and backslash escapes decoded, kept in the arena unless it has none.
  std::string_view Unescaped(std::string_view s) {
    if (s.find_first_of("&\\") == std::string_view::npos) return s;
    return tree_.arena.Copy(Unescape(s));
  }

  // Whether a paragraph has a line that could start a definition, ": " written as it is, escaped
  // or as a character reference.
  static bool MayDefine(std::string_view s) {
    auto may_start = [&](std::size_t i) {
      while (i < s.size() && IsSpaceOrTab(s[i])) ++i;
      return i < s.size() && (s[i] == ':' || s[i] == '\\' || s[i] == '&');
    };
    if (may_start(0)) return true;
    for (std::size_t i = s.find('\n'); i != std::string_view::npos; i = s.find('\n', i + 1)) {
      if (may_start(i + 1)) return true;
    }
    return false;
  }

  std::int32_t AddNode(NodeType type) {
    std::int32_t id = tree_.Add(type);
    tree_.Append(container_, id);
    return id;
  }
  std::int32_t AddText(std::string_view text) {
    std::int32_t id = AddNode(NodeType::kText);
    tree_[id].SetText(text);
    return id;
  }

  // Ends the pending text at `end`.
  void Flush(std::size_t end) {
    if (end > text_start_) {
      std::int32_t id = AddText(s_.substr(text_start_, end - text_start_));
      for (auto it = brackets_.rbegin(); it != brackets_.rend() && it->node < 0; ++it) {
        it->node = id;
      }
    }
    text_start_ = end;
  }

  void Newline() {
    // A soft break between plain lines stays in the text, which reads the same and spares a
    // node per line, unless a link could take the line in or a definition list the break.
    if (!keep_breaks_ && brackets_.empty() && pos_ > text_start_ && !IsSpaceOrTab(s_[pos_ - 1]) &&
        !(pos_ + 1 < s_.size() && IsSpaceOrTab(s_[pos_ + 1]))) {
      ++pos_;
      return;
    }
    std::size_t end = pos_;
    while (end > text_start_ && IsSpaceOrTab(s_[end - 1])) --end;
    bool hard = pos_ >= 2 && s_[pos_ - 1] == ' ' && s_[pos_ - 2] == ' ';
    Flush(end);
    AddNode(hard ? NodeType::kLineBreak : NodeType::kSoftBreak);
    ++pos_;
    while (pos_ < s_.size() && IsSpaceOrTab(s_[pos_])) ++pos_;
    text_start_ = pos_;
  }

  void Backslash() {
    std::size_t n = s_.size();
    if (pos_ + 1 < n && s_[pos_ + 1] == '\n') {
      // A hard break; the next line keeps its indentation, unlike after a soft break.
      Flush(pos_);
      AddNode(NodeType::kLineBreak);
      pos_ += 2;
      text_start_ = pos_;
    } else if (pos_ + 1 < n && IsAsciiPunct(s_[pos_ + 1])) {
      Flush(pos_);
      AddText(s_.substr(pos_ + 1, 1));
      pos_ += 2;
      text_start_ = pos_;
    } else {
      ++pos_;
    }
  }

  // Code spans: the closer is the next run of exactly as many backticks. The runs of the subject
  // are listed once, by length, so that openers without a closer cost no search.
  void Backticks() {
    std::size_t n = s_.size();
    std::size_t end = pos_;
    while (end < n && s_[end] == '`') ++end;
    std::size_t len = end - pos_;
    if (!backtick_runs_built_) {
      backtick_runs_built_ = true;
      for (std::size_t k = pos_; k < n;) {
        if (s_[k] != '`') {
          std::size_t next = s_.find('`', k);
          if (next == std::string_view::npos) break;
          k = next;
          continue;
        }
        std::size_t e = k;
        while (e < n && s_[e] == '`') ++e;
        backtick_runs_[e - k].starts.push_back(k);
        k = e;
      }
    }
    std::size_t closer = std::string_view::npos;
    auto found = backtick_runs_.find(len);
    if (found != backtick_runs_.end()) {
      RunList& runs = found->second;
      while (runs.cursor < runs.starts.size() && runs.starts[runs.cursor] < end) ++runs.cursor;
      if (runs.cursor < runs.starts.size()) closer = runs.starts[runs.cursor];
    }
    if (closer == std::string_view::npos) {
      pos_ = end;  // the backticks stay text
      return;
    }
    Flush(pos_);
    std::string_view content = s_.substr(end, closer - end);
    std::string code;
    bool changed = content.find('\n') != std::string_view::npos;
    if (changed) {
      code.assign(content);
      for (char& ch : code) {
        if (ch == '\n') ch = ' ';
      }
      content = code;
    }
    if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
        content.find_first_not_of(' ') != std::string_view::npos) {
      content = content.substr(1, content.size() - 2);
    }
    std::int32_t id = AddNode(NodeType::kCode);
    tree_[id].SetText(changed ? tree_.arena.Copy(content) : content);
    pos_ = closer + len;
    text_start_ = pos_;
  }

  std::size_t ScanHtmlInline(std::size_t i) {
    std::string_view s = s_;
    std::size_t n = s.size();
    if (i + 1 >= n) return 0;
    char c = s[i + 1];
    if (c == '/') return ScanClosingTag(s, i);
    if (c == '?') {
      std::size_t close = html_.pi.Find(s, i + 2);
      return close == std::string_view::npos ? 0 : close + 2 - i;
    }
    if (c == '!') {
      std::string_view rest = s.substr(i);
      if (rest.starts_with("<!--")) {
        std::size_t body = i + 4;
        if (s.substr(body).starts_with(">") || s.substr(body).starts_with("->")) return 0;
        std::size_t dashes = html_.dashes.Find(s, body);
        if (dashes == std::string_view::npos || dashes + 2 >= n || s[dashes + 2] != '>') return 0;
        return dashes + 3 - i;
      }
      if (rest.starts_with("<![CDATA[")) {
        std::size_t close = html_.cdata.Find(s, i + 9);
        return close == std::string_view::npos ? 0 : close + 3 - i;
      }
      std::size_t k = i + 2;
      while (k < n && s[k] >= 'A' && s[k] <= 'Z') ++k;
      if (k == i + 2 || k >= n || !IsAsciiSpace(s[k])) return 0;
      std::size_t close = html_.gt.Find(s, k);
      return close == std::string_view::npos ? 0 : close + 1 - i;
    }
    return ScanOpenTag(s, i, html_.quotes);
  }

  // Autolinks and raw HTML, whose text must be valid UTF-8 as GitHub's renderer scans them.
  void PointyBrace() {
    std::size_t len = ScanAutolinkUri(s_, pos_);
    if (len > 0 && !IsValidUtf8(s_.substr(pos_, len))) len = 0;
    bool email = false;
    if (len == 0) {
      len = ScanAutolinkEmail(s_, pos_);
      email = len > 0;
    }
    if (len > 0) {
      Flush(pos_);
      std::string_view content = s_.substr(pos_ + 1, len - 2);
      std::string text;
      for (std::size_t k = 0; k < content.size();) {
        std::size_t l = content[k] == '&' ? DecodeEntity(content, k, text) : 0;
        if (l == 0) {
          text += content[k++];
        } else {
          k += l;
        }
      }
      std::string_view text_view = tree_.arena.Copy(text);
      std::int32_t link = AddNode(NodeType::kLink);
      tree_[link].extra = static_cast<std::int32_t>(doc_.links.size());
      doc_.links.push_back({email ? tree_.arena.Copy("mailto:" + std::string(TrimSpace(text)))
                                  : TrimSpace(text_view),
                            {}});
      std::int32_t child = tree_.Add(NodeType::kText);
      tree_[child].SetText(text_view);
      tree_.Append(link, child);
      pos_ += len;
      text_start_ = pos_;
      return;
    }
    len = ScanHtmlInline(pos_);
    if (len > 0 && !IsValidUtf8(s_.substr(pos_, len))) len = 0;
    if (len == 0) {
      ++pos_;
      return;
    }
    Flush(pos_);
    std::int32_t html = AddNode(NodeType::kHtmlInline);
    tree_[html].SetText(s_.substr(pos_, len));
    pos_ += len;
    text_start_ = pos_;
  }

  void Delimiters(char c) {
    std::size_t n = s_.size();
    std::size_t end = pos_;
    while (end < n && s_[end] == c) ++end;
    std::size_t num = end - pos_;
    // No emphasis inside words: stars between letters or digits stay text.
    bool literal =
        c == '*' && pos_ > 0 && IsWordByte(s_[pos_ - 1]) && end < n && IsWordByte(s_[end]);
    if (c == '~' && num != 2) literal = true;
    bool can_open = false, can_close = false;
    if (!literal) {
      // The characters around the run decide whether it opens or closes; tildes next to a star
      // or underscore run are looked past, as GitHub's renderer does since they make
      // strike-through.
      std::size_t b = pos_, a = end;
      if (c != '~') {
        while (b > 0 && s_[b - 1] == '~') --b;
        while (a < n && s_[a] == '~') ++a;
      }
      char32_t before = b == 0 ? U'\n' : DecodeBefore(s_, b);
      char32_t after = a >= n ? U'\n' : DecodeAt(s_, a);
      bool space_before = IsUnicodeSpace(before), space_after = IsUnicodeSpace(after);
      bool punct_before = IsUnicodePunct(before), punct_after = IsUnicodePunct(after);
      bool left = !space_after && (!punct_after || space_before || punct_before);
      bool right = !space_before && (!punct_before || space_after || punct_after);
      if (c == '_') {
        can_open = left && (!right || punct_before);
        can_close = right && (!left || punct_after);
      } else {
        can_open = left;
        can_close = right;
      }
    }
    if ((!can_open && !can_close) || delims_.size() >= kMaxDelimiters) {
      pos_ = end;
      return;
    }
    Flush(pos_);
    std::int32_t node = AddText(s_.substr(pos_, num));
    Delimiter d{node,
                delim_top_,
                -1,
                c,
                can_open,
                can_close,
                static_cast<std::uint32_t>(num),
                static_cast<std::uint32_t>(num)};
    delims_.push_back(d);
    std::int32_t id = static_cast<std::int32_t>(delims_.size() - 1);
    if (delim_top_ >= 0) delims_[static_cast<std::size_t>(delim_top_)].next = id;
    delim_top_ = id;
    pos_ = end;
    text_start_ = pos_;
  }

  Delimiter& Delim(std::int32_t i) { return delims_[static_cast<std::size_t>(i)]; }

  void RemoveDelimiter(std::int32_t i) {
    Delimiter& d = Delim(i);
    if (d.prev >= 0) Delim(d.prev).next = d.next;
    if (d.next >= 0) {
      Delim(d.next).prev = d.prev;
    } else {
      delim_top_ = d.prev;
    }
  }

  static int Kind(char c) { return c == '*' ? 0 : c == '_' ? 1 : 2; }

  // The emphasis delimiter algorithm over the delimiters above `bottom`, with the lowest opener
  // left to try remembered per delimiter character, closer-can-open and length modulo 3.
  void ProcessEmphasis(std::int32_t bottom) {
    std::int32_t openers_bottom[3][2][3];
    for (auto& a : openers_bottom) {
      for (auto& b : a) {
        for (auto& x : b) x = bottom;
      }
    }
    std::int32_t closer = delim_top_;
    while (closer >= 0 && Delim(closer).prev != bottom) closer = Delim(closer).prev;
    while (closer >= 0) {
      Delimiter& cl = Delim(closer);
      if (!cl.can_close) {
        closer = cl.next;
        continue;
      }
      std::int32_t& floor = openers_bottom[Kind(cl.c)][cl.can_open][cl.orig % 3];
      std::int32_t opener = cl.prev;
      bool found = false;
      while (opener >= 0 && opener != bottom && opener != floor) {
        Delimiter& op = Delim(opener);
        if (op.can_open && op.c == cl.c) {
          if (cl.c == '~' || !(cl.can_open || op.can_close) || cl.orig % 3 == 0 ||
              (op.orig + cl.orig) % 3 != 0) {
            found = true;
            break;
          }
        }
        opener = op.prev;
      }
      std::int32_t old = closer;
      if (found) {
        closer = InsertEmphasis(opener, closer);
      } else {
        closer = cl.next;
        floor = Delim(old).prev;
        if (!Delim(old).can_open) RemoveDelimiter(old);
      }
    }
    while (delim_top_ >= 0 && delim_top_ != bottom) RemoveDelimiter(delim_top_);
  }

  std::int32_t InsertEmphasis(std::int32_t opener, std::int32_t closer) {
    Delimiter& op = Delim(opener);
    Delimiter& cl = Delim(closer);
    std::uint32_t use = op.c == '~' ? op.num : (cl.num >= 2 && op.num >= 2) ? 2 : 1;
    op.num -= use;
    cl.num -= use;
    Node& open_text = tree_[op.node];
    open_text.size -= use;
    Node& close_text = tree_[cl.node];
    close_text.size -= use;
    for (std::int32_t d = cl.prev; d >= 0 && d != opener;) {
      std::int32_t prev = Delim(d).prev;
      RemoveDelimiter(d);
      d = prev;
    }
    NodeType type = op.c == '~' ? NodeType::kStrike
                    : use == 1  ? NodeType::kEmph
                                : NodeType::kStrong;
    std::int32_t emph = tree_.Add(type);
    std::int32_t open_node = Delim(opener).node, close_node = Delim(closer).node;
    for (std::int32_t cur = tree_[open_node].next; cur >= 0 && cur != close_node;) {
      std::int32_t next = tree_[cur].next;
      tree_.Unlink(cur);
      tree_.Append(emph, cur);
      cur = next;
    }
    tree_.InsertAfter(open_node, emph);
    if (Delim(opener).num == 0) {
      tree_.Unlink(open_node);
      RemoveDelimiter(opener);
    }
    if (Delim(closer).num == 0) {
      std::int32_t next = Delim(closer).next;
      tree_.Unlink(close_node);
      RemoveDelimiter(closer);
      return next;
    }
    return closer;
  }

  void PushBracket(bool image) {
    if (!brackets_.empty()) brackets_.back().bracket_after = true;
    if (brackets_.size() >= kMaxBrackets) brackets_.pop_front();
    brackets_.push_back({-1, pos_, delim_top_, next_serial_++, image, false});
  }

  void CloseBracket() {
    if (brackets_.empty()) {
      ++pos_;
      return;
    }
    Bracket opener = brackets_.back();
    if (!opener.image && opener.serial < active_from_serial_) {
      brackets_.pop_back();
      ++pos_;
      return;
    }
    const std::size_t n = s_.size();
    const std::size_t after = pos_ + 1;
    std::string_view url, title;
    bool matched = false;
    std::size_t end = after;
    if (after < n && s_[after] == '(') {
      std::size_t k = SkipSpaceChars(s_, after + 1);
      std::string_view dest;
      std::size_t len = ScanLinkDestination(s_, k, dest);
      if (len != std::string_view::npos) {
        std::size_t end_url = k + len;
        std::size_t start_title = SkipSpaceChars(s_, end_url);
        std::size_t end_title =
            start_title == end_url ? start_title : start_title + ScanLinkTitle(s_, start_title);
        std::size_t end_all = SkipSpaceChars(s_, end_title);
        if (end_all < n && s_[end_all] == ')') {
          url = Unescaped(TrimSpace(dest));
          if (end_title > start_title) {
            title = Unescaped(s_.substr(start_title + 1, end_title - start_title - 2));
          }
          matched = true;
          end = end_all + 1;
        }
      }
    }
    if (!matched && !refs_.empty()) {
      std::string_view label;
      std::size_t len = ScanLinkLabel(s_, after, label);
      bool found_label = len > 0;
      end = found_label ? after + len : after;
      if ((!found_label || label.empty()) && !opener.bracket_after) {
        std::size_t text_start = opener.pos + (opener.image ? 2 : 1);
        label = s_.substr(text_start, pos_ - text_start);
        found_label = true;
      }
      if (found_label && !label.empty() && label.size() < kMaxLinkLabel) {
        auto ref = refs_.find(NormalizeLabel(label));
        std::size_t cost =
            ref == refs_.end() ? 0 : ref->second.url.size() + ref->second.title.size();
        if (ref != refs_.end() && cost <= reference_budget_) {
          reference_budget_ -= cost;
          url = ref->second.url;
          title = ref->second.title;
          matched = true;
        }
      }
    }
    if (!matched) {
      brackets_.pop_back();
      ++pos_;
      return;
    }

    Flush(pos_);
    opener = brackets_.back();
    brackets_.pop_back();
    std::int32_t link = tree_.Add(opener.image ? NodeType::kImage : NodeType::kLink);
    tree_[link].extra = static_cast<std::int32_t>(doc_.links.size());
    doc_.links.push_back({url, title});
    // Split the opener's text node: what follows the opener goes into the link with every
    // later node.
    const std::int32_t holder = opener.node;
    Node& h = tree_[holder];
    std::size_t holder_start = static_cast<std::size_t>(h.text - s_.data());
    std::size_t holder_end = holder_start + h.size;
    std::size_t inner = opener.pos + (opener.image ? 2 : 1);
    h.size = static_cast<std::uint32_t>(opener.pos - holder_start);
    if (inner < holder_end) {
      std::int32_t rest = tree_.Add(NodeType::kText);
      tree_[rest].SetText(s_.substr(inner, holder_end - inner));
      tree_.InsertAfter(holder, rest);
    }
    for (std::int32_t cur = tree_[holder].next; cur >= 0;) {
      std::int32_t next = tree_[cur].next;
      tree_.Unlink(cur);
      tree_.Append(link, cur);
      cur = next;
    }
    tree_.Append(container_, link);
    if (tree_[holder].size == 0) tree_.Unlink(holder);
    pos_ = end;
    text_start_ = pos_;
    ProcessEmphasis(opener.prev_delim);
    // No links inside links: the openers before this one can no longer make one.
    if (!opener.image) active_from_serial_ = next_serial_;
  }

  struct RunList {
    std::vector<std::size_t> starts;
    std::size_t cursor = 0;
  };
  struct HtmlClosers {
    CloserSearch pi{"?>"};
    CloserSearch dashes{"--"};
    CloserSearch cdata{"]]>"};
    CloserSearch gt{">"};
    QuoteSearch quotes;
    void Reset() {
      pi.Reset();
      dashes.Reset();
      cdata.Reset();
      gt.Reset();
      quotes.Reset();
    }
  };

  Document& doc_;
  Tree& tree_;
  const ReferenceMap& refs_;
  std::int32_t container_ = -1;
  std::string_view s_;
  bool keep_breaks_ = false;  // every soft break gets a node of its own
  std::size_t pos_ = 0;
  std::size_t text_start_ = 0;    // start of the pending text
  std::deque<Delimiter> delims_;  // grows without copying, unlike a vector
  std::int32_t delim_top_ = -1;
  std::deque<Bracket> brackets_;
  std::size_t reference_budget_ = 0;
  std::size_t next_serial_ = 0;
  std::size_t active_from_serial_ = 0;  // link openers before this one are inactive
  bool backtick_runs_built_ = false;
  std::unordered_map<std::size_t, RunList> backtick_runs_;
  HtmlClosers html_;
  std::string scratch_;
};

}  // namespace

struct Parser::State {
  explicit State(Document& doc) : inlines(doc, refs) {}
  ReferenceMap refs;
  InlineParser inlines;
};

Parser::Parser(Document& doc) : doc_(doc), state_(std::make_unique<State>(doc)) {}
Parser::~Parser() = default;

void Parser::ParseBlocks(std::string_view source) {
  BlockParser blocks(doc_, state_->refs);
  blocks.Parse(source);
  state_->inlines.SetReferenceBudget(4 * source.size());
}

void Parser::ParseInlines(std::int32_t block) {
  const Tree& tree = doc_.tree;
  // Blocks only: the subtree has no inlines yet.
  for (std::int32_t cur = block;;) {
    NodeType type = tree[cur].type;
    if (type == NodeType::kParagraph || type == NodeType::kHeading ||
        type == NodeType::kTableCell) {
      state_->inlines.Parse(cur);
    } else if (tree[cur].first >= 0) {
      cur = tree[cur].first;
      continue;
    }
    while (cur != block && tree[cur].next < 0) cur = tree[cur].parent;
    if (cur == block) return;
    cur = tree[cur].next;
  }
}

}  // namespace licensedb::internal::processors::markdown
