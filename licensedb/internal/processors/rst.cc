// A compact reStructuredText renderer: a block parser over indentation-stripped lines that emits a
// list of events, then an inline pass that renders text runs once all targets are known, into a
// sink that either builds the HTML or hands its tokens straight to the text writer.
#include "licensedb/internal/processors/rst.h"

#include <algorithm>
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
#include "licensedb/internal/processors/html_tokenizer.h"

namespace licensedb::internal::processors {
namespace {

// Containers nested deeper than this render their content as plain paragraphs, which keeps the
// recursion bounded and the total work linear whatever the input's nesting.
constexpr int kMaxDepth = 32;
constexpr size_t kTabWidth = 8;
// Relative indentation kept in literal blocks; more only inflates the output.
constexpr size_t kMaxLiteralIndent = 256;
// Longest role name and footnote label looked for; bounds the scan at every ':' and '['.
constexpr size_t kMaxRoleName = 64;
constexpr size_t kMaxLabel = 64;
constexpr int kMaxAliasHops = 8;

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

constexpr std::array<uint16_t, 256> kClasses = [] {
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

inline bool Has(unsigned char c, uint16_t f) { return (kClasses[c] & f) != 0; }
inline bool IsSpace(unsigned char c) { return Has(c, kSpace); }
inline bool IsNameChar(unsigned char c) { return Has(c, kAlnum | kHigh); }
inline bool IsAlpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline bool IsAdornmentChar(unsigned char c) { return c > ' ' && c < 127 && !Has(c, kAlnum); }

// Whether `open` before a start-string and `close` after it form a quoted pair like "(*)".
bool Quotes(unsigned char open, unsigned char close) {
  switch (open) {
    case '(':
      return close == ')';
    case '[':
      return close == ']';
    case '{':
      return close == '}';
    case '<':
      return close == '>';
    case '\'':
      return close == '\'';
    case '"':
      return close == '"';
    default:
      return false;
  }
}

std::string_view TrimLeft(std::string_view s) {
  size_t k = 0;
  while (k < s.size() && IsSpace(s[k])) ++k;
  return s.substr(k);
}

std::string_view TrimRight(std::string_view s) {
  size_t k = s.size();
  while (k > 0 && IsSpace(s[k - 1])) --k;
  return s.substr(0, k);
}

std::string_view Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// Reference names compare case-insensitively with runs of whitespace folded to one space and
// backslash escapes removed.
std::string NormalizeName(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool space = false;
  for (size_t k = 0; k < s.size(); ++k) {
    char c = s[k];
    if (c == '\\' && k + 1 < s.size()) c = s[++k];
    if (IsSpace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += Lower(c);
  }
  return out;
}

// A URI as written in a target or an embedded reference: whitespace removed, escapes resolved.
std::string CleanUri(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t k = 0; k < s.size(); ++k) {
    char c = s[k];
    if (c == '\\' && k + 1 < s.size()) c = s[++k];
    if (!IsSpace(c)) out += c;
  }
  return out;
}

void AppendEscaped(std::string& out, unsigned char c) {
  switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    default:
      out += static_cast<char>(c);
  }
}

void AppendEscaped(std::string& out, std::string_view s) {
  size_t seg = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    char c = s[k];
    if (c == '&' || c == '<' || c == '>') {
      out.append(s.substr(seg, k - seg));
      AppendEscaped(out, static_cast<unsigned char>(c));
      seg = k + 1;
    }
  }
  out.append(s.substr(seg));
}

void AppendAttribute(std::string& out, std::string_view s) {
  size_t seg = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    char c = s[k];
    if (c == '&' || c == '<' || c == '>' || c == '"') {
      out.append(s.substr(seg, k - seg));
      if (c == '"') {
        out += "&quot;";
      } else {
        AppendEscaped(out, static_cast<unsigned char>(c));
      }
      seg = k + 1;
    }
  }
  out.append(s.substr(seg));
}

