// Scanners of the Markdown parser: UTF-8 and Unicode classes, entities and escapes, link labels,
// raw HTML tags and blocks, link destinations and titles. Each is bounded by what it scans.
#include <utf8proc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "licensedb/api/text.h"
#include "licensedb/internal/processors/html_entities.h"
#include "licensedb/internal/processors/html_tokenizer.h"

#include "licensedb/internal/processors/markdown_parser_internal.h"

namespace licensedb::internal::processors::markdown {
namespace {

// Reads single Markdown constructs at a given offset, holding no state between calls. A scanner
// usually returns the number of bytes it matched, and 0 for no match; link destinations report
// failure as npos instead, because an empty destination is valid. Offsets in the results count
// from the start of the construct, so a caller adds them to its own position. The HTML block
// functions work as a pair: one names the kind of block a line opens, the other takes that kind
// and tells whether a line closes it. Decoding and label folding produce new strings, while
// destinations and labels are returned as raw views into the source.
constexpr std::string_view kBlockTagNames[] = {
    "address",  "article",  "aside",    "base",       "basefont", "blockquote", "body",   "caption",
    "center",   "col",      "colgroup", "dd",         "details",  "dialog",     "dir",    "div",
    "dl",       "dt",       "fieldset", "figcaption", "figure",   "footer",     "form",   "frame",
    "frameset", "h1",       "h2",       "h3",         "h4",       "h5",         "h6",     "head",
    "header",   "hr",       "html",     "iframe",     "legend",   "li",         "link",   "main",
    "menu",     "menuitem", "nav",      "noframes",   "ol",       "optgroup",   "option", "p",
    "param",    "section",  "source",   "summary",    "table",    "tbody",      "td",     "tfoot",
    "th",       "thead",    "title",    "tr",         "track",    "ul"};

}  // namespace

// Only `s` is lowered, so a prefix holding a capital letter can never match.
bool startsWithIgnoringCase(std::string_view s, std::string_view lowerPrefix) {
  if (s.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (lower(s[i]) != lowerPrefix[i]) return false;
  }
  return true;
}

// The end of the text and bytes that do not decode both read as a line feed, so callers need no
// separate case for either. `i` may equal the size but not exceed it.
char32_t decodeAt(std::string_view s, std::size_t i) {
  char32_t cp = 0;
  return api::DecodeUtf8(s.substr(i), cp) == 0 ? U'\n' : cp;
}

// Steps back over continuation bytes (10xxxxxx) to the lead byte, then decodes only up to `i`. `i`
// must be at least 1, since the start is computed as `i - 1` on an unsigned value.
char32_t decodeBefore(std::string_view s, std::size_t i) {
  std::size_t start = i - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  char32_t cp = 0;
  return api::DecodeUtf8(s.substr(start, i - start), cp) == 0 ? U'\n' : cp;
}

bool isValidUtf8(std::string_view s) { return validUtf8Prefix(s) == s.size(); }

// Length of the longest valid start of `s`: for "a\xFF|b" it is 1, and for valid or empty text the
// whole size.
std::size_t validUtf8Prefix(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = api::ValidSequenceLength(s.substr(i));
    if (n == 0) return i;
    i += n;
  }
  return s.size();
}

