// What the Markdown parser's files share: character classes, scanners of HTML and links, reference
// definitions and the two phases. Scanners are thread-safe; a phase's parser serves one document.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "licensedb/internal/processors/markdown_parser.h"
#include "licensedb/internal/processors/markdown_tree.h"

namespace licensedb::internal::processors::markdown {

inline constexpr std::size_t kTabStop = 4;
inline constexpr std::size_t kCodeIndent = 4;
// Block quotes and lists nested deeper than this are not opened: their markers stay text. Every
// line is matched against the open containers, so their depth bounds the work per line.
inline constexpr std::uint8_t kMaxNesting = 32;
// Bracket openers kept for links; the oldest beyond this stay text. A link reaching further back
// would need as many brackets closed in between.
inline constexpr std::size_t kMaxBrackets = 1000;
// Emphasis delimiter runs kept for one inline container. Each costs a node and a record until the
// container ends; past this many, further runs stay literal text, so that a container of nothing
// but delimiters holds memory in proportion to the cap, not to its length.
inline constexpr std::size_t kMaxDelimiters = std::size_t{1} << 16;
inline constexpr std::size_t kMaxLinkLabel = 1000;
inline constexpr int kMaxLinkParens = 32;

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

inline bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
inline bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
inline bool isAsciiPunct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool startsWithIgnoringCase(std::string_view s, std::string_view lowerPrefix);

// Letters and digits, counting every byte of a non-ASCII character as part of a word.
inline bool isWordByte(char c) { return isAlnum(c) || static_cast<unsigned char>(c) >= 0x80; }

// The code point starting at s[i]; a malformed sequence reads as a line end, a space.
char32_t decodeAt(std::string_view s, std::size_t i);

// The code point ending just before s[i], likewise.
char32_t decodeBefore(std::string_view s, std::size_t i);

bool isValidUtf8(std::string_view s);

// The length of the longest prefix of `s` that is valid UTF-8.
std::size_t validUtf8Prefix(std::string_view s);

bool isUnicodeSpace(char32_t c);

bool isUnicodePunct(char32_t c);

// Decodes the entity or numeric character reference at s[i] == '&' into `out`; returns its
// length, or 0 when there is none.
std::size_t decodeEntity(std::string_view s, std::size_t i, std::string& out);

// `s` with entities decoded and backslash escapes of punctuation removed, in that order.
std::string unescape(std::string_view s);

inline std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A link label as references are looked up: whitespace runs collapsed, case folded.
std::string normalizeLabel(std::string_view label);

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

inline bool isTagNameStart(char c) { return isAlpha(c); }
inline bool isTagNameChar(char c) { return isAlnum(c) || c == '-'; }
inline bool isAttrNameStart(char c) { return isAlpha(c) || c == '_' || c == ':'; }
inline bool isAttrNameChar(char c) {
  return isAlnum(c) || c == '_' || c == '.' || c == ':' || c == '-';
}

struct QuoteSearch {
  CloserSearch dq{"\""};
  CloserSearch sq{"'"};
  void Reset() {
    dq.Reset();
    sq.Reset();
  }
};

// An open tag: "<" name attributes, optional "/", ">".
std::size_t scanOpenTag(std::string_view s, std::size_t i, QuoteSearch& quotes);

// A closing tag: "</" name, whitespace, ">".
std::size_t scanClosingTag(std::string_view s, std::size_t i);

// The kinds of HTML block, by what opens them, in CommonMark's order.
enum class HtmlBlock : std::uint8_t {
  kNone,
  kRawText,      // <script, <pre or <style: ends at a line with one of their closing tags
  kComment,      // <!--: ends at a line with -->
  kProcessing,   // <?: ends at a line with ?>
  kDeclaration,  // <! and a capital letter: ends at a line with >
  kCdata,        // <![CDATA[: ends at a line with ]]>
  kBlockTag,     // a tag of a block-level element: ends at a blank line
  kOtherTag,     // any other whole tag alone on its line, not inside a paragraph: the same
};

// Whether an HTML block of the kind ends at a blank line rather than at a closer.
constexpr bool endsAtBlankLine(HtmlBlock type) {
  return type == HtmlBlock::kBlockTag || type == HtmlBlock::kOtherTag;
}

// Whether an opener of the kind opens an HTML block only when its closer follows in the same run
// of non-blank lines (the parser's HtmlOpenerFilter decides).
constexpr bool opensOnlyBeforeItsCloser(HtmlBlock type) {
  return type == HtmlBlock::kProcessing || type == HtmlBlock::kDeclaration ||
         type == HtmlBlock::kCdata;
}

// The kind of HTML block that `line` (from its first non-space, "<") starts, kNone for none.
HtmlBlock htmlBlockStart(std::string_view s, bool interruptsParagraph);

// Whether `line` (from its first non-space) ends an HTML block of the kind: the closer must come
// after valid UTF-8 only, as GitHub's renderer scans for it.
bool htmlBlockEnds(HtmlBlock type, std::string_view line);

// A link destination at s[i]: "<...>" on one line, or a run of non-space characters in which
// parentheses nest at most 32 deep (the bound keeps every scan short) and close before the run's
// end, unless a space ends it. Sets `dest` (without the pointy brackets) and returns the length;
// npos for none, also when the text ends first.
std::size_t scanLinkDestination(std::string_view s, std::size_t i, std::string_view& dest);

// A link title at s[i]: in double or single quotes, or in parentheses. Returns the length with
// the delimiters, 0 for none.
std::size_t scanLinkTitle(std::string_view s, std::size_t i);

// The link title that cmark-gfm 0.29 scans at s[i]. It takes a backslash before a closer for a
// character of the title and the closer for the end, as it can: the title ends at the first closer
// after anything but a backslash, or at the last closer when each follows one, but not past an
// opening parenthesis after anything but a backslash.
std::size_t scanCmarkLinkTitle(std::string_view s, std::size_t i);

std::size_t skipSpaceChars(std::string_view s, std::size_t i);

// Spaces and tabs, at most one line end, spaces and tabs.
std::size_t skipSpacesAndOneNewline(std::string_view s, std::size_t i);

// A link label "[...]" at s[i]: at most 999 characters, no unescaped bracket inside. Sets
// `label` to the text between the brackets and returns the length with them; 0 for none.
std::size_t scanLinkLabel(std::string_view s, std::size_t i, std::string_view& label);

struct Reference {
  std::string_view url;
  std::string_view title;
};
using ReferenceMap = std::unordered_map<std::string, Reference>;

// Builds the block structure of `source` into `doc`, its root included, and gathers the link
// reference definitions into `refs`.
void parseBlocks(Document& doc, ReferenceMap& refs, std::string_view source);

// Parses the inlines of one paragraph, heading or table cell at a time, with the references
// that the block phase gathered.
class InlineParser {
 public:
  InlineParser(Document& doc, const ReferenceMap& refs);
  ~InlineParser();

  // A definition's target and title are written wherever it is used, so a long one used often
  // would make the text grow with the product of the two: uses beyond `budget` bytes of them in
  // all stay text.
  void SetReferenceBudget(std::size_t budget);
  // Replaces the text of `container` by its inline children.
  void Parse(std::int32_t container);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace licensedb::internal::processors::markdown
