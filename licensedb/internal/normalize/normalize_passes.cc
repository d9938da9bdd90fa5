// The fast normalization: each step (or run of steps that commute) as one hand-written pass over
// the bytes. The regular-expression form in normalize_reference.cc defines what every pass must
// produce; the equivalence test holds the two to byte-identical output.
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "licensedb/internal/normalize/normalize_internal.h"

namespace licensedb::internal::normalize::detail {
namespace {

using Bytes = const unsigned char*;

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes the character at text[i] of a text known to be valid UTF-8; returns its length.
inline int decodeValid(std::string_view text, size_t i, char32_t& cp) {
  const int n = DecodeUtf8(reinterpret_cast<Bytes>(text.data()) + i, text.size() - i, cp);
  if (n == 0) {  // not reached for valid text; decode as the replacement character anyway
    cp = 0xFFFD;
    return 1;
  }
  return n;
}

bool inWhitespaceSet(char32_t c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\r' || (c >= 0x2000 && c <= 0x200B) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

bool inDashSet(char32_t c) {
  switch (c) {
    case 0x002D:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2053:
    case 0x2E3A:
    case 0x2E3B:
    case 0x007E:
    case 0x02D7:
    case 0x2010:
    case 0x2011:
    case 0x2043:
    case 0x207B:
    case 0x208B:
    case 0x2212:
    case 0x223C:
    case 0x23AF:
    case 0x23E4:
    case 0x2500:
    case 0x2796:
    case 0x10191:
    case 0x058A:
    case 0xFE58:
    case 0xFE63:
    case 0xFF0D:
      return true;
    default:
      return false;
  }
}

bool inQuoteSet(char32_t c) {
  switch (c) {
    case 0x0022:
    case 0x0027:
    case 0x201C:
    case 0x201D:
    case 0x2018:
    case 0x2019:
    case 0x201E:
    case 0x201A:
    case 0x00AB:
    case 0x00BB:
    case 0x2039:
    case 0x203A:
    case 0x275B:
    case 0x275C:
    case 0x275D:
    case 0x275E:
    case 0x0060:
      return true;
    default:
      return false;
  }
}

bool isListBullet(char32_t c) {
  switch (c) {
    case 0x002D:
    case 0x002A:
    case 0x2731:
    case 0xFE61:
    case 0x2022:
    case 0x25CF:
    case 0x26AB:
    case 0x23FA:
    case 0x1F784:
    case 0x2219:
    case 0x22C5:
      return true;
    default:
      return false;
  }
}

bool isLetterOrDigit(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
      return true;
    default:
      return false;
  }
}

// Steps 1 to 4: CR LF and lone CR to LF; simple lowercase, each invalid byte to U+FFFD; runs of
// the whitespace set to one space; no space before a line end or at the end. They fuse because
// lowercasing never makes or removes whitespace, and after step 3 every run is a single space, so
// step 4 only has to drop a pending space when a line feed or the end follows it.
void foldCaseAndSpaces(std::string_view in, std::string& out) {
  out.clear();
  const auto* p = reinterpret_cast<Bytes>(in.data());
  const size_t n = in.size();
  bool pendingSpace = false;
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      if (c == '\r') {
        c = '\n';
        if (i < n && p[i] == '\n') ++i;
      }
      if (c == ' ' || c == '\t' || c == '\f') {
        pendingSpace = true;
        continue;
      }
      if (pendingSpace) {
        if (c != '\n') out.push_back(' ');
        pendingSpace = false;
      }
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
      out.push_back(static_cast<char>(c));
      continue;
    }
    char32_t cp;
    int len = DecodeUtf8(p + i, n - i, cp);
    if (len == 0) {
      cp = 0xFFFD;
      len = 1;
    }
    if (inWhitespaceSet(cp)) {
      pendingSpace = true;
      i += static_cast<size_t>(len);
      continue;
    }
    if (pendingSpace) {
      out.push_back(' ');
      pendingSpace = false;
    }
    const char32_t lower =
        static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
    if (lower == cp && cp != 0xFFFD) {
      out.append(in.data() + i, static_cast<size_t>(len));
    } else {
      appendUtf8(out, lower);
    }
    i += static_cast<size_t>(len);
  }
}

