#include "licensedb/internal/copyright/copyright.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/text.h"
#include "licensedb/internal/normalize/copyright_line.h"

namespace licensedb::internal::copyright {
namespace {

constexpr size_t npos = std::string_view::npos;

// Bounds that keep the head of one statement (its signs and its years) short whatever the input,
// so that a line made of copyright signs or of years is still read in linear time.
constexpr int kMaxSigns = 4;    // signs and repeated "Copyright" words after the first keyword
constexpr int kMaxRanges = 64;  // years and ranges of years in one list
// The longest holder read on one line: text that runs on further is a sentence or code, not a
// name, and the bound keeps the scan of each keyword's holder short.
constexpr size_t kMaxHolderBytes = 512;
// How much of the text after a keyword the normalization's judgement is asked about: it reads
// the word after the sign, which these bytes hold unless the text is made up to defeat it.
constexpr size_t kJudgedBytes = 256;

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool isLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isAlnum(unsigned char c) { return isDigit(c) || isLetter(c); }
bool isWordByte(unsigned char c) { return isAlnum(c) || c == '_'; }
unsigned char lower(unsigned char c) {
  return isUpper(c) ? static_cast<unsigned char>(c | 0x20) : c;
}
bool isEmphasis(unsigned char c) { return c == '*' || c == '_' || c == '`'; }

unsigned char at(std::string_view s, size_t i) {
  return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}

// Whether `lit` (lower-case ASCII) starts at s[i], in any case.
bool hasAt(std::string_view s, size_t i, std::string_view lit) {
  if (i > s.size() || s.size() - i < lit.size()) return false;
  for (size_t k = 0; k < lit.size(); ++k) {
    if (lower(static_cast<unsigned char>(s[i + k])) != static_cast<unsigned char>(lit[k])) {
      return false;
    }
  }
  return true;
}

// Whether the word `w` (lower-case ASCII) stands at s[i]: no letter, digit or "_" follows it.
bool wordAt(std::string_view s, size_t i, std::string_view w) {
  return hasAt(s, i, w) && !isWordByte(at(s, i + w.size()));
}

// The length of the blank at s[i]: ASCII whitespace and control characters, the no-break space,
// the Unicode spaces and the byte order mark; 0 when s[i] is none.
size_t blankAt(std::string_view s, size_t i) {
  const unsigned char c = at(s, i);
  if (i >= s.size()) return 0;
  if (c <= ' ' || c == 0x7F) return 1;
  const unsigned char b1 = at(s, i + 1);
  const unsigned char b2 = at(s, i + 2);
  if (c == 0xC2 && (b1 == 0xA0 || b1 == 0x85)) return 2;
  if (c == 0xE2 && b1 == 0x80 &&
      ((b2 >= 0x80 && b2 <= 0x8B) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
    return 3;
  }
  if ((c == 0xE2 && b1 == 0x81 && b2 == 0x9F) || (c == 0xE3 && b1 == 0x80 && b2 == 0x80) ||
      (c == 0xEF && b1 == 0xBB && b2 == 0xBF)) {
    return 3;
  }
  return 0;
}

size_t skipBlanks(std::string_view s, size_t i) {
  while (size_t n = blankAt(s, i)) i += n;
  return i;
}

// Blanks and Markdown emphasis ("**Copyright** (c)", "_2019_").
size_t skipGap(std::string_view s, size_t i) {
  while (i < s.size()) {
    if (size_t n = blankAt(s, i)) {
      i += n;
    } else if (isEmphasis(at(s, i))) {
      ++i;
    } else {
      break;
    }
  }
  return i;
}

// The length of a dash at s[i]: "-", the en dash or the em dash.
size_t dashAt(std::string_view s, size_t i) {
  if (at(s, i) == '-') return 1;
  if (at(s, i) == 0xE2 && at(s, i + 1) == 0x80 && (at(s, i + 2) == 0x93 || at(s, i + 2) == 0x94)) {
    return 3;
  }
  return 0;
}

// Where the text of a line starts: after its blanks, comment marks ("#", "//", " * ", ";;",
// "--", "%", "REM"), quote and list marks ("> ", "- ", "+ ") and Markdown or reStructuredText
// markup ("## ", "**", ".. ", ":").
size_t leaderEnd(std::string_view s) {
  static constexpr std::string_view kMarks = "#/*;%!>|+-:\"'`_=~.@\\";
  size_t i = 0;
  while (i < s.size()) {
    if (size_t n = blankAt(s, i)) {
      i += n;
    } else if (s.substr(i).starts_with("<!--")) {
      i += 4;
    } else if (s.substr(i).starts_with("(*")) {
      i += 2;
    } else if (hasAt(s, i, "rem ") || hasAt(s, i, "dnl ")) {
      i += 4;
    } else if (kMarks.find(s[i]) != npos) {
      ++i;
    } else {
      break;
    }
  }
  return i;
}

// The marks of a line's leader without its blanks (at most 15 bytes): a continuation line must
// sit in the same kind of comment as its statement.
std::string leaderMarks(std::string_view s, size_t end) {
  std::string marks;
  for (size_t i = 0; i < end && marks.size() < 15;) {
    if (size_t n = blankAt(s, i)) {
      i += n;
    } else {
      marks += s[i++];
    }
  }
  return marks;
}

// The display column of s[pos]: tabs to the next multiple of 8, one column per character.
size_t columnOf(std::string_view s, size_t pos) {
  size_t col = 0;
  for (size_t i = 0; i < pos && i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\t') {
      col = (col / 8 + 1) * 8;
    } else if ((c & 0xC0) != 0x80) {
      ++col;
    }
  }
  return col;
}

enum class Kind : uint8_t { kNone, kWord, kSign, kParenC };

struct Keyword {
  Kind kind = Kind::kNone;
  size_t at = 0;
  size_t end = 0;
};

// Bytes that may start a keyword.
struct KeywordStarts {
  std::array<bool, 256> of{};
  constexpr KeywordStarts() {
    for (unsigned char c : {'c', 'C', 's', 'S', '(', '&', '|', '@'}) of[c] = true;
    of[0xC2] = true;
  }
};
constexpr KeywordStarts kKeywordStarts;

// The keyword that starts at s[i]: the word "copyright" (not inside a longer word such as
// "copyrighted"), "SPDX-FileCopyrightText:", or a sign: "©", "(c)", "&copy;", "|copy|" or
// "@copyright{}". "(c)" inside a word is none, unless it is `adjacent` to a keyword before it
// ("Copyright(c)").
Keyword keywordAt(std::string_view s, size_t i, bool adjacent = false) {
  const unsigned char c = at(s, i);
  if (c == 0xC2) {
    if (at(s, i + 1) == 0xA9) return {Kind::kSign, i, i + 2};
  } else if (c == '(') {
    if (lower(at(s, i + 1)) == 'c' && at(s, i + 2) == ')' &&
        (adjacent || i == 0 || !isAlnum(at(s, i - 1))) && !isAlnum(at(s, i + 3))) {
      return {Kind::kParenC, i, i + 3};
    }
  } else if (c == '&') {
    if (hasAt(s, i, "&copy;")) return {Kind::kSign, i, i + 6};
  } else if (c == '|') {
    if (hasAt(s, i, "|copy|")) return {Kind::kSign, i, i + 6};
  } else if (c == '@') {
    if (hasAt(s, i, "@copyright{}")) return {Kind::kSign, i, i + 12};
  } else if (c == 's' || c == 'S') {
    if (hasAt(s, i, "spdx-filecopyrighttext") && (i == 0 || !isWordByte(at(s, i - 1)))) {
      const size_t end = i + 22;
      return {Kind::kWord, i, at(s, end) == ':' ? end + 1 : end};
    }
  } else if (c == 'c' || c == 'C') {
    if (hasAt(s, i, "copyright") &&
        (i == 0 || (!isWordByte(at(s, i - 1)) && at(s, i - 1) != '-'))) {
      const unsigned char next = at(s, i + 9);
      if (!isWordByte(next) && !(next == '-' && isLetter(at(s, i + 10)))) {
        return {Kind::kWord, i, i + 9};
      }
    }
  }
  return {};
}

Keyword nextKeyword(std::string_view s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    if (!kKeywordStarts.of[static_cast<unsigned char>(s[i])]) continue;
    if (Keyword k = keywordAt(s, i); k.kind != Kind::kNone) return k;
  }
  return {};
}

// A year: four digits from 1900 to 2099 that stand alone.
bool yearAt(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return false;
  const unsigned char a = at(s, i);
  const unsigned char b = at(s, i + 1);
  return ((a == '1' && b == '9') || (a == '2' && b == '0')) && isDigit(at(s, i + 2)) &&
         isDigit(at(s, i + 3)) && !isAlnum(at(s, i + 4)) && (i == 0 || !isAlnum(at(s, i - 1)));
}

// The end of the year or range of years at s[i] ("2019", "2019-2024", "1998 - 99", "1991-2",
// "2015-present"), or i.
size_t rangeEnd(std::string_view s, size_t i) {
  if (!yearAt(s, i)) return i;
  const size_t year = i + 4;
  const size_t dash = skipBlanks(s, year);
  const size_t d = dashAt(s, dash);
  if (d == 0) return year;
  const size_t m = skipBlanks(s, dash + d);
  if (yearAt(s, m)) return m + 4;
  if (isDigit(at(s, m)) && !isAlnum(at(s, m + 1))) return m + 1;  // "1991-2"
  if (isDigit(at(s, m)) && isDigit(at(s, m + 1)) && !isAlnum(at(s, m + 2))) return m + 2;
  static constexpr std::string_view kOpenEnds[] = {"present", "now", "today"};
  for (std::string_view w : kOpenEnds) {
    if (wordAt(s, m, w)) return m + w.size();
  }
  return year;
}

// The end of the list of years at s[i] ("1995, 1998", "1999 2002-2008", "2010/2012"), or i.
size_t yearsEnd(std::string_view s, size_t i) {
  size_t end = rangeEnd(s, i);
  if (end == i) return i;
  for (int n = 1; n < kMaxRanges; ++n) {
    size_t k = skipBlanks(s, end);
    if (at(s, k) == ',' || at(s, k) == '/') {
      k = skipBlanks(s, k + 1);
    } else if (k == end) {
      break;
    }
    const size_t next = rangeEnd(s, k);
    if (next == k) break;
    end = next;
  }
  return end;
}

// The end of a bracketed group at s[i] ("<year>", "[name of copyright owner]", "{fullname}",
// "(CopyrightHoldersName)") within `limit`, or npos; `address` tells whether it holds an e-mail
// address or a URL, which a template's placeholder does not.
size_t groupEnd(std::string_view s, size_t i, size_t limit, bool& address) {
  const unsigned char open = at(s, i);
  const char close = open == '<'   ? '>'
                     : open == '[' ? ']'
                     : open == '{' ? '}'
                     : open == '(' ? ')'
                                   : 0;
  if (close == 0) return npos;
  const size_t end = s.substr(0, limit).find(close, i + 1);
  if (end == npos) return npos;
  const std::string_view inside = s.substr(i + 1, end - i - 1);
  address = inside.find('@') != npos || inside.find("://") != npos;
  return end + 1;
}

// Whether a template's placeholder stands where the years go: a bracketed group without an
// address, digits that a group completes ("20[jj]"), or "year", "yyyy", "19yy", "xxxx" and the
// like.
bool placeholderYearAt(std::string_view s, size_t i) {
  size_t digits = i;
  while (digits < s.size() && digits - i < 4 && isDigit(at(s, digits))) ++digits;
  bool address = false;
  if (at(s, digits) != '(' &&
      groupEnd(s, digits, std::min(s.size(), digits + 64), address) != npos) {
    return !address;
  }
  size_t end = i;
  while (end < s.size() && end - i < 8 && isAlnum(at(s, end))) ++end;
  if (isAlnum(at(s, end))) return false;
  std::string token;
  for (size_t k = i; k < end; ++k) token += static_cast<char>(lower(at(s, k)));
  if (token == "year" || token == "years" || token == "yyyy" || token == "yy" || token == "xxxx") {
    return true;
  }
  return token.size() == 4 && isDigit(token[0]) && isDigit(token[1]) &&
         ((token[2] == 'y' && token[3] == 'y') || (token[2] == 'x' && token[3] == 'x'));
}

// Whether a range of years ends in a placeholder ("2000- (insert then current year)").
bool placeholderRangeEndAt(std::string_view s, size_t yearsEnd) {
  const size_t dash = skipBlanks(s, yearsEnd);
  const size_t d = dashAt(s, dash);
  if (d == 0) return false;
  bool address = false;
  const size_t group = skipBlanks(s, dash + d);
  return groupEnd(s, group, std::min(s.size(), group + 64), address) != npos && !address;
}

// Whether the holder s[from, to) is only placeholders: bracketed groups without an address,
// with nothing but punctuation between them ("<copyright holders>", "[Owner Organization]").
bool placeholderHolder(std::string_view s, size_t from, size_t to) {
  bool group = false;
  for (size_t i = from; i < to;) {
    const unsigned char c = at(s, i);
    if (size_t n = blankAt(s, i)) {
      i += n;
    } else if (c == ',' || c == '.' || c == ';' || c == ':' || c == '-' || c == '&' ||
               isEmphasis(c)) {
      ++i;
    } else {
      bool address = false;
      const size_t end = groupEnd(s, i, to, address);
      if (end == npos || address) return false;
      group = true;
      i = end;
    }
  }
  return group;
}

std::string lowered(std::string_view word) {
  std::string w;
  for (char c : word) w += static_cast<char>(lower(static_cast<unsigned char>(c)));
  return w;
}

// Words whose full stop belongs to them. A company's ("Foo Inc. All rights reserved.") may end a
// sentence as well; an initial or a title ("J. R. Hacker", "Dr. Jane Doe") does not.
bool companyAbbreviation(std::string_view word) {
  static constexpr std::string_view kWords[] = {"inc", "ltd", "corp", "co",  "llc",
                                                "plc", "al",  "etc",  "gmbh"};
  const std::string w = lowered(word);
  for (std::string_view a : kWords) {
    if (w == a) return true;
  }
  return false;
}

bool titleAbbreviation(std::string_view word) {
  static constexpr std::string_view kWords[] = {"jr", "sr",   "st",   "dr",  "mr", "mrs",
                                                "ms", "prof", "bros", "pty", "no", "univ"};
  if (word.size() == 1) return true;  // an initial
  const std::string w = lowered(word);
  for (std::string_view a : kWords) {
    if (w == a) return true;
  }
  return false;
}

bool abbreviation(std::string_view word) {
  return titleAbbreviation(word) || companyAbbreviation(word);
}

// The ASCII word that ends right before s[end], within [from, end).
std::string_view wordBefore(std::string_view s, size_t from, size_t end) {
  size_t b = end;
  while (b > from && isLetter(at(s, b - 1))) --b;
  return s.substr(b, end - b);
}

// The ASCII word at s[i].
std::string_view wordAfter(std::string_view s, size_t i) {
  size_t e = i;
  while (e < s.size() && isLetter(at(s, e))) ++e;
  return s.substr(i, e - i);
}

// Whether the full stop at s[dot] ends a sentence: blanks and a capital follow it, and it ends
// no initial or title, nor a company's abbreviation that another abbreviation follows
// ("Foo Co. Ltd.").
bool sentenceEndsAt(std::string_view s, size_t from, size_t dot) {
  if (blankAt(s, dot + 1) == 0) return false;
  const size_t next = skipGap(s, dot + 1);
  if (!isUpper(at(s, next))) return false;
  const std::string_view word = wordBefore(s, from, dot);
  if (word.empty()) return true;
  if (titleAbbreviation(word)) return false;
  return !companyAbbreviation(word) || !abbreviation(wordAfter(s, next));
}

// Words that end the holder in a sentence that goes on after it ("Glenn Randers-Pehrson, and
// are distributed according to ...", "Solar Designer and it is hereby released", "Example
// University Licensed under the ...").
bool verbAt(std::string_view s, size_t i) {
  const unsigned char c = at(s, i);
  if (!isLetter(c)) return false;
  const std::string_view rest = s.substr(i);
  static constexpr std::string_view kVerbs[] = {"are",  "is",     "was",   "were",
                                                "made", "hereby", "which", "who"};
  static constexpr std::string_view kParticiples[] = {"licensed", "released", "distributed"};
  for (std::string_view w : kVerbs) {
    if (c == w[0] && rest.starts_with(w) && !isWordByte(at(s, i + w.size()))) return true;
  }
  for (std::string_view w : kParticiples) {
    if (lower(c) == w[0] && rest.substr(1).starts_with(w.substr(1)) &&
        !isWordByte(at(s, i + w.size()))) {
      return true;
    }
  }
  return false;
}

// Whether s[from, end) reads as names, in at most `maxWords` words (0: any number): each word
// starts with a capital, a digit or a letter outside ASCII, holds an address, or is one of the
// small words that names and lists of holders have ("of", "the", "and", "contributors").
bool namesOnly(std::string_view s, size_t from, size_t end, size_t maxWords) {
  static constexpr std::string_view kSmall[] = {
      "and",    "or",    "of",      "the",   "for",          "at",      "in",         "de",
      "del",    "della", "di",      "da",    "von",          "van",     "der",        "den",
      "du",     "la",    "le",      "et",    "al",           "y",       "zu",         "a",
      "an",     "all",   "its",     "their", "contributors", "authors", "developers", "affiliates",
      "others", "team",  "project", "inc",   "ltd",          "llc",     "gmbh",       "co",
      "corp"};
  size_t words = 0;
  for (size_t i = from; i < end;) {
    if (size_t n = blankAt(s, i)) {
      i += n;
      continue;
    }
    size_t e = i;
    while (e < end && blankAt(s, e) == 0) ++e;
    if (maxWords > 0 && ++words > maxWords) return false;
    std::string_view word = s.substr(i, e - i);
    i = e;
    while (!word.empty() && std::string_view("(\"'<[,.;:&-").find(word.front()) != npos) {
      word.remove_prefix(1);
    }
    while (!word.empty() && std::string_view(")\"'>],.;:").find(word.back()) != npos) {
      word.remove_suffix(1);
    }
    if (word.empty() || word.find('@') != npos || word.find("://") != npos) continue;
    const unsigned char c = static_cast<unsigned char>(word.front());
    if (isUpper(c) || isDigit(c) || c >= 0x80) continue;
    const std::string w = lowered(word);
    bool small = false;
    for (std::string_view k : kSmall) small = small || w == k;
    if (!small) return false;
  }
  return true;
}

struct Head {
  Keyword keyword;
  bool sign = false;      // a copyright sign among the keyword and the words after it
  bool listLike = false;  // "(c)" alone, as a list item is numbered
  bool by = false;        // "by" before the holder
  bool placeholder = false;
  size_t yearsBegin = 0;
  size_t yearsEnd = 0;
  size_t holderBegin = 0;
  bool hasYears() const { return yearsEnd > yearsBegin; }
};

// What separates the years (or the keyword) from the holder: blanks, ",", ":", a full stop
// after `years` ("Copyright (c) 2002. OCLC"), a dash before a blank, further signs and "by".
// Returns the holder's start.
size_t skipToHolder(std::string_view s, size_t i, bool years, Head& h) {
  for (int n = 0; n < kMaxSigns; ++n) {
    const size_t before = i;
    i = skipGap(s, i);
    while (at(s, i) == ',' || at(s, i) == ';' || at(s, i) == ':' || (years && at(s, i) == '.')) {
      i = skipGap(s, i + 1);
    }
    if (size_t d = dashAt(s, i); d > 0 && blankAt(s, i + d) > 0) i = skipGap(s, i + d);
    if (Keyword k = keywordAt(s, i); k.kind == Kind::kSign || k.kind == Kind::kParenC) {
      h.sign = true;
      i = k.end;
    } else if (wordAt(s, i, "by")) {
      h.by = true;
      i += 2;
    }
    if (i == before) break;
  }
  return skipGap(s, i);
}

// The head of the statement at keyword `k`: its signs, its years and where its holder starts.
Head readHead(std::string_view s, Keyword k) {
  Head h;
  h.keyword = k;
  h.sign = k.kind != Kind::kWord;
  h.listLike = k.kind == Kind::kParenC;
  size_t i = k.end;
  for (int n = 0; n < kMaxSigns; ++n) {
    size_t j = skipGap(s, i);
    if (at(s, j) == ':') j = skipGap(s, j + 1);
    const Keyword more = keywordAt(s, j, j == i);
    if (more.kind == Kind::kNone) break;
    h.sign = h.sign || more.kind != Kind::kWord;
    h.listLike = false;
    i = more.end;
  }
  i = skipGap(s, i);
  if (at(s, i) == ':') i = skipGap(s, i + 1);
  if (wordAt(s, i, "by")) {
    h.by = true;
    i = skipGap(s, i + 2);
  }
  h.yearsBegin = i;
  h.yearsEnd = yearsEnd(s, i);
  if (h.hasYears() ? placeholderRangeEndAt(s, h.yearsEnd) : placeholderYearAt(s, i)) {
    h.placeholder = true;
    return h;
  }
  h.holderBegin = skipToHolder(s, h.yearsEnd, h.hasYears(), h);
  return h;
}

// The normalization's judgement of the text from keyword `k` on, as if it opened a line: the
// keyword is given as "copyright" (so that "(c)" is not read as a list item), emphasis right
// after it and runs of blanks are folded away as the normalization folds them.
bool normalizationStates(std::string_view s, const Keyword& k) {
  std::string line = "copyright";
  size_t i = k.end;
  while (i < s.size() && isEmphasis(at(s, i))) ++i;
  bool blank = false;
  while (i < s.size() && line.size() < kJudgedBytes) {
    const unsigned char c = at(s, i);
    if (c == ' ' || c == '\t' || c == '\f') {
      blank = true;
    } else {
      if (blank) line += ' ';
      blank = false;
      line += static_cast<char>(c);
    }
    ++i;
  }
  return normalize::StatesCopyright(normalize::FoldLine(line));
}

// Why a holder's text ends where it does on its line.
enum class Stop : uint8_t {
  kLineEnd,
  kCloser,     // a comment closer ("*/", "-->")
  kSentence,   // the full stop of its sentence
  kQuote,      // the quote that closes a quoted statement
  kStatement,  // the next statement on the line
  kVerb,       // the sentence goes on ("... are distributed")
  kTooLong,    // nothing ends it within kMaxHolderBytes
};

// Where a holder that starts at `from` ends on its line, and why. `quoted`: the statement
// stands in quotes, which a closing quote ends.
size_t holderStop(std::string_view s, size_t from, bool quoted, Stop& why) {
  const size_t limit = s.size() - from > kMaxHolderBytes ? from + kMaxHolderBytes : s.size();
  for (size_t i = from; i < s.size(); ++i) {
    if (i == limit) {
      why = Stop::kTooLong;
      return from;
    }
    const unsigned char c = at(s, i);
    if ((c == '*' && at(s, i + 1) == '/') || (c == '-' && s.substr(i).starts_with("-->"))) {
      why = Stop::kCloser;
      return i;
    }
    if (c == '.' && sentenceEndsAt(s, from, i)) {
      why = Stop::kSentence;
      return i + 1;
    }
    if (quoted && (c == '"' || (c == 0xE2 && at(s, i + 1) == 0x80 && at(s, i + 2) == 0x9D))) {
      why = Stop::kQuote;
      return i;
    }
    if (i > from && c == ' ' && verbAt(s, i + 1)) {
      why = Stop::kVerb;
      return i;
    }
    if (i > from && kKeywordStarts.of[c]) {
      const Keyword k = keywordAt(s, i);
      if (k.kind == Kind::kNone) continue;
      // Years come after more signs, a colon or "by" at most: what else follows the keyword
      // starts no statement with years, and its head need not be read.
      const unsigned char next = at(s, skipGap(s, k.end));
      if (!(isDigit(next) || next == ':' || lower(next) == 'b' || kKeywordStarts.of[next])) {
        continue;
      }
      const Head h = readHead(s, k);
      if (!h.placeholder && h.hasYears()) {
        why = Stop::kStatement;
        return i;
      }
    }
  }
  why = Stop::kLineEnd;
  return s.size();
}

size_t trimBlanksBack(std::string_view s, size_t from, size_t end) {
  while (end > from) {
    const unsigned char c = at(s, end - 1);
    if (c <= ' ' || c == 0x7F || isEmphasis(c)) {
      --end;
    } else if (end - from >= 2 && c == 0xA0 && at(s, end - 2) == 0xC2) {
      end -= 2;
    } else {
      break;
    }
  }
  return end;
}

size_t countOf(std::string_view s, size_t from, size_t end, char c) {
  size_t n = 0;
  for (size_t i = from; i < end; ++i) n += s[i] == c;
  return n;
}

// The end of the holder s[from, end) without what closes it: blanks, emphasis, ",", ";", ":",
// a dash, a full stop that ends no abbreviation, a closing parenthesis, bracket or quote that
// nothing in the holder opens (`opened`: parentheses that its earlier lines left open), and, when
// the holder's sentence goes on past it, "and", "or" or "it" ("Charlie Poole or Copyright ...").
size_t trimHolder(std::string_view s, size_t from, size_t end, Stop why, size_t opened = 0) {
  const bool goesOn = why == Stop::kStatement || why == Stop::kVerb;
  size_t parens = countOf(s, from, end, '(') + opened;
  size_t closing = countOf(s, from, end, ')');
  size_t quotes = countOf(s, from, end, '"');
  while (true) {
    end = trimBlanksBack(s, from, end);
    if (end == from) return end;
    const unsigned char c = at(s, end - 1);
    const std::string_view word = wordBefore(s, from, end);
    if (c == ',' || c == ';' || c == ':' || c == '-') {
      --end;
    } else if (c == '.' && !abbreviation(wordBefore(s, from, end - 1))) {
      --end;
    } else if (c == ')' && closing > parens) {
      --end;
      --closing;
    } else if (c == '"' && quotes % 2 == 1) {
      --end;
      --quotes;
    } else if (c == ']' && countOf(s, from, end, '[') == 0) {
      --end;
    } else if (goesOn && c == '&') {
      --end;
    } else if (goesOn && word.size() < end - from &&
               (word == "and" || word == "or" || word == "it")) {
      end -= word.size();
    } else {
      return end;
    }
  }
}

// The start of "All rights reserved" in s[from, end), or of "All rights" that ends it (the rest
// wrapped onto the next line); end when there is none.
size_t reservedAt(std::string_view s, size_t from, size_t end) {
  for (size_t i = from; i < end; ++i) {
    if ((at(s, i) | 0x20) != 'a' || !hasAt(s, i, "all rights")) continue;
    if (hasAt(s, i, "all rights reserved") || trimBlanksBack(s, i, end) == i + 10) return i;
  }
  return end;
}

// Whether only blanks, punctuation and comment closers follow s[from] on the line.
bool onlyClosersAfter(std::string_view s, size_t from) {
  for (size_t i = from; i < s.size();) {
    const unsigned char c = at(s, i);
    if (size_t n = blankAt(s, i)) {
      i += n;
    } else if (isEmphasis(c) || c == '.' || c == ',' || c == ';' || c == ':' || c == '/' ||
               c == '#' || c == '>' || c == '-' || c == '"') {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// `piece` as a statement shows it: blanks as single spaces (none at the ends), emphasis marks
// and Markdown link targets left out ("[Jane Doe](https://jane.example)" gives "Jane Doe"),
// bytes that are not UTF-8 as U+FFFD.
std::string clean(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool space = false;
  size_t labelEnd = npos;  // inside a link label: where its "](" starts
  size_t linkEnd = npos;   // and where the target's ")" ends
  size_t nextBracket = 0;  // the next "]" at or after the position searched, cached
  size_t nextParen = 0;    // the next ")" likewise
  for (size_t i = 0; i < s.size();) {
    if (i == labelEnd) {
      i = linkEnd;
      labelEnd = linkEnd = npos;
      continue;
    }
    if (size_t n = blankAt(s, i)) {
      space = !out.empty();
      i += n;
      continue;
    }
    const unsigned char c = at(s, i);
    if (c == '*' || c == '`' ||
        (c == '_' && !(i > 0 && isWordByte(at(s, i - 1)) && isWordByte(at(s, i + 1))))) {
      ++i;
      continue;
    }
    if (c == '[' && labelEnd == npos) {
      if (nextBracket != npos && nextBracket <= i) nextBracket = s.find(']', i + 1);
      if (nextBracket != npos && at(s, nextBracket + 1) == '(') {
        if (nextParen != npos && nextParen <= nextBracket + 1) {
          nextParen = s.find(')', nextBracket + 2);
        }
        if (nextParen != npos) {
          labelEnd = nextBracket;
          linkEnd = nextParen + 1;
          ++i;
          continue;
        }
      }
    }
    if (space) out += ' ';
    space = false;
    char32_t cp = 0;
    const size_t n = api::DecodeUtf8(s.substr(i), cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

size_t wordCount(std::string_view s, size_t from, size_t end) {
  size_t words = 0;
  bool inWord = false;
  for (size_t i = from; i < end; ++i) {
    const bool blank = blankAt(s, i) > 0;
    words += !blank && !inWord;
    inWord = !blank;
  }
  return words;
}

// How the text of a statement's last line ends: with nothing that asks for more, with a comma,
// or with a word or an open parenthesis that the next line must complete ("Foundation, West
// Lafayette,", "NTT (Nippon Telegraph and Telephone", "by the Regents of").
enum class Join : uint8_t { kNone, kComma, kWord };

Join joinAfter(std::string_view s, size_t from, size_t end) {
  end = trimBlanksBack(s, from, end);
  if (end == from) return Join::kNone;
  if (at(s, end - 1) == ',') return Join::kComma;
  if (at(s, end - 1) == '&' || countOf(s, from, end, '(') > countOf(s, from, end, ')')) {
    return Join::kWord;
  }
  const std::string w = lowered(wordBefore(s, from, end));
  static constexpr std::string_view kJoining[] = {"and", "or", "of",  "for", "the", "by",
                                                  "at",  "de", "von", "van", "der", "du"};
  for (std::string_view j : kJoining) {
    if (w == j && (end - w.size() == from || blankAt(s, end - w.size() - 1) > 0)) {
      return Join::kWord;
    }
  }
  return Join::kNone;
}

// The holder that starts at `from` on a line and what of the line its statement spans.
struct HolderSpan {
  size_t end = 0;      // the holder's end
  size_t textEnd = 0;  // the statement's end
  size_t stop = 0;     // where reading goes on
  Stop why = Stop::kLineEnd;
};

HolderSpan holderSpan(std::string_view s, size_t from, bool quoted, size_t opened = 0) {
  HolderSpan span;
  span.stop = holderStop(s, from, quoted, span.why);
  if (span.why == Stop::kTooLong) {
    span.end = span.textEnd = from;  // no holder
    return span;
  }
  const size_t reserved = reservedAt(s, from, span.stop);
  span.end =
      trimHolder(s, from, reserved, reserved < span.stop ? Stop::kLineEnd : span.why, opened);
  size_t textEnd = span.why == Stop::kStatement || span.why == Stop::kVerb
                       ? span.end
                       : trimBlanksBack(s, from, span.stop);
  if (span.why == Stop::kSentence) {
    // "All rights reserved." after the sentence of the holder belongs to the statement.
    const size_t k = skipGap(s, textEnd);
    if (hasAt(s, k, "all rights reserved")) {
      textEnd = k + 19;
      if (at(s, textEnd) == '.') ++textEnd;
      span.stop = std::max(span.stop, textEnd);
    }
  }
  span.textEnd = std::max(textEnd, span.end);
  return span;
}

bool isMonth(std::string_view word) {
  static constexpr std::string_view kMonths[] = {"january",   "february", "march",    "april",
                                                 "may",       "june",     "july",     "august",
                                                 "september", "october",  "november", "december"};
  const std::string w = lowered(word);
  for (std::string_view m : kMonths) {
    if (w == m || (w.size() == 3 && m.starts_with(w))) return true;
  }
  return false;
}

// The years that end a holder that gave none before it ("the European Union 2007, 2016"):
// sets `years` and returns the holder's new end, or `end` when it has none.
size_t trailingYears(std::string_view s, size_t from, size_t end, std::string& years) {
  size_t r = end;
  while (r > from) {
    const unsigned char c = at(s, r - 1);
    if (!(isDigit(c) || c == ',' || c == '-' || c == '/' || c == ' ' || c == '\t')) break;
    --r;
  }
  if (r == from || r == end || !(at(s, r) == ' ' || at(s, r) == '\t' || at(s, r) == ',')) {
    return end;
  }
  size_t y = r;
  while (y < end && !isDigit(at(s, y))) ++y;
  if (y == end || yearsEnd(s, y) != end) return end;
  size_t holderEnd = r;
  while (holderEnd > from && (at(s, holderEnd - 1) == ',' || blankAt(s, holderEnd - 1) == 1)) {
    --holderEnd;
  }
  // A month before the year is part of the date ("Jim Davies, January 1995").
  if (const std::string_view month = wordBefore(s, from, holderEnd); isMonth(month)) {
    holderEnd -= month.size();
    while (holderEnd > from && (at(s, holderEnd - 1) == ',' || blankAt(s, holderEnd - 1) == 1)) {
      --holderEnd;
    }
  }
  if (holderEnd == from) return end;
  years = clean(s.substr(y, end - y));
  return holderEnd;
}

// Whether the statement at s[at] stands in quotes.
bool quotedAt(std::string_view s, size_t content, size_t at) {
  size_t i = at;
  while (i > content && (s[i - 1] == ' ' || s[i - 1] == '\t')) --i;
  return (i > 0 && s[i - 1] == '"') ||
         (i >= 3 && s.substr(i - 3, 3) == "\xE2\x80\x9C");  // a left double quotation mark
}

int lineNumber(int64_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// A statement read on one line, with where reading goes on and what continuation lines need.
struct Found {
  CopyrightStatement statement;
  size_t stop = 0;
  size_t alignAt = 0;        // the start of its years or, without years, of its holder
  bool continuable = false;  // nothing but closers follows it on its line
  bool pending = false;      // years without a holder yet, which the next line may give
  bool wrapped = false;      // its sentence runs on past the end of a long line
  Join join = Join::kNone;
};

// Lines of at least this many columns are taken for lines of a filled paragraph.
constexpr size_t kFilledColumns = 48;

// The statement at keyword `k` of line `s` whose text starts at `content`, if it is one.
std::optional<Found> readStatement(std::string_view s, size_t content, Keyword k, int line) {
  const Head h = readHead(s, k);
  if (h.placeholder) return std::nullopt;
  const bool atStart = k.at == content;
  // Without years before the holder, a statement inside a line must have a sign, and years
  // after its holder; so must "(c)" alone, which otherwise numbers a list item.
  if (!h.hasYears() && !atStart && !h.sign) return std::nullopt;
  const size_t from = h.holderBegin;
  // A holder names someone: it is no more copyright signs (nor, below, a placeholder).
  if (keywordAt(s, from).kind != Kind::kNone) return std::nullopt;
  // Without years or a sign, the holder is a name: it starts with a capital, a digit or a
  // letter outside ASCII ("Copyright The Widget Authors", not "copyright on the software").
  const unsigned char first = at(s, from);
  if (!h.hasYears() && !h.sign && !h.by && !(isUpper(first) || isDigit(first) || first >= 0x80)) {
    return std::nullopt;
  }
  if (!normalizationStates(s, k)) return std::nullopt;
  const HolderSpan span = holderSpan(s, from, quotedAt(s, content, k.at));
  Found f;
  f.statement.line = line;
  size_t end = span.end;
  if (h.hasYears()) {
    f.statement.years = clean(s.substr(h.yearsBegin, h.yearsEnd - h.yearsBegin));
  } else {
    end = trailingYears(s, from, end, f.statement.years);
    if (f.statement.years.empty() && (!atStart || h.listLike)) return std::nullopt;
    // Without years or a sign, the holder must read as a name, and a heading ("Copyright
    // Status", "COPYRIGHT NOTIFICATION") names no one.
    if (f.statement.years.empty() && !h.sign &&
        ((!h.by && wordCount(s, from, end) < 2) || !namesOnly(s, from, end, 0))) {
      return std::nullopt;
    }
  }
  if (end <= from) {
    // Years whose holder is on the next line ("COPYRIGHT (c) 1989-2013, 2015.").
    if (!h.hasYears() || !onlyClosersAfter(s, from)) return std::nullopt;
    f.pending = true;
    f.statement.text = clean(s.substr(k.at, trimBlanksBack(s, k.at, s.size()) - k.at));
    f.alignAt = h.yearsBegin;
    return f;
  }
  if (placeholderHolder(s, from, end)) return std::nullopt;
  f.statement.holder = clean(s.substr(from, end - from));
  if (f.statement.holder.empty()) return std::nullopt;
  f.statement.text = clean(s.substr(k.at, span.textEnd - k.at));
  f.stop = span.stop;
  f.alignAt = h.hasYears() ? h.yearsBegin : from;
  f.continuable = span.why != Stop::kVerb && onlyClosersAfter(s, span.textEnd);
  f.join = joinAfter(s, from, span.textEnd);
  const unsigned char last = at(s, span.textEnd - 1);
  f.wrapped = span.why == Stop::kLineEnd && (isLetter(last) || last >= 0x80) &&
              columnOf(s, span.textEnd) >= kFilledColumns;
  return f;
}

// Reads a text line by line. A statement may go on over the lines after it: those continue it
// that sit in the same kind of comment, hold no statement of their own, are not blank and do
// not say "All rights reserved", and
//  - start with years and name a holder ("              2012 Bob Example"): another holder,
//    whose years and name are added to the statement's with ", ";
//  - start with "and", "&" or "of" ("  and Dave"): more of the same holder;
//  - start at or beyond the column of the statement's years (or, without years, of its
//    holder), aligned after "Copyright": more of the same holder, a name or an address wrapped
//    onto the next line;
//  - or follow a line that ends asking for more: a comma before a line that starts with a
//    capital or a digit ("Purdue Research Foundation, West Lafayette," "Indiana 47907."), a
//    joining word ("and", "of", "by", "the") or an open parenthesis.
// The first two, and the last, must not start left of the statement line's own text. A
// statement that its line goes on after ("Copyright 2019 Foo. Licensed under ...") takes no
// continuation, nor does one after a continuation line that went on so. A statement that gives
// years but no holder before its line ends takes its holder from the next line: one with more
// years, one indented deeper than the statement's line, or a short line of at most six words
// that the sentence does not go on after ("COPYRIGHT 1990" "DIGITAL EQUIPMENT CORPORATION").
class Reader {
 public:
  void Line(std::string_view s, int number) {
    const size_t content = leaderEnd(s);
    if (content == s.size()) {
      open_.reset();
      return;
    }
    bool found = false;
    Found last;
    for (size_t pos = content;;) {
      const Keyword k = nextKeyword(s, pos);
      if (k.kind == Kind::kNone) break;
      std::optional<Found> f = readStatement(s, content, k, number);
      if (!f) {
        pos = k.end;
        continue;
      }
      found = true;
      if (f->pending) {
        last = std::move(*f);
        break;
      }
      pos = std::max(f->stop, k.end);
      out_.push_back(f->statement);
      last = std::move(*f);
    }
    if (found) {
      open_.reset();
      if (last.pending || last.continuable) {
        open_ = Open{.statement = last.pending ? std::move(last.statement) : CopyrightStatement{},
                     .index = out_.size() - (last.pending ? 0 : 1),
                     .pending = last.pending,
                     .wrapped = last.wrapped,
                     .join = last.join,
                     .marks = leaderMarks(s, content),
                     .contentColumn = columnOf(s, content),
                     .alignColumn = columnOf(s, last.alignAt),
                     .unclosed = last.pending ? 0 : parenBalance(last.statement.holder)};
      }
      return;
    }
    if (open_ && !(open_->pending ? Complete(s, content) : Continue(s, content))) open_.reset();
  }

  std::vector<CopyrightStatement> Take() { return std::move(out_); }

 private:
  struct Open {
    CopyrightStatement statement;  // while pending
    size_t index = 0;              // in out_, once it has a holder
    bool pending = false;
    bool wrapped = false;
    Join join = Join::kNone;
    std::string marks;
    size_t contentColumn = 0;
    size_t alignColumn = 0;
    int64_t unclosed = 0;  // parentheses that the holder opens and does not close, so far
  };

  static int64_t parenBalance(std::string_view piece) {
    return static_cast<int64_t>(countOf(piece, 0, piece.size(), '(')) -
           static_cast<int64_t>(countOf(piece, 0, piece.size(), ')'));
  }

  bool Accepts(std::string_view s, size_t content) const {
    return leaderMarks(s, content) == open_->marks && !hasAt(s, content, "all rights reserved");
  }

  // The holder of a pending statement from line `s`.
  bool Complete(std::string_view s, size_t content) {
    if (!Accepts(s, content)) return false;
    CopyrightStatement& st = open_->statement;
    const size_t column = columnOf(s, content);
    const size_t years = yearsEnd(s, content);
    size_t from = content;
    if (years > content) {
      st.years += ", ";
      st.years += clean(s.substr(content, years - content));
      Head h;
      from = skipToHolder(s, years, true, h);
    }
    const HolderSpan span = holderSpan(s, from, false);
    if (span.end <= from) {
      if (years == content || !onlyClosersAfter(s, from)) return false;
      st.text += ' ';
      st.text += clean(s.substr(content, trimBlanksBack(s, content, s.size()) - content));
      return true;  // more years; the holder may still come
    }
    const bool shortLine = span.why != Stop::kVerb && onlyClosersAfter(s, span.textEnd) &&
                           wordCount(s, from, span.end) <= 6;
    if (years == content && column <= open_->contentColumn && !shortLine) return false;
    if (placeholderHolder(s, from, span.end)) return false;
    st.holder = clean(s.substr(from, span.end - from));
    out_.push_back(std::move(st));
    open_->pending = false;
    open_->index = out_.size() - 1;
    return Extend(s, content, from, span);
  }

  bool Continue(std::string_view s, size_t content) {
    if (!Accepts(s, content)) return false;
    const size_t column = columnOf(s, content);
    CopyrightStatement& st = out_[open_->index];
    const size_t years = yearsEnd(s, content);
    if (years > content && column >= open_->contentColumn) {
      Head h;
      const size_t from = skipToHolder(s, years, true, h);
      const HolderSpan span = holderSpan(s, from, false);
      if (span.end <= from || placeholderHolder(s, from, span.end)) return false;
      if (!st.years.empty()) st.years += ", ";
      st.years += clean(s.substr(content, years - content));
      st.holder += ", ";
      st.holder += clean(s.substr(from, span.end - from));
      return Extend(s, content, from, span);
    }
    if (bool address = false;
        (at(s, content) == '<' || at(s, content) == '(') &&
        groupEnd(s, content, s.size(), address) == trimBlanksBack(s, content, s.size()) &&
        address) {
      // The holder's address alone ("<http://fsf.org/>").
      const size_t end = trimBlanksBack(s, content, s.size());
      st.holder += ' ';
      st.holder += clean(s.substr(content, end - content));
      return Extend(s, content, content, HolderSpan{end, end, end, Stop::kLineEnd});
    }
    const unsigned char first = at(s, content);
    const bool led = wordAt(s, content, "and") || wordAt(s, content, "of") || first == '&';
    const bool joined =
        open_->join == Join::kWord ||
        (open_->join == Join::kComma && (isUpper(first) || isDigit(first) || first >= 0x80));
    if (((led || joined) && column >= open_->contentColumn) || column >= open_->alignColumn) {
      const HolderSpan span =
          holderSpan(s, content, false, static_cast<size_t>(std::max<int64_t>(open_->unclosed, 0)));
      if (span.end <= content) return false;
      st.holder += open_->join == Join::kComma ? ", " : " ";
      st.holder += clean(s.substr(content, span.end - content));
      return Extend(s, content, content, span);
    }
    if (open_->wrapped && column >= open_->contentColumn) {
      // The end of a holder's name that a filled paragraph wrapped onto this line, up to the
      // full stop of the sentence ("... is Copyright © 2005 Lawrence" "Rosen. Permission is").
      const size_t limit = std::min(s.size(), content + kMaxHolderBytes);
      for (size_t dot = content; dot < limit; ++dot) {
        if (at(s, dot) != '.') continue;
        if (!sentenceEndsAt(s, content, dot) && !onlyClosersAfter(s, dot + 1)) continue;
        if (!namesOnly(s, content, dot, 4)) return false;
        st.holder += ' ';
        st.holder +=
            clean(s.substr(content, trimHolder(s, content, dot + 1, Stop::kLineEnd) - content));
        st.text += ' ';
        st.text += clean(s.substr(content, dot + 1 - content));
        open_.reset();
        return true;
      }
    }
    return false;
  }

  // Adds a continuation line's text to the statement, which stays open while its lines end
  // with it.
  bool Extend(std::string_view s, size_t content, size_t from, const HolderSpan& span) {
    CopyrightStatement& st = out_[open_->index];
    st.text += ' ';
    st.text += clean(s.substr(content, span.textEnd - content));
    open_->unclosed += parenBalance(s.substr(from, span.end - from));
    if (span.why == Stop::kVerb || !onlyClosersAfter(s, span.textEnd)) {
      open_.reset();
    } else {
      open_->join = joinAfter(s, from, span.textEnd);
      open_->wrapped = false;
    }
    return true;
  }

  std::vector<CopyrightStatement> out_;
  std::optional<Open> open_;
};

}  // namespace

std::vector<CopyrightStatement> CopyrightStatements(std::string_view text) {
  Reader reader;
  int64_t number = 0;
  const char* const base = text.data();
  const size_t n = text.size();
  size_t lineFeed = npos;  // the first line feed at or after the line's start, once searched
  for (size_t i = 0;;) {
    if (lineFeed == npos || lineFeed < i) {
      const void* p = i < n ? std::memchr(base + i, '\n', n - i) : nullptr;
      lineFeed = p == nullptr ? n : static_cast<size_t>(static_cast<const char*>(p) - base);
    }
    size_t end = lineFeed;
    if (const void* cr = i < end ? std::memchr(base + i, '\r', end - i) : nullptr) {
      end = static_cast<size_t>(static_cast<const char*>(cr) - base);
    }
    reader.Line(text.substr(i, end - i), lineNumber(++number));
    if (end >= n) break;
    i = end + (base[end] == '\r' && end + 1 < n && base[end + 1] == '\n' ? 2 : 1);
  }
  return reader.Take();
}

}  // namespace licensedb::internal::copyright