// Display width of a title: UTF-8 continuation bytes take no column.
size_t Width(std::string_view s) {
  size_t w = 0;
  for (unsigned char c : s) w += (c & 0xC0) != 0x80;
  return w;
}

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
std::vector<Line> SplitLines(std::string_view src) {
  if (src.starts_with("\xEF\xBB\xBF")) src.remove_prefix(3);
  std::vector<Line> lines;
  lines.reserve(src.size() / 40 + 1);
  auto add = [&lines](std::string_view raw) {
    size_t k = 0;
    size_t col = 0;
    while (k < raw.size() && IsSpace(raw[k])) {
      col = raw[k] == '\t' ? (col / kTabWidth + 1) * kTabWidth : col + 1;
      ++k;
    }
    std::string_view text = TrimRight(raw.substr(k));
    // A run of blank lines weighs as one: their number changes nothing but whitespace.
    if (!text.empty() || lines.empty() || !lines.back().Blank()) {
      lines.push_back({text, text.empty() ? 0 : col});
    }
  };
  size_t pos = 0;
  while (true) {
    size_t nl = src.find('\n', pos);
    size_t end = nl == std::string_view::npos ? src.size() : nl;
    std::string_view raw = src.substr(pos, end - pos);
    for (size_t cr = raw.find('\r'); cr != std::string_view::npos && cr + 1 < raw.size();
         cr = raw.find('\r')) {
      add(raw.substr(0, cr));
      raw.remove_prefix(cr + 1);
    }
    add(raw);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

// The end of the block that begins at `from` and goes on over blank lines and lines indented
// past column 0; trailing blank lines are not part of it.
size_t IndentedEnd(const std::vector<Line>& lines, size_t from) {
  size_t end = from;
  for (size_t j = from; j < lines.size(); ++j) {
    if (lines[j].Blank()) continue;
    if (lines[j].indent() == 0) break;
    end = j + 1;
  }
  return end;
}

// Lines [from, to) with their common indentation removed, after an optional first line.
std::vector<Line> Strip(const std::vector<Line>& lines, size_t from, size_t to,
                        std::string_view first = {}) {
  size_t min = SIZE_MAX;
  for (size_t k = from; k < to; ++k) {
    if (!lines[k].Blank()) min = std::min(min, lines[k].indent());
  }
  std::vector<Line> out;
  out.reserve(to - from + 1);
  if (!first.empty()) out.push_back({first, 0});
  for (size_t k = from; k < to; ++k) {
    out.push_back(lines[k].Blank() ? Line{} : Line{lines[k].text(), lines[k].indent() - min});
  }
  return out;
}

bool IsAdornment(std::string_view t) {
  if (t.empty() || !IsAdornmentChar(t[0])) return false;
  return t.find_first_not_of(t[0]) == std::string_view::npos;
}

// Length of the bullet that starts `t` ("*", "+", "-", "•", "‣", "⁃" followed by a space or the
// end of the line), or 0.
size_t BulletLength(std::string_view t) {
  size_t len = 0;
  if (t[0] == '*' || t[0] == '+' || t[0] == '-') {
    len = 1;
  } else if (t.starts_with("\xE2\x80\xA2") || t.starts_with("\xE2\x80\xA3") ||
             t.starts_with("\xE2\x81\x83")) {
    len = 3;
  } else {
    return 0;
  }
  return t.size() == len || t[len] == ' ' || t[len] == '\t' ? len : 0;
}

// Position of the colon that closes the field marker at the start of `t` (":name: body"), or 0.
size_t FieldMarkerEnd(std::string_view t) {
  if (t.size() < 3 || t[0] != ':' || t[1] == ' ' || t[1] == ':') return 0;
  for (size_t k = 2; k < t.size(); ++k) {
    // A colon before a backtick is a role (":ref:`x`"), which no field name holds.
    if (t[k] == ':' && k + 1 < t.size() && t[k + 1] == '`') return 0;
    if (t[k] == ':' && t[k - 1] != ' ' && t[k - 1] != '\\' &&
        (k + 1 == t.size() || t[k + 1] == ' ' || t[k + 1] == '\t')) {
      return k;
    }
  }
  return 0;
}

bool IsSimpleTableBorder(std::string_view t) {
  if (t.empty() || t[0] != '=') return false;
  bool gap = false;
  for (char c : t) {
    if (c == ' ') {
      gap = true;
    } else if (c != '=') {
      return false;
    }
  }
  return gap;  // two columns at least: a single run of '=' is a section adornment
}

bool IsGridTableBorder(std::string_view t) {
  return t.size() >= 3 && t[0] == '+' && t.back() == '+' && (t[1] == '-' || t[1] == '=') &&
         t.find_first_not_of("+-=") == std::string_view::npos;
}

// The part of a line between columns [a, b).
std::string_view Columns(const Line& line, size_t a, size_t b) {
  size_t len = line.text().size();
  size_t from = a > line.indent() ? std::min(a - line.indent(), len) : 0;
  size_t to = b > line.indent() ? std::min(b - line.indent(), len) : 0;
  return from < to ? line.text().substr(from, to - from) : std::string_view{};
}

// A piece of a table row as a cell line: text without its surrounding blanks, with the count of
// leading blanks as indentation.
Line CellLine(std::string_view piece) {
  std::string_view text = Trim(piece);
  if (text.empty()) return {};
  return {text, static_cast<size_t>(text.data() - piece.data())};
}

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

int RomanValue(std::string_view token) {
  constexpr std::string_view kThousands[] = {"", "m", "mm", "mmm", "mmmm"};
  constexpr std::string_view kHundreds[] = {"",  "c",  "cc",  "ccc",  "cd",
                                            "d", "dc", "dcc", "dccc", "cm"};
  constexpr std::string_view kTens[] = {"", "x", "xx", "xxx", "xl", "l", "lx", "lxx", "lxxx", "xc"};
  constexpr std::string_view kOnes[] = {"", "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix"};
  if (token.empty() || token.size() > 16) return 0;
  std::string lower = LowerAscii(token);
  // Parse greedily digit by digit, taking the longest numeral that matches at each place.
  std::string_view rest = lower;
  int value = 0;
  auto take = [&rest](const std::string_view* table, int count) {
    for (int d = count - 1; d > 0; --d) {
      if (rest.starts_with(table[d])) {
        rest.remove_prefix(table[d].size());
        return d;
      }
    }
    return 0;
  };
  value += take(kThousands, 5) * 1000;
  value += take(kHundreds, 10) * 100;
  value += take(kTens, 10) * 10;
  value += take(kOnes, 10);
  return rest.empty() ? value : 0;
}

// Reads the enumerator at the start of `t`. With `prev`, only the enumerator that continues that
// list (same format and sequence, next ordinal, or "#") is accepted.
std::optional<Enumerator> ParseEnumerator(std::string_view t, const Enumerator* prev) {
  size_t k = 0;
  bool parens = t[0] == '(';
  if (parens) k = 1;
  size_t start = k;
  while (k < t.size() && k - start <= 10 && (Has(t[k], kAlnum) || t[k] == '#')) ++k;
  if (k == start || k >= t.size() || k - start > 10) return std::nullopt;
  std::string_view token = t.substr(start, k - start);
  Format format;
  if (parens) {
    if (t[k] != ')') return std::nullopt;
    format = Format::kParens;
  } else if (t[k] == ')') {
    format = Format::kParen;
  } else if (t[k] == '.') {
    format = Format::kPeriod;
  } else {
    return std::nullopt;
  }
  ++k;
  if (k < t.size() && t[k] != ' ' && t[k] != '\t') return std::nullopt;
  while (k < t.size() && (t[k] == ' ' || t[k] == '\t')) ++k;

  auto parseAs = [token](Sequence seq) -> int {
    switch (seq) {
      case Sequence::kArabic: {
        if (token.size() > 9) return 0;
        int v = 0;
        for (char c : token) {
          if (!IsDigit(c)) return 0;
          v = v * 10 + (c - '0');
        }
        return v;
      }
      case Sequence::kLowerAlpha:
        return token.size() == 1 && token[0] >= 'a' && token[0] <= 'z' ? token[0] - 'a' + 1 : 0;
      case Sequence::kUpperAlpha:
        return token.size() == 1 && token[0] >= 'A' && token[0] <= 'Z' ? token[0] - 'A' + 1 : 0;
      case Sequence::kLowerRoman:
        return token.find_first_not_of("ivxlcdm") == std::string_view::npos ? RomanValue(token) : 0;
      case Sequence::kUpperRoman:
        return token.find_first_not_of("IVXLCDM") == std::string_view::npos ? RomanValue(token) : 0;
      case Sequence::kAuto:
        return token == "#" ? 1 : 0;
    }
    return 0;
  };

  if (prev != nullptr) {
    if (format != prev->format) return std::nullopt;
    if (token == "#") return Enumerator{prev->sequence, format, prev->ordinal + 1, k};
    if (prev->sequence == Sequence::kAuto) return std::nullopt;
    int v = parseAs(prev->sequence);
    if (v != prev->ordinal + 1) return std::nullopt;
    return Enumerator{prev->sequence, format, v, k};
  }
  Sequence seq;
  if (token == "#") {
    seq = Sequence::kAuto;
  } else if (IsDigit(token[0])) {
    seq = Sequence::kArabic;
  } else if (token == "i") {
    seq = Sequence::kLowerRoman;
  } else if (token == "I") {
    seq = Sequence::kUpperRoman;
  } else if (token.size() == 1) {
    seq = token[0] >= 'a' ? Sequence::kLowerAlpha : Sequence::kUpperAlpha;
  } else {
    seq = token[0] >= 'a' ? Sequence::kLowerRoman : Sequence::kUpperRoman;
  }
  int v = parseAs(seq);
  if (v == 0) return std::nullopt;
  return Enumerator{seq, format, v, k};
}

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

constexpr DirectiveInfo kDirectives[] = {
    {"admonition", DirectiveKind::kTitledAdmonition, ""},
    {"attention", DirectiveKind::kAdmonition, "Attention!"},
    {"caution", DirectiveKind::kAdmonition, "Caution!"},
    {"centered", DirectiveKind::kArgument, ""},
    {"class", DirectiveKind::kBody, ""},
    {"code", DirectiveKind::kCode, ""},
    {"code-block", DirectiveKind::kCode, ""},
    {"compound", DirectiveKind::kBody, ""},
    {"container", DirectiveKind::kBody, ""},
    {"csv-table", DirectiveKind::kCsvTable, ""},
    {"danger", DirectiveKind::kAdmonition, "!DANGER!"},
    {"doctest", DirectiveKind::kCode, ""},
    {"epigraph", DirectiveKind::kBody, ""},
    {"error", DirectiveKind::kAdmonition, "Error"},
    {"glossary", DirectiveKind::kBody, ""},
    {"highlights", DirectiveKind::kBody, ""},
    {"hint", DirectiveKind::kAdmonition, "Hint"},
    {"figure", DirectiveKind::kImage, ""},
    {"hlist", DirectiveKind::kBody, ""},
    {"image", DirectiveKind::kImage, ""},
    {"important", DirectiveKind::kAdmonition, "Important"},
    {"list-table", DirectiveKind::kTitledBody, ""},
    {"math", DirectiveKind::kCode, ""},
    {"note", DirectiveKind::kAdmonition, "Note"},
    {"only", DirectiveKind::kBody, ""},
    {"parsed-literal", DirectiveKind::kParsedLiteral, ""},
    {"pull-quote", DirectiveKind::kBody, ""},
    {"rst-class", DirectiveKind::kBody, ""},
    {"rubric", DirectiveKind::kArgument, ""},
    {"seealso", DirectiveKind::kAdmonition, "See also"},
    {"sidebar", DirectiveKind::kTitledBody, ""},
    {"sourcecode", DirectiveKind::kCode, ""},
    {"table", DirectiveKind::kTitledBody, ""},
    {"testcode", DirectiveKind::kCode, ""},
    {"testoutput", DirectiveKind::kCode, ""},
    {"tip", DirectiveKind::kAdmonition, "Tip"},
    {"topic", DirectiveKind::kTitledBody, ""},
    {"warning", DirectiveKind::kAdmonition, "Warning"},
};

const DirectiveInfo* FindDirective(std::string_view name) {
  std::string lower = LowerAscii(name);
  for (const DirectiveInfo& d : kDirectives) {
    if (d.name == lower) return &d;
  }
  return nullptr;
}

// Splits "name:: arguments" into the directive name and its arguments, or fails when `s` does
// not start with a directive marker.
std::optional<std::pair<std::string_view, std::string_view>> SplitDirective(std::string_view s) {
  size_t k = 0;
  while (k < s.size() && (IsNameChar(s[k]) || Has(s[k], kRefPunct))) {
    if (s[k] == ':' && k + 1 < s.size() && s[k + 1] == ':') break;
    ++k;
  }
  if (k == 0 || !IsNameChar(s[0]) || !s.substr(k).starts_with("::")) return std::nullopt;
  if (k + 2 < s.size() && s[k + 2] != ' ' && s[k + 2] != '\t') return std::nullopt;
  return std::pair{s.substr(0, k), Trim(s.substr(k + 2))};
}

// Characters of a `unicode` substitution: hexadecimal and decimal codes and literal text; ".."
// starts a comment.
std::string DecodeUnicode(std::string_view data) {
  std::string out;
  size_t k = 0;
  while (k < data.size()) {
    while (k < data.size() && IsSpace(data[k])) ++k;
    size_t start = k;
    while (k < data.size() && !IsSpace(data[k])) ++k;
    std::string_view token = data.substr(start, k - start);
    if (token.empty()) break;
    if (token == "..") break;
    std::string lower = LowerAscii(token);
    std::string_view digits = lower;
    int base = 16;
    if (digits.starts_with("0x") || digits.starts_with("\\x") || digits.starts_with("\\u") ||
        digits.starts_with("u+")) {
      digits.remove_prefix(2);
    } else if (digits.starts_with("&#x") && digits.ends_with(";")) {
      digits = digits.substr(3, digits.size() - 4);
    } else if (digits.starts_with("x") || digits.starts_with("u")) {
      digits.remove_prefix(1);
    } else if (digits.find_first_not_of("0123456789") == std::string_view::npos) {
      base = 10;
    } else {
      digits = {};
    }
    uint32_t cp = 0;
    bool ok = !digits.empty() && digits.size() <= 8;
    for (char c : digits) {
      int d = IsDigit(c) ? c - '0' : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (d < 0) {
        ok = false;
        break;
      }
      cp = cp * base + d;
    }
    if (ok && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
      AppendUtf8(static_cast<char32_t>(cp), out);
    } else {
      out.append(token);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The document: block parsing into events, then rendering.

// A run of the arena: markup written as it stands, inline text to render, or text to escape.
struct Event {
  enum Kind : uint8_t { kHtml, kInline, kText, kImageLink };
  Kind kind = kHtml;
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
std::string OptionValue(const std::vector<Line>& body, std::string_view name) {
  size_t k = 0;
  while (k < body.size() && !body[k].Blank() && FieldMarkerEnd(body[k].text()) == 0) ++k;
  for (; k < body.size() && !body[k].Blank(); ++k) {
    size_t end = FieldMarkerEnd(body[k].text());
    if (end == 0 || body[k].indent() > 0 || LowerAscii(body[k].text().substr(1, end - 1)) != name) {
      continue;
    }
    std::string value(Trim(body[k].text().substr(end + 1)));
    for (size_t j = k + 1; j < body.size() && !body[j].Blank() && body[j].indent() > 0; ++j) {
      value.append(body[j].text());
    }
    return CleanUri(value);
  }
  return {};
}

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
  void Html(std::string_view markup) {
    if (!events_.empty() && events_.back().kind == Event::kHtml &&
        events_.back().off + events_.back().len == arena_.size()) {
      events_.back().len += markup.size();
    } else {
      events_.push_back({Event::kHtml, arena_.size(), markup.size()});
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
  void Text(std::string_view s) { AppendEscaped(out_, s); }
  void Char(unsigned char c) { AppendEscaped(out_, c); }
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
    AppendAttribute(out_, href);
    out_ += "\">";
  }

  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Makes CR LF and a lone CR into LF, as the HTML tokenizer does before anything else.
void NormaliseLineEnds(std::string& s) {
  size_t cr = s.find('\r');
  if (cr == std::string::npos) return;
  size_t write = cr;
  for (size_t read = cr; read < s.size(); ++read) {
    if (s[read] != '\r') {
      s[write++] = s[read];
      continue;
    }
    s[write++] = '\n';
    if (read + 1 < s.size() && s[read + 1] == '\n') ++read;
  }
  s.resize(write);
}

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
  void Markup(std::string_view html) {
    size_t i = 0;
    while (i < html.size()) {
      size_t open = html.find('<', i);
      if (open == std::string_view::npos) {
        text_.append(html.substr(i));
        return;
      }
      text_.append(html.substr(i, open - i));
      size_t close = html.find('>', open);
      if (close == std::string_view::npos) close = html.size();
      std::string_view tag = html.substr(open + 1, close - open - 1);
      TokenType type = TokenType::kStartTag;
      if (tag.starts_with('/')) {
        type = TokenType::kEndTag;
        tag.remove_prefix(1);
      } else if (tag.ends_with('/')) {
        type = TokenType::kSelfClosingTag;
      }
      Tag(type, tag.substr(0, std::min(tag.find_first_of(" /"), tag.size())), std::nullopt);
      i = close + 1;
    }
  }
  void Plain(std::string_view s) { text_.append(s); }
  void Text(std::string_view s) { text_.append(s); }
  void Char(unsigned char c) { text_ += static_cast<char>(c); }
  void Start(std::string_view tag) { Tag(TokenType::kStartTag, tag, std::nullopt); }
  void End(std::string_view tag) { Tag(TokenType::kEndTag, tag, std::nullopt); }
  void StartLink(std::string_view href, std::string_view scheme = {}) {
    href_.assign(scheme);
    for (size_t nul = href.find('\0'); nul != std::string_view::npos; nul = href.find('\0')) {
      href_.append(href.substr(0, nul));
      href_ += "\xEF\xBF\xBD";
      href.remove_prefix(nul + 1);
    }
    href_.append(href);
    NormaliseLineEnds(href_);
    Tag(TokenType::kStartTag, "a", href_);
  }
  // Writes the text after the last tag.
  void Finish() { Flush(); }

 private:
  void Tag(TokenType type, std::string_view name, std::optional<std::string_view> href) {
    Flush();
    // The writer tries its pattern of skipped elements on these two, and neither is one: like
    // every tag here they only end the text token before them, which Flush has done.
    if (name == "strong" || name == "span") return;
    writer_.Tag(type, name, href);
  }
  void Flush() {
    if (!started_) {
      started_ = true;
      if (text_.starts_with("\xEF\xBB\xBF")) text_.erase(0, 3);
    }
    if (text_.empty()) return;
    NormaliseLineEnds(text_);
    writer_.Text(TokenType::kText, text_);
    text_.clear();
  }

  TextWriter& writer_;
  std::string text_;  // text since the last tag
  std::string href_;
  bool started_ = false;  // something has been handed on: a byte order mark is no longer first
};

// ---------------------------------------------------------------------------------------------
// Inline markup.

template <class Sink>
class InlineRenderer {
 public:
  InlineRenderer(Document& doc, std::string_view s, Sink& out, bool substitutions)
      : doc_(doc), s_(s), n_(s.size()), out_(out), substitutions_(substitutions), esc_(s.size()) {
    for (size_t k = s_.find('\\'); k != std::string_view::npos && k + 1 < n_;
         k = s_.find('\\', k + 1)) {
      if (!esc_[k]) esc_[k + 1] = 1;
    }
  }

  void Run();

 private:
  enum EndKind { kEmphasisEnd, kStrongEnd, kLiteralEnd, kInterpretedEnd, kSubstitutionEnd, kKinds };
  enum class Interpreted { kPlain, kTarget };

  uint8_t At(size_t k) const { return static_cast<uint8_t>(s_[k]); }
  bool SuffixOk(size_t k) const { return k >= n_ || (Has(At(k), kEndSuffix) && !esc_[k]); }
  bool StartOk(size_t i, size_t len) const;
  size_t ReferenceSuffix(size_t k) const;
  size_t RoleSuffix(size_t k) const;
  bool ValidEnd(EndKind kind, size_t p) const;
  size_t FindEnd(EndKind kind, size_t from);

  void FlushTo(size_t k) {
    if (k > seg_) out_.Plain(s_.substr(seg_, k - seg_));
  }
  void Content(size_t a, size_t b);
  void RawContent(size_t a, size_t b) { out_.Text(s_.substr(a, b - a)); }
  void Link(const std::string* href, size_t a, size_t b);

  size_t Star(size_t i);
  size_t Backtick(size_t i, size_t markupStart, std::string_view role, Interpreted what);
  size_t Bar(size_t i);
  size_t Underscore(size_t i);
  size_t Bracket(size_t i);
  size_t Colon(size_t i);
  size_t AtSign(size_t i);
  void Reference(size_t a, size_t b, bool anonymous);
  void Role(std::string_view role, size_t a, size_t b);

  Document& doc_;
  std::string_view s_;
  size_t n_;
  Sink& out_;
  bool substitutions_;
  std::vector<uint8_t> esc_;  // esc_[k]: character k is escaped by a backslash
  size_t seg_ = 0;            // start of the plain text not yet written
  struct EndCache {
    size_t lo = 0;
    size_t found = 0;
    bool valid = false;
  };
  std::array<EndCache, kKinds> cache_{};
};

// A start-string of `len` characters at i: preceded by the start of text, whitespace or opening
// punctuation, followed by non-whitespace, and not quoted like "(*)".
template <class Sink>
bool InlineRenderer<Sink>::StartOk(size_t i, size_t len) const {
  if (i + len >= n_ || IsSpace(At(i + len))) return false;
  if (i == 0) return true;
  unsigned char prev = At(i - 1);
  return Has(prev, kStartPrefix) && !Quotes(prev, At(i + len));
}

// Length of a reference suffix ("_" or "__") at k.
template <class Sink>
size_t InlineRenderer<Sink>::ReferenceSuffix(size_t k) const {
  if (k < n_ && s_[k] == '_' && !esc_[k]) return k + 1 < n_ && s_[k + 1] == '_' ? 2 : 1;
  return 0;
}

// Length of a role marker (":name:") at k. The name is letters and digits with isolated
// punctuation between them, so ":py:func:" is one role.
template <class Sink>
size_t InlineRenderer<Sink>::RoleSuffix(size_t k) const {
  if (k >= n_ || s_[k] != ':' || k + 1 >= n_ || !IsNameChar(At(k + 1))) return 0;
  size_t j = k + 1;
  while (j < n_ && j - k <= kMaxRoleName) {
    if (IsNameChar(At(j))) {
      ++j;
    } else if (Has(At(j), kRefPunct) && j + 1 < n_ && IsNameChar(At(j + 1))) {
      j += 2;
    } else {
      break;
    }
  }
  return j < n_ && j - k <= kMaxRoleName && s_[j] == ':' ? j + 1 - k : 0;
}

template <class Sink>
bool InlineRenderer<Sink>::ValidEnd(EndKind kind, size_t p) const {
  if (p == 0 || IsSpace(At(p - 1))) return false;
  switch (kind) {
    case kEmphasisEnd:
      return !esc_[p] && SuffixOk(p + 1);
    case kStrongEnd:
      return !esc_[p] && p + 1 < n_ && s_[p + 1] == '*' && SuffixOk(p + 2);
    case kLiteralEnd:  // backslashes are literal inside inline literals
      return p + 1 < n_ && s_[p + 1] == '`' && SuffixOk(p + 2);
    case kInterpretedEnd: {
      if (esc_[p]) return false;
      size_t after = p + 1;
      size_t ref = ReferenceSuffix(after);
      after += ref != 0 ? ref : RoleSuffix(after);
      return SuffixOk(after);
    }
    case kSubstitutionEnd:
      return !esc_[p] && SuffixOk(p + 1 + ReferenceSuffix(p + 1));
    case kKinds:
      break;
  }
  return false;
}

// The first valid end-string of `kind` at or after `from`, or n_. Start-strings are met left to
// right, so each kind's queries only grow: remembering the last answer makes every kind's search
// cover the text once however many start-strings lack an end.
template <class Sink>
size_t InlineRenderer<Sink>::FindEnd(EndKind kind, size_t from) {
  if (from >= n_) return n_;
  EndCache& c = cache_[kind];
  if (c.valid && from >= c.lo && from <= c.found) return c.found;
  char key = kind == kEmphasisEnd || kind == kStrongEnd ? '*'
             : kind == kSubstitutionEnd                 ? '|'
                                                        : '`';
  size_t p = from;
  while (true) {
    p = s_.find(key, p);
    if (p == std::string_view::npos) {
      p = n_;
      break;
    }
    if (ValidEnd(kind, p)) break;
    ++p;
  }
  c = {from, p, true};
  return p;
}

// Text of markup content: backslash escapes resolved (an escaped blank disappears), HTML escaped.
template <class Sink>
void InlineRenderer<Sink>::Content(size_t a, size_t b) {
  size_t seg = a;
  for (size_t k = a; k < b; ++k) {
    unsigned char c = At(k);
    if (c == '\\' && !esc_[k]) {
      out_.Plain(s_.substr(seg, k - seg));
      seg = k + 1;
      if (k + 1 < b && IsSpace(At(k + 1))) seg = ++k + 1;
    } else if (c == '&' || c == '<' || c == '>') {
      out_.Plain(s_.substr(seg, k - seg));
      out_.Char(c);
      seg = k + 1;
    }
  }
  if (seg < b) out_.Plain(s_.substr(seg, b - seg));
}

template <class Sink>
void InlineRenderer<Sink>::Link(const std::string* href, size_t a, size_t b) {
  if (href != nullptr && !href->empty()) {
    out_.StartLink(*href);
    Content(a, b);
    out_.End("a");
  } else {
    Content(a, b);
  }
}

template <class Sink>
void InlineRenderer<Sink>::Run() {
  size_t i = 0;
  while (i < n_) {
    unsigned char c = At(i);
    if (!Has(c, kSpecial)) {
      ++i;
      continue;
    }
    if (esc_[i]) {
      if (c == '&' || c == '<' || c == '>') {
        FlushTo(i);
        out_.Char(c);
        seg_ = i + 1;
      }
      ++i;
      continue;
    }
    switch (c) {
      case '\\':
        FlushTo(i);
        ++i;
        if (i < n_ && IsSpace(At(i))) ++i;
        seg_ = i;
        break;
      case '&':
      case '<':
      case '>':
        FlushTo(i);
        out_.Char(c);
        seg_ = ++i;
        break;
      case '*':
        i = Star(i);
        break;
      case '`':
        i = Backtick(i, i, {}, Interpreted::kPlain);
        break;
      case '|':
        i = Bar(i);
        break;
      case '_':
        i = Underscore(i);
        break;
      case '[':
        i = Bracket(i);
        break;
      case ':':
        i = Colon(i);
        break;
      case '@':
        i = AtSign(i);
        break;
      default:
        ++i;
    }
  }
  FlushTo(n_);
}

template <class Sink>
size_t InlineRenderer<Sink>::Star(size_t i) {
  if (i + 1 < n_ && s_[i + 1] == '*') {
    if (StartOk(i, 2)) {
      size_t e = FindEnd(kStrongEnd, i + 3);
      if (e < n_) {
        FlushTo(i);
        out_.Start("strong");
        Content(i + 2, e);
        out_.End("strong");
        return seg_ = e + 2;
      }
    }
    return i + 2;
  }
  if (StartOk(i, 1)) {
    size_t e = FindEnd(kEmphasisEnd, i + 2);
    if (e < n_) {
      FlushTo(i);
      out_.Start("em");
      Content(i + 1, e);
      out_.End("em");
      return seg_ = e + 1;
    }
  }
  return i + 1;
}

// Interpreted text, hyperlink references and inline literals starting with the backtick at i;
// `markupStart` is where a role prefix or target marker began.
template <class Sink>
size_t InlineRenderer<Sink>::Backtick(size_t i, size_t markupStart, std::string_view role,
                                      Interpreted what) {
  if (i + 1 < n_ && s_[i + 1] == '`') {
    if (markupStart == i && StartOk(i, 2)) {
      size_t e = FindEnd(kLiteralEnd, i + 3);
      if (e < n_) {
        FlushTo(i);
        out_.Start("code");
        RawContent(i + 2, e);
        out_.End("code");
        return seg_ = e + 2;
      }
    }
    return markupStart == i ? i + 2 : markupStart + 1;
  }
  if (markupStart == i ? !StartOk(i, 1) : (i + 1 >= n_ || IsSpace(At(i + 1)))) {
    return markupStart + 1;
  }
  size_t e = FindEnd(kInterpretedEnd, i + 2);
  if (e >= n_) return markupStart + 1;
  size_t after = e + 1;
  size_t ref = ReferenceSuffix(after);
  std::string_view suffixRole;
  if (ref == 0) {
    size_t r = RoleSuffix(after);
    if (r != 0) suffixRole = s_.substr(after + 1, r - 2);
    after += r;
  } else {
    after += ref;
  }
  FlushTo(markupStart);
  if (what == Interpreted::kTarget) {
    Content(i + 1, e);
  } else if (ref != 0) {
    Reference(i + 1, e, ref == 2);
  } else {
    Role(!role.empty() ? role : suffixRole, i + 1, e);
  }
  return seg_ = after;
}

// A hyperlink reference over the content [a, b): `text <uri>`_, `text <name_>`_ or `name`_.
template <class Sink>
void InlineRenderer<Sink>::Reference(size_t a, size_t b, bool anonymous) {
  size_t textEnd = b;
  const std::string* href = nullptr;
  std::string embeddedUri;
  bool embedded = false;
  if (b > a + 1 && s_[b - 1] == '>' && !esc_[b - 1]) {
    for (size_t k = b - 1; k-- > a;) {
      if (s_[k] == '<' && !esc_[k] && (k == a || IsSpace(At(k - 1)))) {
        embedded = true;
        std::string_view rawUri = s_.substr(k + 1, b - 1 - (k + 1));
        std::string uri = CleanUri(rawUri);
        textEnd = k;
        while (textEnd > a && IsSpace(At(textEnd - 1))) --textEnd;
        if (uri.size() > 1 && uri.back() == '_' && !(rawUri.size() >= 2 && esc_[b - 2])) {
          std::string_view name = std::string_view(uri).substr(0, uri.size() - 1);
          if (name.size() >= 2 && name.front() == '`' && name.back() == '`') {
            name = name.substr(1, name.size() - 2);
          }
          href = doc_.Afford(doc_.Resolve(NormalizeName(name)));
        } else {
          if (!anonymous && textEnd > a) {
            doc_.targets_.try_emplace(NormalizeName(s_.substr(a, textEnd - a)), Target{uri});
          }
          embeddedUri = std::move(uri);
          href = &embeddedUri;
        }
        if (textEnd == a) {  // `<uri>`_ shows the URI itself
          a = k + 1;
          textEnd = b - 1;
        }
        break;
      }
    }
  }
  if (!embedded) {
    href = doc_.Afford(anonymous ? doc_.NextAnonymous()
                                 : doc_.Resolve(NormalizeName(s_.substr(a, b - a))));
  }
  Link(href, a, textEnd);
}

template <class Sink>
void InlineRenderer<Sink>::Role(std::string_view role, size_t a, size_t b) {
  std::string name = LowerAscii(role);
  std::string_view tag = "cite";
  std::string_view prefix;  // text the role shows before its content
  if (name == "emphasis") {
    tag = "em";
  } else if (name == "strong") {
    tag = "strong";
  } else if (name == "literal" || name == "code" || name == "math") {
    tag = "code";
  } else if (name == "sup" || name == "superscript") {
    tag = "sup";
  } else if (name == "sub" || name == "subscript") {
    tag = "sub";
  } else if (name == "pep" || name == "pep-reference") {
    tag = "span", prefix = "PEP ";
  } else if (name == "rfc" || name == "rfc-reference") {
    tag = "span", prefix = "RFC ";
  } else if (!name.empty() && name != "title-reference" && name != "title" && name != "t") {
    // Roles of documentation tools (:ref:, :doc:, :func:, ...): show the title of "title <target>"
    // and drop the markers "~" and "!" that such roles put before a target.
    tag = "span";
    if (b > a && s_[b - 1] == '>') {
      for (size_t k = b - 1; k-- > a;) {
        if (s_[k] == '<' && k > a && IsSpace(At(k - 1))) {
          b = k;
          while (b > a && IsSpace(At(b - 1))) --b;
          break;
        }
      }
    }
    if (b > a && (s_[a] == '~' || s_[a] == '!')) ++a;
  }
  out_.Start(tag);
  out_.Plain(prefix);
  Content(a, b);
  out_.End(tag);
}

template <class Sink>
size_t InlineRenderer<Sink>::Bar(size_t i) {
  if (!StartOk(i, 1)) return i + 1;
  size_t e = FindEnd(kSubstitutionEnd, i + 2);
  if (e >= n_) return i + 1;
  size_t ref = ReferenceSuffix(e + 1);
  size_t after = e + 1 + ref;
  std::string_view rawName = s_.substr(i + 1, e - i - 1);
  std::string name;
  for (char c : rawName) {
    if (IsSpace(c)) {
      if (!name.empty() && name.back() != ' ') name += ' ';
    } else {
      name += c;
    }
  }
  const Substitution* sub = nullptr;
  if (auto it = doc_.substitutions_.find(name); it != doc_.substitutions_.end()) {
    sub = &it->second;
  } else if (auto f = doc_.substitutionsFolded_.find(LowerAscii(name));
             f != doc_.substitutionsFolded_.end()) {
    sub = &doc_.substitutions_.at(f->second);
  }
  FlushTo(i);
  const std::string* href = nullptr;
  if (ref != 0) {
    href = doc_.Afford(ref == 2 ? doc_.NextAnonymous() : doc_.Resolve(NormalizeName(name)));
  }
  if (ref == 0 && sub != nullptr && !sub->target.empty()) {
    href = doc_.Afford(doc_.ResolveImageTarget(sub->target));
  }
  bool linked = href != nullptr && !href->empty();
  if (linked) {
    out_.StartLink(*href);
  }
  if (sub != nullptr && substitutions_ && doc_.Spend(sub->text.size())) {
    if (sub->markup) {
      // Substitutions inside a replacement text are not expanded again.
      InlineRenderer(doc_, sub->text, out_, false).Run();
    } else {
      out_.Text(sub->text);
    }
  } else {
    Content(i, e + 1);
  }
  if (linked) out_.End("a");
  return seg_ = after;
}

template <class Sink>
size_t InlineRenderer<Sink>::Underscore(size_t i) {
  if (i + 1 < n_ && s_[i + 1] == '`') {
    if (!StartOk(i, 2)) return i + 1;
    return Backtick(i + 1, i, {}, Interpreted::kTarget);
  }
  // The end of a simple reference: name_ or name__.
  if (i == 0 || !IsNameChar(At(i - 1))) return i + 1;
  size_t end = i + 1;
  bool anonymous = false;
  if (end < n_ && s_[end] == '_') {
    anonymous = true;
    ++end;
  }
  if (!SuffixOk(end)) return i + 1;
  // Walk back over the name: letters and digits with isolated punctuation between them. Names
  // end where the previous one's suffix began, so the walks never overlap.
  size_t p = i;
  while (true) {
    while (p > seg_ && IsNameChar(At(p - 1))) --p;
    if (p >= seg_ + 2 && Has(At(p - 1), kRefPunct) && IsNameChar(At(p - 2)) && !esc_[p - 1]) {
      --p;
      continue;
    }
    break;
  }
  if (p == i || (p > 0 && !Has(At(p - 1), kStartPrefix))) return end;
  FlushTo(p);
  const std::string* href = doc_.Afford(
      anonymous ? doc_.NextAnonymous() : doc_.Resolve(NormalizeName(s_.substr(p, i - p))));
  Link(href, p, i);
  return seg_ = end;
}

// Footnote and citation references, [1]_, [#]_, [#name]_, [*]_ and [NAME]_, keep their label.
template <class Sink>
size_t InlineRenderer<Sink>::Bracket(size_t i) {
  if (i > 0 && !Has(At(i - 1), kStartPrefix)) return i + 1;
  size_t j = i + 1;
  while (j < n_ && j - i <= kMaxLabel &&
         (IsNameChar(At(j)) || Has(At(j), kRefPunct) || s_[j] == '#' || s_[j] == '*')) {
    ++j;
  }
  if (j == i + 1 || j >= n_ || s_[j] != ']' || j + 1 >= n_ || s_[j + 1] != '_' ||
      !SuffixOk(j + 2)) {
    return i + 1;
  }
  FlushTo(i);
  out_.Plain("[");
  Content(i + 1, j);
  out_.Plain("]");
  return seg_ = j + 2;
}

// Standalone URIs (scheme://... and mailto:...) and role prefixes (:role:`text`).
template <class Sink>
size_t InlineRenderer<Sink>::Colon(size_t i) {
  size_t p = i;
  while (p > seg_ && Has(At(p - 1), kScheme)) --p;
  while (p < i && !IsAlpha(At(p))) ++p;
  if (i - p >= 2 && (p == 0 || Has(At(p - 1), kStartPrefix))) {
    std::string scheme = LowerAscii(s_.substr(p, i - p));
    bool slashes = i + 2 < n_ && s_[i + 1] == '/' && s_[i + 2] == '/';
    if (slashes || scheme == "mailto") {
      size_t j = i + 1;
      while (j < n_ && Has(At(j), kUric) && !esc_[j]) ++j;
      while (j > i + 1 && !Has(At(j - 1), kUriLast)) --j;
      if (j > i + (slashes ? 3 : 1)) {
        FlushTo(p);
        std::string_view uri = s_.substr(p, j - p);
        out_.StartLink(uri);
        out_.Text(uri);
        out_.End("a");
        return seg_ = j;
      }
    }
  }
  if (StartOk(i, 1) && IsNameChar(At(i + 1))) {
    size_t r = RoleSuffix(i);
    if (r != 0 && i + r < n_ && s_[i + r] == '`') {
      return Backtick(i + r, i, s_.substr(i + 1, r - 2), Interpreted::kPlain);
    }
  }
  return i + 1;
}

// A bare e-mail address becomes a mailto link.
template <class Sink>
size_t InlineRenderer<Sink>::AtSign(size_t i) {
  size_t p = i;
  while (p > seg_ && Has(At(p - 1), kEmailLocal)) --p;
  while (p < i && !Has(At(p), kAlnum)) ++p;
  if (p == i || (p > 0 && !Has(At(p - 1), kStartPrefix))) return i + 1;
  size_t j = i + 1;
  while (j < n_ && Has(At(j), kDomain) && !esc_[j]) ++j;
  while (j > i + 1 && !Has(At(j - 1), kAlnum)) --j;
  std::string_view domain = s_.substr(i + 1, j - i - 1);
  if (domain.size() < 3 || !Has(At(i + 1), kAlnum) || domain.find('.') == std::string_view::npos) {
    return i + 1;
  }
  FlushTo(p);
  std::string_view address = s_.substr(p, j - p);
  out_.StartLink(address, "mailto:");
  out_.Text(address);
  out_.End("a");
  return seg_ = j;
}

// ---------------------------------------------------------------------------------------------
// Document methods.

const std::string* Document::Resolve(std::string name) const {
  for (int hop = 0; hop < kMaxAliasHops; ++hop) {
    auto it = targets_.find(name);
    if (it == targets_.end()) return nullptr;
    if (!it->second.alias) return &it->second.value;
    name = it->second.value;
  }
  return nullptr;
}

const std::string* Document::ResolveImageTarget(const std::string& target) const {
  if (target.size() < 2 || target.back() != '_') return target.empty() ? nullptr : &target;
  std::string_view ref = std::string_view(target).substr(0, target.size() - 1);
  if (ref.size() >= 2 && ref.front() == '`' && ref.back() == '`') {
    ref = ref.substr(1, ref.size() - 2);
  }
  return Resolve(NormalizeName(ref));
}

const std::string* Document::NextAnonymous() {
  if (nextAnonymous_ >= anonymous_.size()) return nullptr;
  const Target& t = anonymous_[nextAnonymous_++];
  if (!t.alias) return &t.value;
  return Resolve(t.value);
}

void Document::Parse(std::string_view source) {
  std::vector<Line> lines = SplitLines(source);
  arena_.reserve(source.size() + source.size() / 2 + 64);
  events_.reserve(source.size() / 64 + 16);
  Blocks(lines, 0);
}

template <class Sink>
void Document::Emit(Sink& out) {
  for (const Event& ev : events_) {
    std::string_view text = std::string_view(arena_).substr(ev.off, ev.len);
    switch (ev.kind) {
      case Event::kHtml:
        out.Markup(text);
        break;
      case Event::kText:
        out.Text(text);
        break;
      case Event::kInline:
        InlineRenderer<Sink>(*this, text, out, true).Run();
        break;
      case Event::kImageLink: {
        std::string target(text);
        if (const std::string* href = Afford(ResolveImageTarget(target)); href != nullptr) {
          out.StartLink(*href);
          out.End("a");
        }
        break;
      }
    }
  }
}

void Document::Nested(const std::vector<Line>& lines, int depth) {
  if (depth + 1 >= kMaxDepth) {
    Flat(lines);
  } else {
    Blocks(lines, depth + 1);
  }
}

// Paragraphs of the lines as they stand, for content nested too deeply to parse.
void Document::Flat(const std::vector<Line>& lines) {
  size_t k = 0;
  while (k < lines.size()) {
    if (lines[k].Blank()) {
      ++k;
      continue;
    }
    Html("<p>");
    size_t off = arena_.size();
    for (bool first = true; k < lines.size() && !lines[k].Blank(); ++k, first = false) {
      if (!first) arena_ += '\n';
      arena_.append(lines[k].text());
    }
    EndText(Event::kInline, off);
    Html("</p>\n");
  }
}

void Document::Blocks(const std::vector<Line>& lines, int depth) {
  const size_t n = lines.size();
  size_t i = 0;
  bool literalNext = false;  // the previous paragraph ended with "::"
  ScanCache tableEnd;
  while (i < n) {
    const Line& line = lines[i];
    if (line.Blank()) {
      ++i;
      continue;
    }
    if (line.indent() > 0) {
      size_t j = IndentedEnd(lines, i);
      if (literalNext) {
        Literal(lines, i, j, "<pre class=\"literal-block\">");
      } else {
        Html("<blockquote>\n");
        Nested(Strip(lines, i, j), depth);
        Html("</blockquote>\n");
      }
      literalNext = false;
      i = j;
      continue;
    }
    if (literalNext) {
      literalNext = false;
      // A quoted literal block: unindented lines that all begin with the same punctuation.
      char q = line.text()[0];
      if (IsAdornmentChar(q)) {
        size_t j = i;
        while (j < n && !lines[j].Blank() && lines[j].indent() == 0 && lines[j].text()[0] == q) ++j;
        Literal(lines, i, j, "<pre class=\"literal-block\">");
        i = j;
        continue;
      }
    }
    i = BodyElement(lines, i, depth, literalNext, tableEnd);
  }
}

size_t Document::BodyElement(const std::vector<Line>& lines, size_t i, int depth, bool& literalNext,
                             ScanCache& tableEnd) {
  const size_t n = lines.size();
  std::string_view t = lines[i].text();
  const unsigned char c0 = t[0];
  // Most lines begin with a letter; only the constructs that can start with the line's first
  // character are tried.
  if (Has(c0, kAlnum) || c0 == '(' || c0 == '#') {
    if (auto e = ParseEnumerator(t, nullptr)) {
      // As in "A. Smith wrote", an enumerator followed by an unindented line of other text is
      // not a list.
      bool list = i + 1 == n || lines[i + 1].Blank() || lines[i + 1].indent() > 0 ||
                  ParseEnumerator(lines[i + 1].text(), &*e).has_value();
      if (list) return EnumeratedList(lines, i, *e, depth);
    }
  } else {
    switch (c0) {
      case '*':
      case '+':
      case '-':
      case 0xE2:
        if (BulletLength(t) != 0) return BulletList(lines, i, depth);
        if (c0 == '+' && IsGridTableBorder(t)) return GridTable(lines, i, depth);
        break;
      case ':':
        if (FieldMarkerEnd(t) != 0) return FieldList(lines, i, depth);
        break;
      case '>':
        if (t.starts_with(">>>") && (t.size() == 3 || t[3] == ' ')) {
          size_t j = i;
          while (j < n && !lines[j].Blank()) ++j;
          Literal(lines, i, j, "<pre class=\"doctest-block\">");
          return j;
        }
        break;
      case '|':
        if (t.size() == 1 || t[1] == ' ') return LineBlock(lines, i);
        break;
      case '=':
        if (IsSimpleTableBorder(t)) return SimpleTable(lines, i, depth, tableEnd);
        break;
      case '.':
        if (t.size() >= 2 && t[1] == '.' && (t.size() == 2 || t[2] == ' ' || t[2] == '\t')) {
          return Explicit(lines, i, depth);
        }
        break;
      case '_':
        if (t == "__" || t.starts_with("__ ")) {
          size_t j = IndentedEnd(lines, i + 1);
          HyperlinkTarget(TrimLeft(t.substr(2)), Strip(lines, i + 1, j), true);
          return j;
        }
        break;
      default:
        break;
    }
  }
  if (IsAdornment(t)) {
    const char a = t[0];
    if (i + 2 < n && !lines[i + 1].Blank() && lines[i + 2].indent() == 0 &&
        IsAdornment(lines[i + 2].text()) && lines[i + 2].text()[0] == a) {
      Title(lines[i + 1].text(), a, true, depth);
      return i + 3;
    }
    if (t.size() >= 4 && (i + 1 == n || lines[i + 1].Blank())) {
      Html("<hr />\n");
      return i + 1;
    }
    return Paragraph(lines, i, literalNext);
  }
  if (i + 1 < n && lines[i + 1].indent() == 0 && IsAdornment(lines[i + 1].text()) &&
      (lines[i + 1].text().size() >= 4 || lines[i + 1].text().size() >= Width(t))) {
    Title(t, lines[i + 1].text()[0], false, depth);
    return i + 2;
  }
  if (i + 1 < n && !lines[i + 1].Blank() && lines[i + 1].indent() > 0 && !t.ends_with("::")) {
    return DefinitionItem(lines, i, depth);
  }
  return Paragraph(lines, i, literalNext);
}

// A paragraph runs to the next blank or indented line. A final "::" announces a literal block
// and is written as rST does: "text::" gives "text:", "text ::" gives "text", "::" gives nothing.
size_t Document::Paragraph(const std::vector<Line>& lines, size_t i, bool& literalNext) {
  size_t j = i + 1;
  while (j < lines.size() && !lines[j].Blank() && lines[j].indent() == 0) ++j;
  literalNext = lines[j - 1].text().ends_with("::");
  if (j == i + 1 && lines[i].text() == "::") return j;
  Html("<p>");
  size_t off = arena_.size();
  for (size_t k = i; k < j; ++k) {
    std::string_view tx = lines[k].text();
    if (k + 1 == j && literalNext) {
      if (tx.size() == 2) {
        tx = {};
      } else if (IsSpace(tx[tx.size() - 3])) {
        tx = TrimRight(tx.substr(0, tx.size() - 2));
      } else {
        tx.remove_suffix(1);
      }
    }
    if (tx.empty()) continue;
    if (arena_.size() > off) arena_ += '\n';
    arena_.append(tx);
  }
  EndText(Event::kInline, off);
  Html("</p>\n");
  return j;
}

void Document::Title(std::string_view text, char adornment, bool overline, int depth) {
  static constexpr std::string_view kOpen[] = {"<h1>", "<h2>", "<h3>", "<h4>", "<h5>", "<h6>"};
  static constexpr std::string_view kClose[] = {"</h1>\n", "</h2>\n", "</h3>\n",
                                                "</h4>\n", "</h5>\n", "</h6>\n"};
  text = Trim(text);
  if (depth > 0) {  // sections only stand at the top level; elsewhere the title is a paragraph
    Html("<p>");
    Text(Event::kInline, text);
    Html("</p>\n");
    return;
  }
  auto style = std::pair{adornment, overline};
  size_t level = std::find(titleStyles_.begin(), titleStyles_.end(), style) - titleStyles_.begin();
  if (level == titleStyles_.size()) titleStyles_.push_back(style);
  level = std::min<size_t>(level, 5);
  Html(kOpen[level]);
  Text(Event::kInline, text);
  Html(kClose[level]);
}

size_t Document::BulletList(const std::vector<Line>& lines, size_t i, int depth) {
  const size_t n = lines.size();
  size_t len = BulletLength(lines[i].text());
  std::string_view bullet = lines[i].text().substr(0, len);
  Html("<ul>\n");
  while (true) {
    std::string_view first = TrimLeft(lines[i].text().substr(len));
    size_t j = IndentedEnd(lines, i + 1);
    Html("<li>");
    Nested(Strip(lines, i + 1, j, first), depth);
    Html("</li>\n");
    size_t k = j;
    while (k < n && lines[k].Blank()) ++k;
    if (k >= n || lines[k].indent() != 0 || BulletLength(lines[k].text()) != len ||
        !lines[k].text().starts_with(bullet)) {
      i = j;
      break;
    }
    i = k;
  }
  Html("</ul>\n");
  return i;
}

size_t Document::EnumeratedList(const std::vector<Line>& lines, size_t i, Enumerator e, int depth) {
  const size_t n = lines.size();
  std::string open = "<ol class=\"";
  switch (e.sequence) {
    case Sequence::kArabic:
    case Sequence::kAuto:
      open += "arabic";
      break;
    case Sequence::kLowerAlpha:
      open += "loweralpha";
      break;
    case Sequence::kUpperAlpha:
      open += "upperalpha";
      break;
    case Sequence::kLowerRoman:
      open += "lowerroman";
      break;
    case Sequence::kUpperRoman:
      open += "upperroman";
      break;
  }
  open += '"';
  if (e.ordinal != 1) open += " start=\"" + std::to_string(e.ordinal) + "\"";
  open += ">\n";
  Html(open);
  while (true) {
    std::string_view first = lines[i].text().substr(e.textStart);
    size_t j = IndentedEnd(lines, i + 1);
    Html("<li>");
    Nested(Strip(lines, i + 1, j, first), depth);
    Html("</li>\n");
    size_t k = j;
    while (k < n && lines[k].Blank()) ++k;
    std::optional<Enumerator> next;
    if (k < n && lines[k].indent() == 0) next = ParseEnumerator(lines[k].text(), &e);
    if (next && k + 1 < n && !lines[k + 1].Blank() && lines[k + 1].indent() == 0 &&
        !ParseEnumerator(lines[k + 1].text(), &*next)) {
      next.reset();
    }
    if (!next) {
      i = j;
      break;
    }
    e = *next;
    i = k;
  }
  Html("</ol>\n");
  return i;
}

size_t Document::FieldList(const std::vector<Line>& lines, size_t i, int depth) {
  const size_t n = lines.size();
  Html("<dl class=\"field-list\">\n");
  while (true) {
    std::string_view t = lines[i].text();
    size_t end = FieldMarkerEnd(t);
    Html("<dt>");
    Text(Event::kInline, t.substr(1, end - 1));
    Html("</dt>\n<dd>");
    size_t j = IndentedEnd(lines, i + 1);
    Nested(Strip(lines, i + 1, j, TrimLeft(t.substr(end + 1))), depth);
    Html("</dd>\n");
    size_t k = j;
    while (k < n && lines[k].Blank()) ++k;
    if (k >= n || lines[k].indent() != 0 || FieldMarkerEnd(lines[k].text()) == 0) {
      i = j;
      break;
    }
    i = k;
  }
  Html("</dl>\n");
  return i;
}

// A term line followed by an indented definition. Consecutive items share one list: the end of
// the previous item's list is taken back when nothing came between.
size_t Document::DefinitionItem(const std::vector<Line>& lines, size_t i, int depth) {
  constexpr std::string_view kEnd = "</dl>\n";
  if (arena_.size() == defListEnd_ && events_.back().kind == Event::kHtml &&
      events_.back().len >= kEnd.size()) {
    arena_.resize(arena_.size() - kEnd.size());
    events_.back().len -= kEnd.size();
    if (events_.back().len == 0) events_.pop_back();
  } else {
    Html("<dl>\n");
  }
  Html("<dt>");
  Text(Event::kInline, lines[i].text());
  Html("</dt>\n<dd>");
  size_t j = IndentedEnd(lines, i + 1);
  Nested(Strip(lines, i + 1, j), depth);
  Html("</dd>\n");
  Html(kEnd);
  defListEnd_ = arena_.size();
  return j;
}

size_t Document::LineBlock(const std::vector<Line>& lines, size_t i) {
  const size_t n = lines.size();
  Html("<div class=\"line-block\">\n");
  while (i < n && !lines[i].Blank()) {
    std::string_view t = lines[i].text();
    if (lines[i].indent() != 0 || !(t == "|" || t.starts_with("| "))) break;
    std::string_view first = TrimLeft(t.substr(1));
    ++i;
    if (first.empty() && (i >= n || lines[i].Blank() || lines[i].indent() == 0)) {
      Html("<div class=\"line\"><br /></div>\n");
      continue;
    }
    Html("<div class=\"line\">");
    size_t off = arena_.size();
    arena_.append(first);
    for (; i < n && !lines[i].Blank() && lines[i].indent() > 0; ++i) {
      if (arena_.size() > off) arena_ += ' ';
      arena_.append(lines[i].text());
    }
    EndText(Event::kInline, off);
    Html("</div>\n");
  }
  Html("</div>\n");
  return i;
}

void Document::Literal(const std::vector<Line>& lines, size_t from, size_t to,
                       std::string_view open, Event::Kind kind) {
  size_t min = SIZE_MAX;
  for (size_t k = from; k < to; ++k) {
    if (!lines[k].Blank()) min = std::min(min, lines[k].indent());
  }
  Html(open);
  size_t off = arena_.size();
  for (size_t k = from; k < to; ++k) {
    if (k > from) arena_ += '\n';
    if (lines[k].Blank()) continue;
    arena_.append(std::min(lines[k].indent() - min, kMaxLiteralIndent), ' ');
    arena_.append(lines[k].text());
  }
  EndText(kind, off);
  Html("</pre>\n");
}

// Writes one table row from the cells gathered per column and clears them. Only the columns that
// received text are visited, so wide borders over short rows cost nothing.
void Document::Row(std::vector<std::vector<Line>>& cells, std::vector<size_t>& used, bool header,
                   int depth) {
  if (used.empty()) return;
  Html("<tr>");
  for (size_t c : used) {
    Html(header ? "<th>" : "<td>");
    Nested(Strip(cells[c], 0, cells[c].size()), depth);
    Html(header ? "</th>\n" : "</td>\n");
    cells[c].clear();
  }
  Html("</tr>\n");
  used.clear();
}

size_t Document::SimpleTable(const std::vector<Line>& lines, size_t i, int depth,
                             ScanCache& tableEnd) {
  const size_t n = lines.size();
  std::string_view border = lines[i].text();
  std::vector<std::pair<size_t, size_t>> cols;  // [start, end) of each column's '=' run
  for (size_t k = 0; k < border.size();) {
    size_t s = border.find('=', k);
    if (s == std::string_view::npos) break;
    size_t e = border.find(' ', s);
    if (e == std::string_view::npos) e = border.size();
    cols.emplace_back(s, e);
    k = e;
  }
  // The table ends at a border followed by a blank line or the end of the block. Tables that
  // lack one would otherwise each search to the end of the block.
  if (!(tableEnd.valid && i + 1 >= tableEnd.lo && i + 1 <= tableEnd.found)) {
    size_t j = i + 1;
    while (j < n && !(lines[j].indent() == 0 && IsSimpleTableBorder(lines[j].text()) &&
                      (j + 1 == n || lines[j + 1].Blank()))) {
      ++j;
    }
    tableEnd = {i + 1, j, true};
  }
  size_t end = tableEnd.found < n ? tableEnd.found + 1 : 0;
  auto asLiteral = [&](size_t to) {
    Literal(lines, i, to, "<pre>");
    return to;
  };
  if (end == 0) {  // no bottom border: keep the lines up to the next blank line as they are
    size_t j = i;
    while (j < n && !lines[j].Blank()) ++j;
    return asLiteral(j);
  }
  // Text in the gap between two columns makes the table malformed; its lines then stay whole.
  for (size_t j = i + 1; j + 1 < end; ++j) {
    if (lines[j].Blank()) continue;
    for (size_t c = 0; c + 1 < cols.size(); ++c) {
      if (cols[c].second >= lines[j].indent() + lines[j].text().size()) break;
      if (!Trim(Columns(lines[j], cols[c].second, cols[c + 1].first)).empty()) {
        return asLiteral(end);
      }
    }
  }
  // Rows above the last inner border are header rows.
  size_t headerEnd = i;
  for (size_t j = i + 1; j + 1 < end; ++j) {
    if (lines[j].indent() == 0 && IsSimpleTableBorder(lines[j].text())) headerEnd = j;
  }
  std::vector<std::vector<Line>> cells(cols.size());
  std::vector<size_t> used;
  Html("<table>\n");
  // Rows are written once complete, so that continuation lines (blank first column) can join.
  bool hasRow = false;
  for (size_t j = i + 1; j + 1 < end; ++j) {
    const Line& l = lines[j];
    if (l.Blank()) {
      for (size_t c : used) cells[c].push_back({});
      continue;
    }
    if (l.indent() == 0 && IsSimpleTableBorder(l.text())) {
      Row(cells, used, true, depth);
      hasRow = false;
      continue;
    }
    if (l.text().find_first_not_of("- ") == std::string_view::npos) continue;  // span underline
    bool continuation =
        hasRow && Trim(Columns(l, 0, cols.size() > 1 ? cols[1].first : SIZE_MAX)).empty();
    if (!continuation) Row(cells, used, j < headerEnd, depth);
    hasRow = true;
    size_t lineEnd = l.indent() + l.text().size();
    for (size_t c = 0; c < cols.size() && cols[c].first < lineEnd; ++c) {
      size_t to = c + 1 < cols.size() ? cols[c + 1].first : SIZE_MAX;
      Line cell = CellLine(Columns(l, cols[c].first, to));
      if (cell.Blank()) continue;
      if (cells[c].empty()) used.push_back(c);
      cells[c].push_back(cell);
    }
    std::sort(used.begin(), used.end());
  }
  Row(cells, used, false, depth);
  Html("</table>\n");
  return end;
}

size_t Document::GridTable(const std::vector<Line>& lines, size_t i, int depth) {
  const size_t n = lines.size();
  std::string_view top = lines[i].text();
  std::vector<size_t> bounds;  // columns of the '+' joints of the top border
  for (size_t k = 0; k < top.size(); ++k) {
    if (top[k] == '+') bounds.push_back(k);
  }
  size_t end = i + 1;
  while (end < n && !lines[end].Blank() && lines[end].indent() == 0 &&
         (lines[end].text()[0] == '+' || lines[end].text()[0] == '|')) {
    ++end;
  }
  // Rows above the last "+===+" separator are header rows.
  size_t headerEnd = i;
  for (size_t j = i + 1; j < end; ++j) {
    if (lines[j].text()[0] == '+' && lines[j].text().find('=') != std::string_view::npos) {
      headerEnd = j;
    }
  }
  std::vector<std::vector<Line>> cells(bounds.size());
  std::vector<size_t> used;
  // Adds a line's pieces to the cells of their columns: a cell runs to the next joint ('|', or
  // '+' on a separator line); joints without one belong to a cell spanning several columns. On
  // a separator line, pieces that are not border belong to a cell spanning several rows.
  auto addCells = [&](std::string_view t, bool separator) {
    size_t start = 1;
    size_t col = 0;
    for (size_t b = 1; b <= bounds.size(); ++b) {
      size_t pos = b < bounds.size() ? std::min(bounds[b], t.size()) : t.size();
      bool joint = pos < t.size() && (t[pos] == '|' || (separator && t[pos] == '+'));
      if (pos < t.size() && !joint && b < bounds.size()) continue;
      if (pos > start) {
        std::string_view piece = t.substr(start, pos - start);
        bool border = separator && piece.find_first_not_of("-=+") == std::string_view::npos;
        Line cell = CellLine(piece);
        if (!border && !cell.Blank()) {
          if (cells[col].empty()) used.push_back(col);
          cells[col].push_back(cell);
        } else if (!separator && !cells[col].empty()) {
          cells[col].push_back({});
        }
      }
      if (pos >= t.size()) break;
      start = pos + 1;
      col = b;
    }
    std::sort(used.begin(), used.end());
  };
  Html("<table>\n");
  for (size_t j = i + 1; j < end; ++j) {
    std::string_view t = lines[j].text();
    if (t[0] == '+') {
      Row(cells, used, j <= headerEnd, depth);
      addCells(t, true);
    } else {
      addCells(t, false);
    }
  }
  Row(cells, used, false, depth);  // a table without its bottom border keeps its last row
  Html("</table>\n");
  return end;
}

size_t Document::Explicit(const std::vector<Line>& lines, size_t i, int depth) {
  std::string_view rest = TrimLeft(lines[i].text().substr(2));
  // An empty comment followed by a blank line ends there; it separates block quotes.
  if (rest.empty() && (i + 1 >= lines.size() || lines[i + 1].Blank())) return i + 1;
  size_t j = IndentedEnd(lines, i + 1);
  std::vector<Line> body = Strip(lines, i + 1, j);
  if (rest.starts_with('_')) {
    HyperlinkTarget(rest.substr(1), body, false);
  } else if (rest.starts_with('[')) {
    size_t close = rest.find(']');
    if (close != std::string_view::npos && close > 1) {
      Html("<dl class=\"footnote\">\n<dt>");
      Text(Event::kText, rest.substr(0, close + 1));
      Html("</dt>\n<dd>");
      Nested(Strip(lines, i + 1, j, TrimLeft(rest.substr(close + 1))), depth);
      Html("</dd>\n</dl>\n");
    }
  } else if (rest.starts_with('|')) {
    SubstitutionDefinition(rest, body);
  } else if (auto d = SplitDirective(rest)) {
    if (const DirectiveInfo* info = FindDirective(d->first)) {
      Directive(*info, d->second, body, depth);
    }
  }
  // Anything else is a comment, and directives not known to carry text drop out.
  return j;
}

void Document::HyperlinkTarget(std::string_view marker, const std::vector<Line>& body,
                               bool anonymous) {
  std::string_view name;
  std::string_view uriFirst;
  if (anonymous) {
    uriFirst = marker;
  } else if (marker.starts_with("_:") || marker == "_") {
    anonymous = true;
    uriFirst = marker.substr(std::min<size_t>(2, marker.size()));
  } else if (marker.starts_with('`')) {
    size_t close = marker.find('`', 1);
    if (close == std::string_view::npos || close + 1 >= marker.size() || marker[close + 1] != ':') {
      return;
    }
    name = marker.substr(1, close - 1);
    uriFirst = marker.substr(close + 2);
  } else {
    size_t k = 0;
    for (; k < marker.size(); ++k) {
      if (marker[k] == ':' && (k == 0 || marker[k - 1] != '\\') &&
          (k + 1 == marker.size() || IsSpace(marker[k + 1]))) {
        break;
      }
    }
    if (k == marker.size()) return;  // not a target: a comment
    name = marker.substr(0, k);
    uriFirst = marker.substr(k + 1);
  }
  std::string raw(Trim(uriFirst));
  for (const Line& l : body) raw.append(l.text());
  std::string uri = CleanUri(raw);
  if (uri.empty()) {
    if (!anonymous) {
      if (pendingStamp_ != arena_.size()) pendingTargets_.clear();
      pendingTargets_.push_back(NormalizeName(name));
      pendingStamp_ = arena_.size();
    }
    return;
  }
  Target target;
  if (uri.size() > 1 && uri.back() == '_' && !raw.ends_with("\\_")) {
    std::string_view ref = std::string_view(uri).substr(0, uri.size() - 1);
    if (ref.size() >= 2 && ref.front() == '`' && ref.back() == '`') {
      ref = ref.substr(1, ref.size() - 2);
    }
    target = {NormalizeName(ref), true};
  } else {
    target = {std::move(uri), false};
  }
  // Internal targets right before this one ("chained" targets) take its URI too.
  if (pendingStamp_ == arena_.size()) {
    for (std::string& p : pendingTargets_) targets_.try_emplace(std::move(p), target);
  }
  pendingTargets_.clear();
  if (anonymous) {
    anonymous_.push_back(std::move(target));
  } else {
    targets_.try_emplace(NormalizeName(name), std::move(target));
  }
}

void Document::SubstitutionDefinition(std::string_view marker, const std::vector<Line>& body) {
  size_t close = marker.find('|', 1);
  if (close == std::string_view::npos || close == 1) return;
  std::string_view name = marker.substr(1, close - 1);
  if (IsSpace(name.front()) || IsSpace(name.back())) return;
  auto d = SplitDirective(TrimLeft(marker.substr(close + 1)));
  if (!d) return;
  std::string data(d->second);
  for (const Line& l : body) {
    if (l.Blank()) continue;
    if (!data.empty()) data += ' ';
    data.append(l.text());
  }
  std::string directive = LowerAscii(d->first);
  Substitution sub;
  if (directive == "replace") {
    sub = {std::move(data), true, {}};
  } else if (directive == "unicode") {
    sub = {DecodeUnicode(data), false, {}};
  } else if (directive == "image") {
    sub.target = OptionValue(body, "target");
  }  // date and the like give no text
  std::string key(name);
  if (substitutions_.try_emplace(key, std::move(sub)).second) {
    substitutionsFolded_.try_emplace(LowerAscii(key), key);
  }
}

void Document::Directive(const DirectiveInfo& info, std::string_view args,
                         const std::vector<Line>& body, int depth) {
  // Splits the directive's lines into argument continuation lines, options (a field list right
  // after the arguments) and the content after them.
  auto contentStart = [&body](bool argumentLines) {
    size_t k = 0;
    if (argumentLines) {
      while (k < body.size() && !body[k].Blank() && FieldMarkerEnd(body[k].text()) == 0) ++k;
    }
    while (k < body.size() && !body[k].Blank() &&
           (FieldMarkerEnd(body[k].text()) != 0 || body[k].indent() > 0)) {
      ++k;
    }
    while (k < body.size() && body[k].Blank()) ++k;
    return k;
  };
  auto content = [&body](size_t from) {
    return std::vector<Line>(body.begin() + static_cast<std::ptrdiff_t>(from), body.end());
  };
  switch (info.kind) {
    case DirectiveKind::kDrop:
      return;
    case DirectiveKind::kImage: {
      std::string target = OptionValue(body, "target");
      if (!target.empty()) {
        Html("<p>");
        Text(Event::kImageLink, target);
        Html("</p>\n");
      }
      return;
    }
    case DirectiveKind::kAdmonition: {
      std::string open = "<div class=\"admonition ";
      open.append(info.name);
      open += "\">\n<p class=\"admonition-title\">";
      Html(open);
      Html(info.label);
      Html("</p>\n");
      std::vector<Line> c;
      if (!args.empty()) {
        c.push_back({args, 0});
        c.insert(c.end(), body.begin(), body.end());
      } else {
        c = content(contentStart(false));
      }
      Nested(c, depth);
      Html("</div>\n");
      return;
    }
    case DirectiveKind::kTitledAdmonition:
    case DirectiveKind::kTitledBody: {
      size_t start = contentStart(true);
      std::string title(args);
      for (size_t k = 0; k < body.size() && !body[k].Blank() && FieldMarkerEnd(body[k].text()) == 0;
           ++k) {
        title += ' ';
        title.append(body[k].text());
      }
      Html(info.kind == DirectiveKind::kTitledAdmonition ? "<div class=\"admonition\">\n"
                                                         : "<div class=\"topic\">\n");
      if (!Trim(title).empty()) {
        Html("<p class=\"title\">");
        Text(Event::kInline, Trim(title));
        Html("</p>\n");
      }
      Nested(content(start), depth);
      Html("</div>\n");
      return;
    }
    case DirectiveKind::kBody:
      Html("<div>\n");
      Nested(content(contentStart(true)), depth);
      Html("</div>\n");
      return;
    case DirectiveKind::kCsvTable:
      CsvTable(content(contentStart(true)));
      return;
    case DirectiveKind::kArgument:
      if (!args.empty()) {
        Html("<p class=\"rubric\">");
        Text(Event::kInline, args);
        Html("</p>\n");
      }
      return;
    case DirectiveKind::kCode:
    case DirectiveKind::kParsedLiteral: {
      std::vector<Line> c = content(contentStart(false));
      bool parsed = info.kind == DirectiveKind::kParsedLiteral;
      if (c.empty() && !args.empty() && info.name == "math") c.push_back({args, 0});
      if (!c.empty()) {
        Literal(c, 0, c.size(), parsed ? "<pre class=\"parsed-literal\">" : "<pre class=\"code\">",
                parsed ? Event::kInline : Event::kText);
      }
      return;
    }
  }
}

// Rows of comma-separated cells; double quotes group a cell and "" stands for a quote.
void Document::CsvTable(const std::vector<Line>& content) {
  Html("<table>\n");
  for (const Line& l : content) {
    if (l.Blank()) continue;
    Html("<tr>");
    std::string_view t = l.text();
    size_t k = 0;
    while (k <= t.size()) {
      std::string cell;
      while (k < t.size() && t[k] == ' ') ++k;
      if (k < t.size() && t[k] == '"') {
        for (++k; k < t.size(); ++k) {
          if (t[k] == '"') {
            if (k + 1 < t.size() && t[k + 1] == '"') {
              cell += '"';
              ++k;
            } else {
              ++k;
              break;
            }
          } else {
            cell += t[k];
          }
        }
        while (k < t.size() && t[k] != ',') ++k;
      } else {
        size_t comma = std::min(t.find(',', k), t.size());
        cell = Trim(t.substr(k, comma - k));
        k = comma;
      }
      Html("<td>");
      Text(Event::kInline, cell);
      Html("</td>\n");
      ++k;  // past the comma, or past the end
    }
    Html("</tr>\n");
  }
  Html("</table>\n");
}

}  // namespace

std::string RenderRestructuredText(std::string_view source) {
  Document doc(source);
  doc.Parse(source);
  HtmlSink out(source.size() + source.size() / 4 + 64);
  doc.Emit(out);
  return out.Take();
}

std::string RestructuredTextDirect(std::string_view source) {
  Document doc(source);
  doc.Parse(source);
  TextWriter writer(source.size());
  TextSink out(writer);
  doc.Emit(out);
  out.Finish();
  return writer.Take();
}

}  // namespace licensedb::internal::processors