bool isUnicodeSpace(char32_t c) {
  return c == 9 || c == 10 || c == 12 || c == 13 || c == 32 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Above ASCII only the punctuation categories count, so a symbol such as U+00A9 is not
// punctuation.
bool isUnicodePunct(char32_t c) {
  if (c < 0x80) return isAsciiPunct(static_cast<char>(c));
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

// Decodes the reference whose `&` stands at `i`, appends its text to `out` and returns its length
// with `&` and `;`. On 0 nothing has been appended, which lets unescape() go on and copy the `&`
// literally.
std::size_t decodeEntity(std::string_view s, std::size_t i, std::string& out) {
  std::size_t n = s.size();
  if (i + 1 < n && s[i + 1] == '#') {
    std::size_t k = i + 2;
    std::uint32_t cp = 0;
    std::size_t digits = 0;
    if (k < n && isDigit(s[k])) {
      for (; k < n && isDigit(s[k]); ++k, ++digits) {
        // Holding the value at 0x110000, one past the last code point, keeps it from wrapping
        // however many digits follow. `&#1114112;` reaches exactly that value and becomes U+FFFD
        // below.
        cp = std::min<std::uint32_t>(cp * 10 + static_cast<std::uint32_t>(s[k] - '0'), 0x110000);
      }
    } else if (k < n && (s[k] == 'x' || s[k] == 'X')) {
      for (++k; k < n && api::HexDigitValue(s[k]) >= 0; ++k, ++digits) {
        const auto d = static_cast<std::uint32_t>(api::HexDigitValue(s[k]));
        cp = std::min<std::uint32_t>(cp * 16 + d, 0x110000);
      }
    }
    if (digits < 1 || digits > 8 || k >= n || s[k] != ';') return 0;
    if (cp == 0 || (cp >= 0xD800 && cp < 0xE000) || cp >= 0x110000) cp = 0xFFFD;
    appendUtf8(static_cast<char32_t>(cp), out);
    return k + 1 - i;
  }
  std::size_t limit = std::min(n, i + 1 + 32);
  // Starting at `i + 3` demands at least two bytes of name before the `;`, and the limit allows 32
  // bytes of name and `;` together. For `&amp;` the lookup gets "amp;", semicolon included, and
  // the result is 5.
  for (std::size_t k = i + 3; k < limit; ++k) {
    char c = s[k];
    if (c == ';') {
      auto text = FindNamedCharacterReference(s.substr(i + 1, k - i));
      if (!text) return 0;
      out.append(*text);
      return k + 1 - i;
    }
    if (!isAlnum(c)) return 0;
  }
  return 0;
}

// Entities are decoded before backslashes are removed, so the second pass sees decoded characters:
// `\&amp;` becomes `\&` and then `&`.
std::string unescape(std::string_view s) {
  std::string decoded;
  decoded.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      if (std::size_t len = decodeEntity(s, i, decoded)) {
        i += len;
        continue;
      }
    }
    decoded += s[i++];
  }
  std::string out;
  out.reserve(decoded.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    // Skipping to the escaped character and copying it at once keeps an escaped backslash from
    // escaping what follows. A backslash at the end or before anything but punctuation stays.
    if (decoded[i] == '\\' && i + 1 < decoded.size() && isAsciiPunct(decoded[i + 1])) ++i;
    out += decoded[i];
  }
  return out;
}

// Builds the key under which labels compare equal: outer space is trimmed, inner runs become one
// space and case is folded. Thus "Foo \n BAR" gives "foo bar".
std::string normalizeLabel(std::string_view label) {
  std::string collapsed;
  bool space = false;
  bool ascii = true;
  for (char c : trimSpace(label)) {
    if (isAsciiSpace(c)) {
      space = true;
      continue;
    }
    // A run of space is written only once a further character arrives, as a single blank.
    if (space) collapsed += ' ';
    space = false;
    collapsed += c;
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  if (ascii) {
    for (char& c : collapsed) c = lower(c);
    return collapsed;
  }
  utf8proc_uint8_t* folded = nullptr;
  // Full case folding may change the length: "Straße" folds to "strasse", the same key that
  // "STRASSE" gets from the ASCII path.
  auto len = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(collapsed.data()),
                          static_cast<utf8proc_ssize_t>(collapsed.size()), &folded,
                          static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD));
  // utf8proc reports invalid UTF-8 as a negative length and leaves no buffer to free; such labels
  // still compare without regard to ASCII case.
  if (len < 0) {
    for (char& c : collapsed) c = lower(c);
    return collapsed;
  }
  std::string out(reinterpret_cast<char*>(folded), static_cast<std::size_t>(len));
  // utf8proc_map allocates the result with malloc and hands it to the caller, so it is released
  // here after the copy.
  std::free(folded);
  return out;
}

// Matches a whole opening tag from the `<` at `i`, one attribute per turn of the loop. A tag that
// the text cuts off, even inside a quoted value, gives 0.
std::size_t scanOpenTag(std::string_view s, std::size_t i, QuoteSearch& quotes) {
  std::size_t n = s.size();
  std::size_t k = i + 1;
  if (k >= n || !isTagNameStart(s[k])) return 0;
  while (k < n && isTagNameChar(s[k])) ++k;
  while (true) {
    std::size_t ws = k;
    while (k < n && isAsciiSpace(s[k])) ++k;
    if (k >= n) return 0;
    if (s[k] == '>') return k + 1 - i;
    if (s[k] == '/') return k + 1 < n && s[k + 1] == '>' ? k + 2 - i : 0;
    // An attribute needs space before it, so `<a b="1"c>` is refused.
    if (k == ws || !isAttrNameStart(s[k])) return 0;
    while (k < n && isAttrNameChar(s[k])) ++k;
    std::size_t beforeValue = k;
    while (k < n && isAsciiSpace(s[k])) ++k;
    if (k < n && s[k] == '=') {
      ++k;
      while (k < n && isAsciiSpace(s[k])) ++k;
      if (k >= n) return 0;
      if (s[k] == '"' || s[k] == '\'') {
        std::size_t close = (s[k] == '"' ? quotes.dq : quotes.sq).Find(s, k + 1);
        if (close == std::string_view::npos) return 0;
        k = close + 1;
      } else {
        std::size_t start = k;
        while (k < n && !isAsciiSpace(s[k]) &&
               std::string_view("\"'=<>`").find(s[k]) == std::string_view::npos) {
          ++k;
        }
        if (k == start) return 0;
      }
    } else {
      // Without a value, the space just skipped must be handed back: in `<a b c>` it is the
      // separator that the next turn requires before `c`.
      k = beforeValue;
    }
  }
}

