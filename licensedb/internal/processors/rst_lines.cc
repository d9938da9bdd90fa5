// Lines, markers, enumerators and directives of reStructuredText: the scanning that the block
// parser does over single lines and the character-level helpers of every piece.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "licensedb/api/text.h"
#include "licensedb/internal/processors/rst_internal.h"

namespace licensedb::internal::processors::rst {
namespace {

// Reads a Roman numeral of either case and returns its value, or 0 when the token is none. The
// 16-byte limit is the length of the longest numeral the tables can spell, mmmmdccclxxxviii
// (4888). Example: "xiv" takes "x" from the tens and "iv" from the ones, giving 14; "iiii" takes
// "iii" and leaves an "i", giving 0.
int romanValue(std::string_view token) {
  constexpr std::string_view kThousands[] = {"", "m", "mm", "mmm", "mmmm"};
  constexpr std::string_view kHundreds[] = {"",  "c",  "cc",  "ccc",  "cd",
                                            "d", "dc", "dcc", "dccc", "cm"};
  constexpr std::string_view kTens[] = {"", "x", "xx", "xxx", "xl", "l", "lx", "lxx", "lxxx", "xc"};
  constexpr std::string_view kOnes[] = {"", "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix"};
  if (token.empty() || token.size() > 16) return 0;
  std::string lower = lowerAscii(token);
  // Parse greedily digit by digit, taking the longest numeral that matches at each place.
  std::string_view rest = lower;
  int value = 0;
  // Takes one decimal place off the front of rest and returns its digit, which is the index in the
  // table. Going down from the top index finds "viii" before "vi" and "v"; entry 0 is empty and
  // would match anything, so the loop stops before it.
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

// findDirective compares a lower-cased name with these entries one by one, so names here must be
// lower case while their order is free. The third field is the label of a kAdmonition entry and
// stays empty for the other kinds.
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

}  // namespace

bool quotes(unsigned char open, unsigned char close) {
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

// Folds case and whitespace so that names can be compared: "The  Site" becomes "the site". A space
// is held back until another character follows, which drops it at both ends. A backslash gives way
// to the character after it, but an escaped blank still counts as whitespace.
std::string normalizeName(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool space = false;
  for (size_t k = 0; k < s.size(); ++k) {
    char c = s[k];
    if (c == '\\' && k + 1 < s.size()) c = s[++k];
    if (isSpace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += lower(c);
  }
  return out;
}

// Drops all whitespace, escaped or not, so a URI broken over several lines is joined again. A
// backslash yields the character after it; one at the very end is kept.
std::string cleanUri(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t k = 0; k < s.size(); ++k) {
    char c = s[k];
    if (c == '\\' && k + 1 < s.size()) c = s[++k];
    if (!isSpace(c)) out += c;
  }
  return out;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts
// as one column. Bytes that are not valid UTF-8 and do not look like continuations count as one
// each.
size_t width(std::string_view s) {
  size_t w = 0;
  for (unsigned char c : s) w += (c & 0xC0) != 0x80;
  return w;
}

// The lines hold views into src, so src must outlive them. Each line keeps its text without
// surrounding blanks and its indentation as a column. The result has at least one line: an empty
// source gives a single blank one.
std::vector<Line> splitLines(std::string_view src) {
  if (src.starts_with("\xEF\xBB\xBF")) src.remove_prefix(3);
  std::vector<Line> lines;
  lines.reserve(src.size() / 40 + 1);
  auto add = [&lines](std::string_view raw) {
    size_t k = 0;
    size_t col = 0;
    while (k < raw.size() && isSpace(raw[k])) {
      // A tab moves to the next multiple of kTabWidth: with a width of 8, column 3 becomes 8 and
      // column 8 becomes 16.
      col = raw[k] == '\t' ? (col / kTabWidth + 1) * kTabWidth : col + 1;
      ++k;
    }
    std::string_view text = trimRight(raw.substr(k));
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
    // A CR with something after it ends a line of its own, while a CR at the end belongs to a CR
    // LF pair and is left to the trimming in add. "a\rb\r" gives "a" and "b", not an extra blank
    // line.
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

// Returns the index after the last indented line of the run that starts at from, or from itself if
// there is none. Blank lines inside the run are covered, trailing ones are not: indents 2, blank,
// 4, blank, 0 end at 3.
size_t indentedEnd(const std::vector<Line>& lines, size_t from) {
  size_t end = from;
  for (size_t j = from; j < lines.size(); ++j) {
    if (lines[j].Blank()) continue;
    if (lines[j].indent() == 0) break;
    end = j + 1;
  }
  return end;
}

// Copies lines [from, to) with their common indentation removed, so indents 4 and 6 become 0 and
// 2. A non-empty first is put in front at column 0 and has no part in the minimum. If all the
// lines are blank, min stays SIZE_MAX but is never subtracted.
std::vector<Line> strip(const std::vector<Line>& lines, size_t from, size_t to,
                        std::string_view first) {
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

bool isAdornment(std::string_view t) {
  if (t.empty() || !isAdornmentChar(t[0])) return false;
  return t.find_first_not_of(t[0]) == std::string_view::npos;
}

// Returns the bullet's length in bytes without the blank after it, or 0. The text must not be
// empty, as its first byte is read unchecked. The three-byte bullets are U+2022, U+2023 and
// U+2043.
size_t bulletLength(std::string_view t) {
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

// Returns the index of the colon that closes a field name, 7 for ":Author: Me". A closing colon is
// never before index 2, so 0 can mean "no field". A colon inside the name passes if no blank
// follows it: ":a:b: x" gives 4.
size_t fieldMarkerEnd(std::string_view t) {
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

// Expects text without trailing blanks, since a space after the only run of '=' would count as a
// gap.
bool isSimpleTableBorder(std::string_view t) {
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

bool isGridTableBorder(std::string_view t) {
  return t.size() >= 3 && t[0] == '+' && t.back() == '+' && (t[1] == '-' || t[1] == '=') &&
         t.find_first_not_of("+-=") == std::string_view::npos;
}

// Turns the columns [a, b) of the source line into offsets in its trimmed text, where offsets
// count bytes. Both ends are clamped, so b may be SIZE_MAX. With indent 5 and text "more", columns
// 0 to 5 are empty and 5 to SIZE_MAX give "more".
std::string_view columns(const Line& line, size_t a, size_t b) {
  size_t len = line.text().size();
  size_t from = a > line.indent() ? std::min(a - line.indent(), len) : 0;
  size_t to = b > line.indent() ? std::min(b - line.indent(), len) : 0;
  return from < to ? line.text().substr(from, to - from) : std::string_view{};
}

// The offset of the trimmed text within the piece becomes its indent, so " - x  " gives "- x" at
// 1. Nested blocks in a table cell keep their relative indentation this way.
Line cellLine(std::string_view piece) {
  std::string_view text = trim(piece);
  if (text.empty()) return {};
  return {text, static_cast<size_t>(text.data() - piece.data())};
}

// Parses a list marker at the start of non-empty text. With prev set, the marker must continue
// that list; otherwise it starts one. The last member of the result is the offset of the item's
// text, which equals t.size() for an empty item.
std::optional<Enumerator> parseEnumerator(std::string_view t, const Enumerator* prev) {
  size_t k = 0;
  bool parens = t[0] == '(';
  if (parens) k = 1;
  size_t start = k;
  while (k < t.size() && k - start <= 10 && (has(t[k], kAlnum) || t[k] == '#')) ++k;
  // A token that runs to the end of the line has no delimiter and is refused here, which also
  // makes the reads of t[k] below valid.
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

  // Returns the token's ordinal in the given sequence, or 0 if it does not belong there. Nine
  // digits at most keep the arabic value within an int. The Roman cases check the letters first
  // because romanValue ignores case and would accept "iV".
  auto parseAs = [token](Sequence seq) -> int {
    switch (seq) {
      case Sequence::kArabic: {
        if (token.size() > 9) return 0;
        int v = 0;
        for (char c : token) {
          if (!isDigit(c)) return 0;
          v = v * 10 + (c - '0');
        }
        return v;
      }
      case Sequence::kLowerAlpha:
        return token.size() == 1 && token[0] >= 'a' && token[0] <= 'z' ? token[0] - 'a' + 1 : 0;
      case Sequence::kUpperAlpha:
        return token.size() == 1 && token[0] >= 'A' && token[0] <= 'Z' ? token[0] - 'A' + 1 : 0;
      case Sequence::kLowerRoman:
        return token.find_first_not_of("ivxlcdm") == std::string_view::npos ? romanValue(token) : 0;
      case Sequence::kUpperRoman:
        return token.find_first_not_of("IVXLCDM") == std::string_view::npos ? romanValue(token) : 0;
      case Sequence::kAuto:
        return token == "#" ? 1 : 0;
    }
    return 0;
  };

  // The previous item decides how an ambiguous token is read: after "h." (ordinal 8), "i." is the
  // letter 9 and not the Roman 1. A "#" continues any sequence, but a list begun with "#" accepts
  // nothing else.
  if (prev != nullptr) {
    if (format != prev->format) return std::nullopt;
    if (token == "#") return Enumerator{prev->sequence, format, prev->ordinal + 1, k};
    if (prev->sequence == Sequence::kAuto) return std::nullopt;
    int v = parseAs(prev->sequence);
    if (v != prev->ordinal + 1) return std::nullopt;
    return Enumerator{prev->sequence, format, v, k};
  }
  Sequence seq;
  // For a first item a lone "i" or "I" is Roman, any other single letter is alphabetic and longer
  // words must be Roman: "v." starts a letter list at 22.
  if (token == "#") {
    seq = Sequence::kAuto;
  } else if (isDigit(token[0])) {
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
  // This turns away "0." and "IIII." as well as words that are no numeral, so ordinals start at 1.
  if (v == 0) return std::nullopt;
  return Enumerator{seq, format, v, k};
}

const DirectiveInfo* findDirective(std::string_view name) {
  std::string lower = lowerAscii(name);
  for (const DirectiveInfo& d : kDirectives) {
    if (d.name == lower) return &d;
  }
  return nullptr;
}

// Splits "code-block:: python" into "code-block" and "python", both views into s. The name stops
// at the first double colon, and a blank or the end of the text must follow it, so "note::x" is
// refused.
std::optional<std::pair<std::string_view, std::string_view>> splitDirective(std::string_view s) {
  size_t k = 0;
  while (k < s.size() && (isNameChar(s[k]) || has(s[k], kRefPunct))) {
    if (s[k] == ':' && k + 1 < s.size() && s[k + 1] == ':') break;
    ++k;
  }
  if (k == 0 || !isNameChar(s[0]) || !s.substr(k).starts_with("::")) return std::nullopt;
  if (k + 2 < s.size() && s[k + 2] != ' ' && s[k + 2] != '\t') return std::nullopt;
  return std::pair{s.substr(0, k), trim(s.substr(k + 2))};
}

std::string decodeUnicode(std::string_view data) {
  std::string out;
  size_t k = 0;
  while (k < data.size()) {
    while (k < data.size() && isSpace(data[k])) ++k;
    size_t start = k;
    while (k < data.size() && !isSpace(data[k])) ++k;
    std::string_view token = data.substr(start, k - start);
    if (token.empty()) break;
    if (token == "..") break;
    std::string lower = lowerAscii(token);
    std::string_view digits = lower;
    int base = 16;
    // The two-character prefixes come before the bare "x" and "u", otherwise "u+2122" would keep
    // its plus sign and fail.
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
    // Eight digits fit in 32 bits in either base, so cp cannot overflow before the range check.
    // That check also refuses surrogates, which have no UTF-8 form.
    bool ok = !digits.empty() && digits.size() <= 8;
    for (char c : digits) {
      // Lower-cased above; in base 10 every byte is a decimal digit.
      const int d = api::HexDigitValue(c);
      if (d < 0) {
        ok = false;
        break;
      }
      cp = cp * base + d;
    }
    if (ok && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
      appendUtf8(static_cast<char32_t>(cp), out);
    } else {
      out.append(token);
    }
  }
  return out;
}

std::string optionValue(const std::vector<Line>& body, std::string_view name) {
  size_t k = 0;
  while (k < body.size() && !body[k].Blank() && fieldMarkerEnd(body[k].text()) == 0) ++k;
  for (; k < body.size() && !body[k].Blank(); ++k) {
    size_t end = fieldMarkerEnd(body[k].text());
    if (end == 0 || body[k].indent() > 0 || lowerAscii(body[k].text().substr(1, end - 1)) != name) {
      continue;
    }
    std::string value(trim(body[k].text().substr(end + 1)));
    for (size_t j = k + 1; j < body.size() && !body[j].Blank() && body[j].indent() > 0; ++j) {
      value.append(body[j].text());
    }
    return cleanUri(value);
  }
  return {};
}

}  // namespace licensedb::internal::processors::rst