// Step 5: "(licen[cs]e)\.?\n\n" becomes the word, a line feed, the placeholder and a line feed.
void markHeadings(std::string_view in, std::string& out) {
  out.clear();
  size_t copied = 0;
  for (size_t k = in.find("licen"); k != std::string_view::npos; k = in.find("licen", k + 1)) {
    const size_t j = k + 5;
    if (j + 1 >= in.size() || (in[j] != 'c' && in[j] != 's') || in[j + 1] != 'e') continue;
    size_t q = j + 2;
    if (q < in.size() && in[q] == '.') ++q;
    if (q + 1 >= in.size() || in[q] != '\n' || in[q + 1] != '\n') continue;
    out.append(in, copied, j + 2 - copied);
    out.push_back('\n');
    out.append(kPlaceholder);
    out.push_back('\n');
    copied = q + 2;
    k = q + 1;  // the search resumes behind the match
  }
  out.append(in, copied);
}

// "(?m)^(( \n?)|\n)" removed: at each line start a space (with the line feed right after it) or
// a line feed is dropped; a line start is position 0 or the position after any input line feed.
void removeEmptyLines(std::string_view in, std::string& out) {
  out.clear();
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    // At a line start.
    if (in[i] == '\n') {
      ++i;
      continue;
    }
    if (in[i] == ' ') {
      ++i;
      if (i < n && in[i] == '\n') {
        ++i;
        continue;
      }
    }
    const size_t nl = in.find('\n', i);
    if (nl == std::string_view::npos) {
      out.append(in, i);
      break;
    }
    out.append(in, i, nl + 1 - i);
    i = nl + 1;
  }
}

// Steps 7 and 8: runs of the dash set to "-", runs of the quote set to one '"'. The sets are
// disjoint and the replacements are outside the other set, so one pass does both.
void foldDashesAndQuotes(std::string_view in, std::string& out) {
  out.clear();
  enum Run { kNone, kDash, kQuote } run = kNone;
  for (size_t i = 0; i < in.size();) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    char32_t cp = c;
    int len = 1;
    if (c >= 0x80) len = decodeValid(in, i, cp);
    const Run kind = inDashSet(cp) ? kDash : inQuoteSet(cp) ? kQuote : kNone;
    if (kind == kNone) {
      out.append(in.data() + i, static_cast<size_t>(len));
    } else if (kind != run) {
      out.push_back(kind == kDash ? '-' : '"');
    }
    run = kind;
    i += static_cast<size_t>(len);
  }
}

bool isCloser(char c) { return c == '.' || c == ')' || c == ']' || c == '}'; }

// The length of the list marker at line start `i`, or 0. Alternatives in order: one bullet;
// [(\[{]? \d+ [.)\]}] " "?; [(\[{]? [a-z] [.)\]}] " "?; [(\[{]? i+ [.)\]} ] " "?. Each is
// deterministic: a failed optional opener cannot help, as the next part never matches an opener.
size_t listMarkerLength(std::string_view in, size_t i) {
  const size_t n = in.size();
  const unsigned char c = static_cast<unsigned char>(in[i]);
  if (c == '-' || c == '*') return 1;
  if (c >= 0x80) {
    char32_t cp;
    const int len = decodeValid(in, i, cp);
    return isListBullet(cp) ? static_cast<size_t>(len) : 0;
  }
  size_t j = i;
  if (c == '(' || c == '[' || c == '{') ++j;
  auto withSpace = [&](size_t end) { return (end < n && in[end] == ' ' ? end + 1 : end) - i; };
  size_t k = j;
  while (k < n && in[k] >= '0' && in[k] <= '9') ++k;
  if (k > j) return k < n && isCloser(in[k]) ? withSpace(k + 1) : 0;
  if (j < n && in[j] >= 'a' && in[j] <= 'z' && j + 1 < n && isCloser(in[j + 1])) {
    return withSpace(j + 2);
  }
  while (k < n && in[k] == 'i') ++k;
  if (k > j && k < n && (isCloser(in[k]) || in[k] == ' ')) return withSpace(k + 1);
  return 0;
}

