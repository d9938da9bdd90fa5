// What the reStructuredText renderer's files share: character classes, lines, markers, directives,
// the Document of events and the two sinks. Not thread-safe: one Document per rendering.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "licensedb/internal/processors/html2text_internal.h"
#include "licensedb/internal/processors/html_escape.h"
#include "licensedb/internal/processors/html_tokenizer.h"

namespace licensedb::internal::processors::rst {

// Containers nested deeper than this render their content as plain paragraphs, which keeps the
// recursion bounded and the total work linear whatever the input's nesting.
inline constexpr int kMaxDepth = 32;
inline constexpr size_t kTabWidth = 8;
// Relative indentation kept in literal blocks; more only inflates the output.
inline constexpr size_t kMaxLiteralIndent = 256;
// Longest role name and footnote label looked for; bounds the scan at every ':' and '['.
inline constexpr size_t kMaxRoleName = 64;
inline constexpr size_t kMaxLabel = 64;
inline constexpr int kMaxAliasHops = 8;

// ---------------------------------------------------------------------------------------------
// Character classes.

enum : uint16_t {
  kSpace = 1 << 0,
  kAlnum = 1 << 1,
  kStartPrefix = 1 << 2,  // may stand right before an inline start-string
  kEndSuffix = 1 << 3,    // may stand right after an inline end-string
  kSpecial = 1 << 4,      // makes the inline scanner stop and look
  kRefPunct = 1 << 5,     // isolated punctuation allowed inside reference names
  kUric = 1 << 6,         // may appear in a standalone URI
  kUriLast = 1 << 7,      // may end a standalone URI
  kScheme = 1 << 8,       // may appear in a URI scheme
  kEmailLocal = 1 << 9,   // may appear in the local part of an e-mail address
  kDomain = 1 << 10,      // may appear in a domain name
  kHigh = 1 << 11,        // a byte of a multi-byte UTF-8 sequence (or invalid UTF-8)
};

inline constexpr std::array<uint16_t, 256> kClasses = [] {
  std::array<uint16_t, 256> t{};
  auto set = [&t](std::string_view chars, uint16_t f) {
    for (char c : chars) t[static_cast<unsigned char>(c)] |= f;
  };
  set(" \t\n\r\f\v", kSpace | kStartPrefix | kEndSuffix);
  for (int c = '0'; c <= '9'; ++c) t[c] |= kAlnum;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kAlnum;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kAlnum;
  // Non-ASCII bytes count as punctuation around inline markup (quotes, dashes and brackets of
  // other scripts) and as letters inside reference names.
  for (int c = 0x80; c < 0x100; ++c) t[c] |= kHigh | kStartPrefix | kEndSuffix;
  set("'\"([{<\\-/:", kStartPrefix);
  set("'\")]}>\\-/:.,;!?", kEndSuffix);
  set("\\*`|_[:@&<>", kSpecial);
  set("-_.:+", kRefPunct);
  for (int c = 0; c < 128; ++c) {
    if (t[c] & kAlnum) t[c] |= kUric | kUriLast | kScheme | kEmailLocal | kDomain;
  }
  set("-_.!~*'();/:@&=+$,%#?[]", kUric);
  set("_~*/=+", kUriLast);
  set("+.-", kScheme);
  set("._%+-", kEmailLocal);
  set(".-", kDomain);
  return t;
}();

inline bool has(unsigned char c, uint16_t f) { return (kClasses[c] & f) != 0; }
inline bool isSpace(unsigned char c) { return has(c, kSpace); }
inline bool isNameChar(unsigned char c) { return has(c, kAlnum | kHigh); }
inline bool isAlpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline bool isAdornmentChar(unsigned char c) { return c > ' ' && c < 127 && !has(c, kAlnum); }

// Whether `open` before a start-string and `close` after it form a quoted pair like "(*)".
bool quotes(unsigned char open, unsigned char close);

inline std::string_view trimLeft(std::string_view s) {
  size_t k = 0;
  while (k < s.size() && isSpace(s[k])) ++k;
  return s.substr(k);
}

inline std::string_view trimRight(std::string_view s) {
  size_t k = s.size();
  while (k > 0 && isSpace(s[k - 1])) --k;
  return s.substr(0, k);
}

inline std::string_view trim(std::string_view s) { return trimLeft(trimRight(s)); }

inline std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Reference names compare case-insensitively with runs of whitespace folded to one space and
// backslash escapes removed.
std::string normalizeName(std::string_view s);

// A URI as written in a target or an embedded reference: whitespace removed, escapes resolved.
std::string cleanUri(std::string_view s);

// Display width of a title: UTF-8 continuation bytes take no column.
size_t width(std::string_view s);

// ---------------------------------------------------------------------------------------------
// Lines.

// One line of the source: its text from the first non-blank character with trailing blanks
// removed, and the column of that character with tabs expanded. Kept to 16 bytes since a
// document holds one per line (a line longer than 4 GiB would be cut).
class Line {
 public:
  Line() = default;
  Line(std::string_view text, size_t indent)
      : data_(text.data()),
        len_(static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX))),
        indent_(static_cast<uint32_t>(std::min(indent, kMaxIndent))) {}
  std::string_view text() const { return {data_, len_}; }
  size_t indent() const { return indent_; }
  bool Blank() const { return len_ == 0; }

 private:
  static constexpr size_t kMaxIndent = size_t{1} << 30;
  const char* data_ = nullptr;
  uint32_t len_ = 0;
  uint32_t indent_ = 0;
};