// Expects `</` at `i` and skips it unchecked. Space may follow the name but attributes may not:
// `</b >` gives 5.
std::size_t scanClosingTag(std::string_view s, std::size_t i) {
  std::size_t n = s.size();
  std::size_t k = i + 2;
  if (k >= n || !isTagNameStart(s[k])) return 0;
  while (k < n && isTagNameChar(s[k])) ++k;
  while (k < n && isAsciiSpace(s[k])) ++k;
  return k < n && s[k] == '>' ? k + 1 - i : 0;
}

// Expects `s` to begin with `<`, which not every branch tests, and to carry no line end. The order
// matters: the specific openings are tried before the general complete tag, which is the weakest
// kind.
HtmlBlock htmlBlockStart(std::string_view s, bool interruptsParagraph) {
  if (s.size() < 2) return HtmlBlock::kNone;
  for (std::string_view name : {"script", "pre", "style"}) {
    if (startsWithIgnoringCase(s.substr(1), name)) {
      std::size_t k = 1 + name.size();
      // The name must end here, otherwise `<prefix>` would pass for `<pre`.
      if (k >= s.size() || isAsciiSpace(s[k]) || s[k] == '>') return HtmlBlock::kRawText;
    }
  }
  if (s.starts_with("<!--")) return HtmlBlock::kComment;
  if (s.starts_with("<?")) return HtmlBlock::kProcessing;
  // Only a capital letter counts, so `<!doctype html>` opens no block.
  if (s.size() >= 3 && s[1] == '!' && s[2] >= 'A' && s[2] <= 'Z') return HtmlBlock::kDeclaration;
  if (s.starts_with("<![CDATA[")) return HtmlBlock::kCdata;
  std::size_t k = s[1] == '/' ? 2 : 1;
  std::size_t nameEnd = k;
  while (nameEnd < s.size() && isAlnum(s[nameEnd])) ++nameEnd;
  if (nameEnd > k) {
    std::string name(s.substr(k, nameEnd - k));
    for (char& c : name) c = lower(c);
    bool blockName = std::find(std::begin(kBlockTagNames), std::end(kBlockTagNames), name) !=
                     std::end(kBlockTagNames);
    // A known block name is enough without a complete tag: `<div class="a` opens a block, whereas
    // `<p-x>` does not, as its name goes on.
    if (blockName && (nameEnd >= s.size() || isAsciiSpace(s[nameEnd]) || s[nameEnd] == '>' ||
                      s.substr(nameEnd).starts_with("/>"))) {
      return HtmlBlock::kBlockTag;
    }
  }
  // The remaining kind, any complete tag alone on its line, cannot break into a paragraph.
  if (interruptsParagraph) return HtmlBlock::kNone;
  QuoteSearch quotes;
  std::size_t len = s[1] == '/' ? scanClosingTag(s, 0) : scanOpenTag(s, 0, quotes);
  if (len == 0 || !isValidUtf8(s.substr(0, len))) return HtmlBlock::kNone;
  if (s[1] != '/') {
    std::size_t e = 1;
    while (e < s.size() && isTagNameChar(s[e])) ++e;
    std::string name(s.substr(1, e - 1));
    for (char& c : name) c = lower(c);
    // Catches forms that the first check let pass, such as `<pre/>`, which would otherwise count
    // as an ordinary complete tag.
    if (name == "script" || name == "style" || name == "pre") return HtmlBlock::kNone;
  }
  // Only blanks may follow the tag, so `<b>bold</b>` at the start of a line stays inline.
  for (std::size_t e = len; e < s.size(); ++e) {
    if (!isSpaceOrTab(s[e])) return HtmlBlock::kNone;
  }
  return HtmlBlock::kOtherTag;
}

bool htmlBlockEnds(HtmlBlock type, std::string_view line) {
  if (endsAtBlankLine(type)) return false;
  // An end marker behind an invalid byte does not count: "\xFF-->" leaves a comment open.
  line = line.substr(0, validUtf8Prefix(line));
  switch (type) {
    case HtmlBlock::kRawText: {
      std::string lowered(line);
      for (char& c : lowered) c = lower(c);
      // Any of the three end tags closes the block, whichever one opened it.
      return lowered.find("</script>") != std::string::npos ||
             lowered.find("</pre>") != std::string::npos ||
             lowered.find("</style>") != std::string::npos;
    }
    case HtmlBlock::kComment:
      return line.find("-->") != std::string_view::npos;
    case HtmlBlock::kProcessing:
      return line.find("?>") != std::string_view::npos;
    case HtmlBlock::kDeclaration:
      return line.find('>') != std::string_view::npos;
    case HtmlBlock::kCdata:
      return line.find("]]>") != std::string_view::npos;
    default:
      return false;
  }
}