// Step 9: one list marker removed from the start of each line.
void stripListMarkers(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size();) {
    i += listMarkerLength(in, i);
    const size_t nl = in.find('\n', i);
    if (nl == std::string_view::npos) {
      out.append(in, i);
      break;
    }
    out.append(in, i, nl + 1 - i);
    i = nl + 1;
  }
}

struct Spelling {
  std::string_view from;
  std::string_view to;
};

constexpr std::array<Spelling, 42> kSpellings = {{
    {"acknowledgment", "acknowledgement"},
    {"analogue", "analog"},
    {"analyse", "analyze"},
    {"artefact", "artifact"},
    {"authorisation", "authorization"},
    {"authorised", "authorized"},
    {"calibre", "caliber"},
    {"cancelled", "canceled"},
    {"capitalisations", "capitalizations"},
    {"catalogue", "catalog"},
    {"categorise", "categorize"},
    {"centre", "center"},
    {"emphasised", "emphasized"},
    {"favour", "favor"},
    {"favourite", "favorite"},
    {"fulfil", "fulfill"},
    {"fulfilment", "fulfillment"},
    {"initialise", "initialize"},
    {"judgment", "judgement"},
    {"labelling", "labeling"},
    {"labour", "labor"},
    {"licence", "license"},
    {"maximise", "maximize"},
    {"modelled", "modeled"},
    {"modelling", "modeling"},
    {"offence", "offense"},
    {"optimise", "optimize"},
    {"organisation", "organization"},
    {"organise", "organize"},
    {"practise", "practice"},
    {"programme", "program"},
    {"realise", "realize"},
    {"recognise", "recognize"},
    {"signalling", "signaling"},
    {"sub-license", "sublicense"},
    {"sub license", "sub-license"},
    {"utilisation", "utilization"},
    {"whilst", "while"},
    {"wilful", "wilfull"},
    {"non-commercial", "noncommercial"},
    {"per cent", "percent"},
    {"copyright owner", "copyright"},
}};

// For each first byte, the spellings that start with it, in table order (at most 8 share one).
struct SpellingIndex {
  std::array<std::array<uint8_t, 8>, 256> rows{};
  std::array<uint8_t, 256> counts{};
  constexpr SpellingIndex() {
    for (size_t k = 0; k < kSpellings.size(); ++k) {
      const auto b = static_cast<unsigned char>(kSpellings[k].from[0]);
      rows[b][counts[b]++] = static_cast<uint8_t>(k);
    }
  }
};
constexpr SpellingIndex kSpellingIndex;

// Step 10: one left-to-right scan; at each position the first spelling whose old text starts
// there is replaced and the scan resumes behind it, otherwise one byte is copied.
void applySpellings(std::string_view in, std::string& out) {
  out.clear();
  size_t copied = 0;
  for (size_t i = 0; i < in.size();) {
    const auto b = static_cast<unsigned char>(in[i]);
    const uint8_t count = kSpellingIndex.counts[b];
    bool replaced = false;
    for (uint8_t r = 0; r < count; ++r) {
      const Spelling& s = kSpellings[kSpellingIndex.rows[b][r]];
      if (in.substr(i).starts_with(s.from)) {
        out.append(in, copied, i - copied);
        out.append(s.to);
        i += s.from.size();
        copied = i;
        replaced = true;
        break;
      }
    }
    if (!replaced) ++i;
  }
  out.append(in, copied);
}