// Splits the source at LF, CR LF and lone CR line ends.
std::vector<Line> splitLines(std::string_view src);

// The end of the block that begins at `from` and goes on over blank lines and lines indented
// past column 0; trailing blank lines are not part of it.
size_t indentedEnd(const std::vector<Line>& lines, size_t from);

// Lines [from, to) with their common indentation removed, after an optional first line.
std::vector<Line> strip(const std::vector<Line>& lines, size_t from, size_t to,
                        std::string_view first = {});

bool isAdornment(std::string_view t);

// Length of the bullet that starts `t` ("*", "+", "-", "•", "‣", "⁃" followed by a space or the
// end of the line), or 0.
size_t bulletLength(std::string_view t);

// Position of the colon that closes the field marker at the start of `t` (":name: body"), or 0.
size_t fieldMarkerEnd(std::string_view t);

bool isSimpleTableBorder(std::string_view t);

bool isGridTableBorder(std::string_view t);

// The part of a line between columns [a, b).
std::string_view columns(const Line& line, size_t a, size_t b);

// A piece of a table row as a cell line: text without its surrounding blanks, with the count of
// leading blanks as indentation.
Line cellLine(std::string_view piece);

// ---------------------------------------------------------------------------------------------
// Enumerators.

enum class Sequence { kArabic, kLowerAlpha, kUpperAlpha, kLowerRoman, kUpperRoman, kAuto };
enum class Format { kPeriod, kParen, kParens };

struct Enumerator {
  Sequence sequence;
  Format format;
  int ordinal;
  size_t textStart;  // where the item's text begins in the line
};

// Reads the enumerator at the start of `t`. With `prev`, only the enumerator that continues that
// list (same format and sequence, next ordinal, or "#") is accepted.
std::optional<Enumerator> parseEnumerator(std::string_view t, const Enumerator* prev);

// ---------------------------------------------------------------------------------------------
// Directives.

enum class DirectiveKind {
  kDrop,              // raw, include, contents, ...: no text
  kImage,             // image, figure: no text, but a link when the image has a target
  kAdmonition,        // note, warning, ...: a label and the content
  kTitledAdmonition,  // admonition: the argument is the title
  kTitledBody,        // topic, sidebar, table, ...: the argument is a visible title
  kBody,              // container, class, only, ...: the content alone
  kCsvTable,          // csv-table: content rows of comma-separated cells
  kArgument,          // rubric, centered: the argument alone
  kCode,              // code, code-block, sourcecode, ...: the content as a literal block
  kParsedLiteral,     // parsed-literal: a literal block with inline markup
};

struct DirectiveInfo {
  std::string_view name;
  DirectiveKind kind;
  std::string_view label;  // admonition label
};

const DirectiveInfo* findDirective(std::string_view name);

// Splits "name:: arguments" into the directive name and its arguments, or fails when `s` does
// not start with a directive marker.
std::optional<std::pair<std::string_view, std::string_view>> splitDirective(std::string_view s);

// Characters of a `unicode` substitution: hexadecimal and decimal codes and literal text; ".."
// starts a comment.
std::string decodeUnicode(std::string_view data);

// ---------------------------------------------------------------------------------------------
// The document: block parsing into events, then rendering.