// Reads either `<...>` or a bare run up to a blank, and sets `dest` without angle brackets and
// with its escapes still in place. In `b(c))` the inner pair belongs to the destination and the
// last `)` ends it, giving 4.
std::size_t scanLinkDestination(std::string_view s, std::size_t i, std::string_view& dest) {
  std::size_t n = s.size();
  std::size_t k = i;
  if (k < n && s[k] == '<') {
    for (++k; k < n; ++k) {
      if (s[k] == '>') {
        dest = s.substr(i + 1, k - i - 1);
        // A destination that reaches the very end of the text fails, as in the bare form; `dest`
        // is set by then, so callers must go by the result.
        return k + 1 >= n ? std::string_view::npos : k + 1 - i;
      }
      // Here a backslash hides whatever byte follows, so `\>` does not close; the bare form
      // honours it only before punctuation.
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
    if (c == '\\' && k + 1 < n && isAsciiPunct(s[k + 1])) {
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

// Returns the length with both delimiters. An escaped closer does not end the title, so `'b\'`
// alone gives 0, and a title in parentheses may hold no unescaped `(`.
std::size_t scanLinkTitle(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  char open = s[i];
  char close = open == '(' ? ')' : open;
  if (open != '"' && open != '\'' && open != '(') return 0;
  for (std::size_t k = i + 1; k < s.size(); ++k) {
    char c = s[k];
    if (c == '\\' && k + 1 < s.size() && isAsciiPunct(s[k + 1])) {
      ++k;
    } else if (c == close) {
      return isValidUtf8(s.substr(i, k + 1 - i)) ? k + 1 - i : 0;
    } else if (open == '(' && c == '(') {
      return 0;
    }
  }
  return 0;
}

// Differs from scanLinkTitle() in that a closer after a backslash can still end the title if no
// better one follows: `'b\'` gives 4 here, while `'a\' b'` runs to its last quote in both.
std::size_t scanCmarkLinkTitle(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  char open = s[i];
  char close = open == '(' ? ')' : open;
  if (open != '"' && open != '\'' && open != '(') return 0;
  std::size_t last = std::string_view::npos;
  for (std::size_t k = i + 1; k < s.size(); ++k) {
    const bool afterBackslash = k > i + 1 && s[k - 1] == '\\';
    if (s[k] == close) {
      last = k;
      // A closer after a backslash is only remembered, and the search goes on for a plain one.
      if (!afterBackslash) break;
    } else if (open == '(' && s[k] == '(' && !afterBackslash) {
      break;
    }
  }
  if (last == std::string_view::npos) return 0;
  return isValidUtf8(s.substr(i, last + 1 - i)) ? last + 1 - i : 0;
}

std::size_t skipSpaceChars(std::string_view s, std::size_t i) {
  while (i < s.size() && isAsciiSpace(s[i])) ++i;
  return i;
}

// Stops before a second line feed, so it never crosses a blank line.
std::size_t skipSpacesAndOneNewline(std::string_view s, std::size_t i) {
  while (i < s.size() && isSpaceOrTab(s[i])) ++i;
  if (i < s.size() && s[i] == '\n') ++i;
  while (i < s.size() && isSpaceOrTab(s[i])) ++i;
  return i;
}

// Returns the length with brackets and sets `label` without them. An unescaped `[` inside gives 0;
// an empty or blank label is accepted here, so a caller that minds must check.
std::size_t scanLinkLabel(std::string_view s, std::size_t i, std::string_view& label) {
  if (i >= s.size() || s[i] != '[') return 0;
  std::size_t k = i + 1;
  std::size_t length = 0;
  while (k < s.size() && s[k] != '[' && s[k] != ']') {
    if (s[k] == '\\' && k + 1 < s.size() && isAsciiPunct(s[k + 1])) {
      k += 2;
      length += 2;
    } else {
      ++k;
      ++length;
    }
    // Counted in bytes, escapes as two, so the longest label accepted is one byte short of
    // kMaxLinkLabel. Testing inside the loop also bounds the work on an unclosed `[`.
    if (length >= kMaxLinkLabel) return 0;
  }
  if (k >= s.size() || s[k] != ']') return 0;
  label = s.substr(i + 1, k - i - 1);
  return k + 1 - i;
}

}  // namespace licensedb::internal::processors::markdown