// Steps 11 to 13: "copyright" and "(c)" to "©", "trademark", "trademarks" and "(tm)" to "™",
// "http s ://" to "https://". No match of one can overlap a match of another except at the last
// "t" of "copyright", which a scan from the left gives to "copyright" just as the steps in order
// do, and no replacement makes a new match; so one scan gives the result of the three.
void replaceSymbols(std::string_view in, std::string& out) {
  out.clear();
  size_t copied = 0;
  auto put = [&](size_t i, size_t len, std::string_view with) {
    out.append(in, copied, i - copied);
    out.append(with);
    copied = i + len;
  };
  for (size_t i = 0; i < in.size();) {
    const std::string_view rest = in.substr(i);
    size_t len = 0;
    switch (in[i]) {
      case 'c':
        if (rest.starts_with("copyright")) put(i, len = 9, "©");
        break;
      case '(':
        if (rest.starts_with("(c)")) {
          put(i, len = 3, "©");
        } else if (rest.starts_with("(tm)")) {
          put(i, len = 4, "™");
        }
        break;
      case 't':
        if (rest.starts_with("trademark")) {
          len = rest.size() > 9 && rest[9] == 's' ? 10 : 9;
          put(i, len, "™");
        }
        break;
      case 'h':
        if (rest.starts_with("http s ://")) put(i, len = 10, "https://");
        break;
      default:
        break;
    }
    i += len == 0 ? 1 : len;
  }
  out.append(in, copied);
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Step 14: "[<(](http(s?)://[^\s]+)[)>]" becomes the URL: from an opening "<" or "(" that a
// scheme follows, the greedy run of non-space characters backs off to its last ")" or ">", which
// needs at least one character between it and "://".
void unbracketUrls(std::string_view in, std::string& out) {
  out.clear();
  size_t copied = 0;
  for (size_t k = in.find_first_of("<("); k != std::string_view::npos;
       k = in.find_first_of("<(", k + 1)) {
    const std::string_view rest = in.substr(k + 1);
    size_t scheme = 0;
    if (rest.starts_with("http://")) {
      scheme = 7;
    } else if (rest.starts_with("https://")) {
      scheme = 8;
    } else {
      continue;
    }
    const size_t body = k + 1 + scheme;
    size_t end = body;
    while (end < in.size() && !isAsciiSpace(in[end])) ++end;
    size_t close = end;
    while (close > body + 1 && in[close - 1] != ')' && in[close - 1] != '>') --close;
    if (close <= body + 1) continue;
    --close;  // the position of the closing character
    out.append(in, copied, k - copied);
    out.append(in, k + 1, close - (k + 1));
    copied = close + 1;
    k = close;
  }
  out.append(in, copied);
}

// Step 15, and at level 1 and 2 the full-stop removal that opens step 16: a character that is
// neither a letter nor a decimal digit is dropped when it equals the input character before it.
// The decisions depend on the input only, so dropping full stops from what is kept is exactly
// removing them from the result.
void collapseRuns(std::string_view in, std::string& out, bool dropFullStops) {
  out.clear();
  char32_t prev = 0;
  for (size_t i = 0; i < in.size();) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    char32_t cp = c;
    int len = 1;
    if (c >= 0x80) len = decodeValid(in, i, cp);
    const bool keep = (cp != prev || isLetterOrDigit(cp)) && !(dropFullStops && cp == '.');
    if (keep) out.append(in.data() + i, static_cast<size_t>(len));
    prev = cp;
    i += static_cast<size_t>(len);
  }
}

// The rest of step 16: "(?m)^((©.*)|(all rights reserved(\.)?)|(li[cs]en[cs]e))\n" removed,
// that is every line (with its line feed) that starts with "©" or reads exactly "all rights
// reserved", "all rights reserved." or one of the four spellings of "license".
void removeBoilerplateLines(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size();) {
    const size_t nl = in.find('\n', i);
    if (nl == std::string_view::npos) {
      out.append(in, i);
      break;
    }
    const std::string_view line = in.substr(i, nl - i);
    const bool license = line.size() == 7 && line.starts_with("li") && line[3] == 'e' &&
                         line[4] == 'n' && line[6] == 'e' && (line[2] == 'c' || line[2] == 's') &&
                         (line[5] == 'c' || line[5] == 's');
    const bool drop = line.starts_with("©") || line == "all rights reserved" ||
                      line == "all rights reserved." || license;
    if (!drop) out.append(in, i, nl + 1 - i);
    i = nl + 1;
  }
}

// Step 19: every placeholder word removed.
void removePlaceholder(std::string_view in, std::string& out) {
  out.clear();
  size_t copied = 0;
  for (size_t k = in.find(kPlaceholder); k != std::string_view::npos;
       k = in.find(kPlaceholder, copied)) {
    out.append(in, copied, k - copied);
    copied = k + kPlaceholder.size();
  }
  out.append(in, copied);
}