// A run of the arena: markup written as it stands, inline text to render, or text to escape.
struct Event {
  enum Kind : uint8_t { kMarkup, kInline, kText, kImageLink };
  Kind kind = kMarkup;
  size_t off = 0;
  size_t len = 0;
};

// The answer to the last "first line at or after `lo` that ..." question over one list of lines:
// the same question asked from a later start gets the same answer while it lies ahead.
struct ScanCache {
  size_t lo = 0;
  size_t found = 0;
  bool valid = false;
};

struct Target {
  std::string value;  // a URI, or for an alias the normalized name of another target
  bool alias = false;
};

struct Substitution {
  std::string text;
  bool markup = false;  // the text is inline markup (replace), not plain characters
  std::string target;   // an image's link target: a URI or a reference ("name_")
};

// The value of the directive option `name` (":name: value", continued on indented lines) among
// the options that follow the argument lines of a directive's body, or "".
std::string optionValue(const std::vector<Line>& body, std::string_view name);

template <class Sink>
class InlineRenderer;

// One rendering: parses the block structure of the lines into events (markup, inline text, plain
// text) over one arena, collecting targets and substitutions on the way; then renders the events,
// so that references may come before the targets they name.
class Document {
 public:
  explicit Document(std::string_view source) : budget_(source.size() * 8 + (size_t{1} << 20)) {}

  // Parses the block structure of `source` into events; then Emit renders them, once.
  void Parse(std::string_view source);
  template <class Sink>
  void Emit(Sink& out);

 private:
  template <class Sink>
  friend class InlineRenderer;

  // Block structure. Each element parser takes the lines of the current block and the index of
  // the element's first line, and returns the index of the first line after the element.
  void Blocks(const std::vector<Line>& lines, int depth);
  void Nested(const std::vector<Line>& lines, int depth);
  void Flat(const std::vector<Line>& lines);
  size_t BodyElement(const std::vector<Line>& lines, size_t i, int depth, bool& literalNext,
                     ScanCache& tableEnd);
  size_t Paragraph(const std::vector<Line>& lines, size_t i, bool& literalNext);
  void Title(std::string_view text, char adornment, bool overline, int depth);
  size_t BulletList(const std::vector<Line>& lines, size_t i, int depth);
  size_t EnumeratedList(const std::vector<Line>& lines, size_t i, Enumerator e, int depth);
  size_t FieldList(const std::vector<Line>& lines, size_t i, int depth);
  size_t DefinitionItem(const std::vector<Line>& lines, size_t i, int depth);
  size_t LineBlock(const std::vector<Line>& lines, size_t i);
  size_t SimpleTable(const std::vector<Line>& lines, size_t i, int depth, ScanCache& tableEnd);
  size_t GridTable(const std::vector<Line>& lines, size_t i, int depth);
  size_t Explicit(const std::vector<Line>& lines, size_t i, int depth);
  // A target's `marker` is the rest of its first line after ".. _" (after "__" when `anonymous`
  // is set by the short form); a substitution's is the rest after ".. ", from its "|name|".
  void HyperlinkTarget(std::string_view marker, const std::vector<Line>& body, bool anonymous);
  void SubstitutionDefinition(std::string_view marker, const std::vector<Line>& body);
  void Directive(const DirectiveInfo& info, std::string_view args, const std::vector<Line>& body,
                 int depth);
  void CsvTable(const std::vector<Line>& content);
  void Literal(const std::vector<Line>& lines, size_t from, size_t to, std::string_view open,
               Event::Kind kind = Event::kText);
  void Row(std::vector<std::vector<Line>>& cells, std::vector<size_t>& used, bool header,
           int depth);

  // Events.
  // Markup joins the previous event when that is markup too, which keeps the event list short.
  void Markup(std::string_view markup) {
    if (!events_.empty() && events_.back().kind == Event::kMarkup &&
        events_.back().off + events_.back().len == arena_.size()) {
      events_.back().len += markup.size();
    } else {
      events_.push_back({Event::kMarkup, arena_.size(), markup.size()});
    }
    arena_.append(markup);
  }
  void Text(Event::Kind kind, std::string_view text) {
    size_t off = arena_.size();
    arena_.append(text);
    events_.push_back({kind, off, text.size()});
  }
  void EndText(Event::Kind kind, size_t off) {
    events_.push_back({kind, off, arena_.size() - off});
  }