bool keptByRelax(char32_t c) {
  return c == '-' || c == ' ' || c == '\n' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Steps 5 and 6 of Relax as a stream: "(?m)^(( \n?)|\n)" removed, then every pair of spaces in
// the result made one space (so a run of n spaces leaves (n + 1) / 2).
class RelaxTail {
 public:
  explicit RelaxTail(std::string& out) : out_(out) {}

  void feed(char c) {
    switch (state_) {
      case kLineStart:
        if (c == ' ') {
          state_ = kAfterLeadingSpace;
          return;
        }
        if (c == '\n') return;
        break;
      case kAfterLeadingSpace:
        if (c == '\n') {
          state_ = kLineStart;
          return;
        }
        break;
      case kInLine:
        break;
    }
    state_ = c == '\n' ? kLineStart : kInLine;
    if (c == ' ') {
      if (spaces_++ % 2 == 0) out_.push_back(' ');
      return;
    }
    spaces_ = 0;
    out_.push_back(c);
  }

 private:
  enum State { kLineStart, kAfterLeadingSpace, kInLine };
  std::string& out_;
  State state_ = kLineStart;
  size_t spaces_ = 0;
};

void report(const StepTrace* trace, int step, std::string_view text) {
  if (trace != nullptr) (*trace)(step, text);
}

}  // namespace

std::string FastRelax(std::string_view text, const StepTrace* trace) {
  std::string out;
  out.reserve(text.size());
  RelaxTail tail(out);
  const auto* p = reinterpret_cast<Bytes>(text.data());
  for (size_t i = 0; i < text.size();) {
    if (p[i] < 0x80) {
      if (keptByRelax(p[i])) tail.feed(static_cast<char>(p[i]));
      ++i;
      continue;
    }
    // Decomposition, the removal of nonspacing marks and recomposition leave, of all that the
    // ASCII filter keeps, exactly the ASCII characters of the canonical decomposition: no ASCII
    // character composes with a character other than a nonspacing mark, and a composite is never
    // ASCII. Invalid bytes stand for U+FFFD, which the filter drops.
    char32_t cp;
    int len = DecodeUtf8(p + i, text.size() - i, cp);
    i += static_cast<size_t>(len == 0 ? 1 : len);
    if (len == 0) continue;
    utf8proc_int32_t parts[8];
    int boundclass = 0;
    const utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), parts, 8,
                                                       UTF8PROC_DECOMPOSE, &boundclass);
    for (utf8proc_ssize_t k = 0; k < n && k < 8; ++k) {
      if (parts[k] < 0x80 && keptByRelax(static_cast<char32_t>(parts[k]))) {
        tail.feed(static_cast<char>(parts[k]));
      }
    }
  }
  report(trace, 6, out);
  return out;
}

std::string FastLicenseText(std::string_view text, int level, const StepTrace* trace) {
  level = std::clamp(level, 0, 2);
  std::string a, b;
  a.reserve(text.size() + text.size() / 4 + 64);
  b.reserve(a.capacity());
  foldCaseAndSpaces(text, a);
  report(trace, 4, a);
  markHeadings(a, b);
  report(trace, 5, b);
  removeEmptyLines(b, a);
  report(trace, 6, a);
  foldDashesAndQuotes(a, b);
  report(trace, 8, b);
  stripListMarkers(b, a);
  report(trace, 9, a);
  applySpellings(a, b);
  report(trace, 10, b);
  replaceSymbols(b, a);
  report(trace, 13, a);
  unbracketUrls(a, b);
  report(trace, 14, b);
  collapseRuns(b, a, level >= 1);
  if (level == 0) {
    report(trace, 15, a);
  } else {
    removeBoilerplateLines(a, b);
    report(trace, 16, b);
    if (level == 2) {
      std::string relaxed = FastRelax(b, nullptr);
      report(trace, 17, relaxed);
      return relaxed;
    }
    std::swap(a, b);
  }
  removeEmptyLines(a, b);
  report(trace, 18, b);
  removePlaceholder(b, a);
  report(trace, 19, a);
  return a;
}

}  // namespace licensedb::internal::normalize::detail