  // Targets.
  // The URI of a named target after following aliases, or nullptr when there is none.
  const std::string* Resolve(std::string name) const;
  // The URI that an image target names: the target itself, or the URI of the reference
  // "name_"; nullptr when the reference has no target.
  const std::string* ResolveImageTarget(const std::string& target) const;
  // The URI of the next anonymous target in document order, or nullptr.
  const std::string* NextAnonymous();
  // Takes `bytes` from the budget, or reports that it is spent.
  bool Spend(size_t bytes) {
    if (bytes > budget_) return false;
    budget_ -= bytes;
    return true;
  }
  // `uri` if the budget still allows copying it into the output, else nullptr.
  const std::string* Afford(const std::string* uri) {
    return uri != nullptr && Spend(uri->size()) ? uri : nullptr;
  }

  std::vector<Event> events_;
  std::string arena_;
  std::unordered_map<std::string, Target> targets_;
  std::vector<Target> anonymous_;
  size_t nextAnonymous_ = 0;
  std::unordered_map<std::string, Substitution> substitutions_;
  std::unordered_map<std::string, std::string> substitutionsFolded_;  // lower-case -> name
  std::vector<std::pair<char, bool>> titleStyles_;
  std::vector<std::string> pendingTargets_;  // internal targets waiting for a chained URI
  size_t pendingStamp_ = 0;                  // arena size when the last internal target was seen
  size_t defListEnd_ = SIZE_MAX;  // arena size right after the last definition list's end
  // Bytes that substitutions and resolved targets may still copy into the output: bounds the
  // blow-up of many short references to one long definition.
  size_t budget_;
};

// ---------------------------------------------------------------------------------------------
// Output. The renderer writes through a sink: markup of its own (whole tags and the text between
// them), plain text holding no '&', '<' or '>', text that may hold them, and tags.

// Builds the HTML.
class HtmlSink {
 public:
  explicit HtmlSink(size_t expected) { out_.reserve(expected); }

  void Markup(std::string_view html) { out_.append(html); }
  void Plain(std::string_view s) { out_.append(s); }
  void Text(std::string_view s) { appendEscaped(s, out_, Quotes::Kept); }
  void Char(unsigned char c) {
    const char ch = static_cast<char>(c);
    appendEscaped({&ch, 1}, out_, Quotes::Kept);
  }
  void Start(std::string_view tag) {
    out_ += '<';
    out_.append(tag);
    out_ += '>';
  }
  void End(std::string_view tag) {
    out_ += "</";
    out_.append(tag);
    out_ += '>';
  }
  // An "a" start tag whose href is `scheme` followed by `href`.
  void StartLink(std::string_view href, std::string_view scheme = {}) {
    out_ += "<a href=\"";
    out_.append(scheme);
    appendEscaped(href, out_);
    out_ += "\">";
  }

  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Hands the rendering to a TextWriter as the tokens that the tokenizer would read from the HTML,
// without building it. Text is gathered up to the next tag, because text that stands side by
// side in the HTML is one token there: the writer compares a whole token with a link's target
// and finds references only inside one. Text needs no decoding, as the HTML would hold it
// escaped; what the tokenizer changes besides is done here: a leading byte order mark dropped,
// line ends normalised, and NUL in an attribute value made U+FFFD.
class TextSink {
 public:
  explicit TextSink(TextWriter& writer) : writer_(writer) {}

  // The renderer's own markup: tags without character references or '>' inside attribute
  // values, and no href (links come through StartLink).
  void Markup(std::string_view html);
  void Plain(std::string_view s) { text_.append(s); }
  void Text(std::string_view s) { text_.append(s); }
  void Char(unsigned char c) { text_ += static_cast<char>(c); }
  void Start(std::string_view tag) { Tag(TokenType::kStartTag, tag, std::nullopt); }
  void End(std::string_view tag) { Tag(TokenType::kEndTag, tag, std::nullopt); }
  void StartLink(std::string_view href, std::string_view scheme = {});
  // Writes the text after the last tag.
  void Finish() { Flush(); }

 private:
  void Tag(TokenType type, std::string_view name, std::optional<std::string_view> href);
  void Flush();

  TextWriter& writer_;
  std::string text_;  // text since the last tag
  std::string href_;
  bool started_ = false;  // something has been handed on: a byte order mark is no longer first
};

}  // namespace licensedb::internal::processors::rst
