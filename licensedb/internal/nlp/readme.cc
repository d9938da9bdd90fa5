#include "licensedb/internal/nlp/readme.h"

#include <algorithm>
#include <tuple>

#include "licensedb/api/text.h"

namespace licensedb::internal::nlp {
namespace {

// How far around a mark the name search looks, in bytes.
constexpr size_t kWindowReach = 50;
// Each further license stated the same way ranks this much below the one before it, down to
// kMaxRankDrop below the first.
constexpr float kRankStep = 0.01F;
constexpr int kMaxRankDrop = 5;
// The most lines of the paragraph under a "License" heading, or of a list that a statement
// leads into, that are read.
constexpr int kSectionLines = 5;
// How far a sentence is followed from a statement or a name, each way, in bytes; and how much
// of a line is read to tell how a line break reads.
constexpr size_t kSentenceReach = 600;
constexpr size_t kLineReach = 200;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Statements that put a text under a license: a verb of licensing followed within a few words by
// "under", "as" or "with", or "under the terms of".
const RE2& statementPattern() {
  static const RE2 pattern(
      R"((?i)\b((?:dual[- ])?licen[cs]ed|re-?licen[cs]ed|released|distributed|redistributed|)"
      R"(redistribute|available|published|provided|offered|covered|governed)\b)"
      R"((?:\s+[\w/'-]+){0,4}?\s+(?:under|as|with)\b|\bunder\s+the\s+terms\s+of\b)");
  return pattern;
}

// "License: MIT", ":License: BSD", "SPDX-License-Identifier: MIT" at the start of a line.
const RE2& labelPattern() {
  static const RE2 pattern(
      R"((?im)^[ \t>*+#-]*:?(?:spdx-)?licen[cs]e(?:-identifier)?[ \t]*[:=][ \t]*)");
  return pattern;
}

// "MIT-licensed", "MIT licensed" right after a name.
const RE2& licensedAfterPattern() {
  static const RE2 pattern(R"((?i)^[ \t-]*licen[cs]ed\b)");
  return pattern;
}

// Words that make a sentence about other code, a comparison or a denial.
const RE2& otherCodePattern() {
  static const RE2 pattern(
      R"((?i)\b(not|never|uses?|using|used|depends?|depending|dependenc(y|ies)|requires?|)"
      R"(third[- ]party|bundled?|bundles|vendored|includes?|including|included|contains?|which|)"
      R"(whose|except|excluding|portions?|fonts?|icons?|images?|artwork|assets|parsers?|)"
      R"(plugins?|submodules?|wrappers?|bindings|fork|forked|based on|derived from|copied|taken|)"
      R"(considered|compares?|compared|comparison|example)\b)");
  return pattern;
}

// Words after which a statement speaks of something else.
const RE2& clauseBreakPattern() {
  static const RE2 pattern(
      R"((?i)\b(except|excluding|but|apart|bundled|third[- ]party|fonts?|icons?|images?|which|)"
      R"(whose|while|whereas|dependenc(y|ies)|uses?|requires?)\b)");
  return pattern;
}

// "Font Software": what the SIL Open Font License calls the fonts it licenses, the project itself.
const RE2& fontSoftwarePattern() {
  static const RE2 pattern(R"((?i)^font\s+software\b)");
  return pattern;
}

// A copyright notice at the start of a line or sentence: "Copyright 2020 Jane", "(c) Jane".
const RE2& copyrightNoticePattern() {
  static const RE2 pattern(R"((?i)^[\s>*+#-]*(?:copyright\b|©|\(c\)))");
  return pattern;
}

// A line that goes on with the version of the name the line before ends with ("Version 3").
const RE2& versionLinePattern() {
  static const RE2 pattern(R"((?i)^[ \t]*(?:version[ \t]+|v\.?[ \t]*)\d)");
  return pattern;
}

// What stands between two names that a following "licensed" holds together: "MIT and
// Apache-2.0 licensed", "MIT/Apache-2.0", "MIT, ISC or Apache-2.0".
const RE2& nameJoinerPattern() {
  static const RE2 pattern(R"((?i)^[\s,/&]*(?:(?:and|or)\b[\s,/&]*){0,2}(?:the\s+)?$)");
  return pattern;
}

// A license URL of the GNU project: its file name holds the license's words ("agpl-3.0").
const RE2& gnuLicenseURLPattern() {
  static const RE2 pattern(R"((?i)\b(?:https?://)?(?:www\.)?gnu\.org/licenses/)"
                           R"((?:old-licenses/)?(?:a|l)?gpl-\d(?:\.\d)?)");
  return pattern;
}

// A statement that needs no subject of its own: "you can redistribute it under the terms of".
const RE2& underTermsPattern() {
  static const RE2 pattern(R"((?i)^under\s+the\s+terms)");
  return pattern;
}

// A word that a sentence cannot end with, at the end of a line ("licensed under the").
const RE2& joiningWordPattern() {
  static const RE2 pattern(
      R"((?i)(,|\b(the|a|an|of|under|and|or|to|by|as|with|either|terms|is|are))\s*$)");
  return pattern;
}

// A verb form that gives a statement its own subject ("This project is licensed under").
const RE2& auxiliaryPattern() {
  static const RE2 pattern(
      R"((?i)\b(is|are|was|were|be|been|being|has|have|had|can|may|will|'s)\b)");
  return pattern;
}

// Static badges: shields.io's "label-message-color" and badgen's "label/message".
const RE2& shieldsPattern() {
  static const RE2 pattern(R"(img\.shields\.io/badge/([^\s/)?"'\]<>]+))");
  return pattern;
}
const RE2& badgenPattern() {
  static const RE2 pattern(R"(badgen\.net/badge/([^\s/)?"'\]<>]+)/([^\s/)?"'\]<>]+))");
  return pattern;
}
// The alt text of a Markdown image.
const RE2& imageAltPattern() {
  static const RE2 pattern(R"(!\[([^\]\n]*)\])");
  return pattern;
}
const RE2& licenseWordAnywherePattern() {
  static const RE2 pattern(R"((?i)licen[cs]e)");
  return pattern;
}

re2::StringPiece piece(std::string_view s) { return {s.data(), s.size()}; }

bool contains(std::string_view text, const RE2& pattern) {
  return RE2::PartialMatch(piece(text), pattern);
}

// All matches of `pattern` in `text` as byte ranges, left to right without overlap.
std::vector<TextRange> allMatches(std::string_view text, const RE2& pattern) {
  std::vector<TextRange> out;
  const re2::StringPiece input = piece(text);
  re2::StringPiece match;
  size_t pos = 0;
  while (pos < input.size() &&
         pattern.Match(input, pos, input.size(), RE2::UNANCHORED, &match, 1)) {
    const auto begin = static_cast<size_t>(match.data() - input.data());
    out.push_back({begin, begin + match.size()});
    pos = begin + std::max<size_t>(match.size(), 1);
  }
  return out;
}

size_t lineEnd(std::string_view text, size_t pos) {
  const size_t nl = text.find('\n', pos);
  return nl == std::string_view::npos ? text.size() : nl;
}

std::string_view lineAt(std::string_view text, size_t start) {
  return text.substr(start, lineEnd(text, start) - start);
}

bool isBlankLine(std::string_view line) { return std::all_of(line.begin(), line.end(), isSpace); }

// A line of "=", "-", "~" and the like that underlines a heading.
bool isUnderline(std::string_view line) {
  size_t n = 0;
  for (char c : line) {
    if (isSpace(c)) continue;
    if (std::string_view("=-~^*+#`'\"_").find(c) == std::string_view::npos) return false;
    ++n;
  }
  return n >= 3;
}

bool isListItem(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i + 1 < line.size() && std::string_view("*-+").find(line[i]) != std::string_view::npos &&
      line[i + 1] == ' ') {
    return true;
  }
  size_t d = i;
  while (d < line.size() && isDigit(line[d])) ++d;
  return d > i && d + 1 < line.size() && (line[d] == '.' || line[d] == ')') && line[d + 1] == ' ';
}

// A line that starts a block of its own: a list item, a heading, a table row, a field or a
// directive. A sentence never runs into it from the line before.
bool startsBlock(std::string_view line) {
  if (isListItem(line) || isUnderline(line)) return true;
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size()) return false;
  const char c = line[i];
  return c == '#' || c == '|' || c == '>' ||
         (c == ':' && i + 1 < line.size() && isLetter(line[i + 1])) ||
         line.substr(i).starts_with(".. ");
}

bool isTableLine(std::string_view line) {
  return std::count(line.begin(), line.end(), '|') >= 2 ||
         line.find("+--") != std::string_view::npos || line.find("+==") != std::string_view::npos;
}

// Whether the "." at `dot` ends "v." or "ver." before a number: "GPL v. 3" names one version.
bool abbreviatesVersion(std::string_view text, size_t dot) {
  size_t begin = dot;
  while (begin > 0 && dot - begin < 4 && isLetter(text[begin - 1])) --begin;
  if (begin > 0 && isLetter(text[begin - 1])) return false;
  std::string word;
  for (char c : text.substr(begin, dot - begin)) word += static_cast<char>(c | 0x20);
  if (word != "v" && word != "ver") return false;
  size_t next = dot + 1;
  while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
  return next < text.size() && isDigit(text[next]);
}

bool endsSentence(std::string_view text, size_t i) {
  // Not ";": the GNU notices name their license across one ("Foundation; either version 3").
  return std::string_view(".!?").find(text[i]) != std::string_view::npos &&
         (i + 1 == text.size() || isSpace(text[i + 1])) &&
         !(text[i] == '.' && abbreviatesVersion(text, i));
}

// Whether `line` ends with a word that a sentence cannot end with ("licensed under the").
bool endsWithJoiningWord(std::string_view line) {
  return RE2::PartialMatch(piece(line), joiningWordPattern());
}

// Whether the line feed at `nl` ends a sentence. Besides blank lines, blocks and headings, a
// short line before a capital ends one: converted Markdown puts each heading and paragraph on
// lines of their own with no blank line between them, while the lines of a wrapped paragraph
// are long. So does a copyright notice's line, however long, unless a statement runs on from it;
// a line that begins with the version of a name ("Version 3") goes on with the line before.
bool lineBreakEndsSentence(std::string_view text, size_t nl) {
  constexpr size_t kShortLine = 50;
  // Only the ends of the lines around the break are read, so that a scan stays short on a text
  // of very long lines: a line longer than kLineReach is neither blank, short nor a block.
  size_t prevStart = nl;
  while (prevStart > 0 && text[prevStart - 1] != '\n' && nl - prevStart < kLineReach) --prevStart;
  const bool prevWhole = prevStart == 0 || text[prevStart - 1] == '\n';
  std::string_view prev = text.substr(prevStart, nl - prevStart);
  std::string_view next = text.substr(nl + 1, kLineReach);
  next = next.substr(0, std::min(next.size(), next.find('\n')));
  if (isBlankLine(next) || startsBlock(next)) return true;
  if (prevWhole && (isBlankLine(prev) || startsBlock(prev))) return true;
  if (RE2::PartialMatch(piece(next), versionLinePattern())) return false;
  while (!prev.empty() && isSpace(prev.back())) prev.remove_suffix(1);
  if (prevWhole && RE2::PartialMatch(piece(prev), copyrightNoticePattern()) &&
      !endsWithJoiningWord(prev) && !RE2::PartialMatch(piece(prev), statementPattern())) {
    return true;
  }
  const size_t first = next.find_first_not_of(" \t");
  const bool capital = first != std::string_view::npos &&
                       ((next[first] >= 'A' && next[first] <= 'Z') || isDigit(next[first]));
  return prevWhole && prev.size() < kShortLine && capital && !endsWithJoiningWord(prev);
}

// Where the sentence holding byte `pos` begins; at most kSentenceReach bytes before it.
size_t sentenceStart(std::string_view text, size_t pos) {
  const size_t limit = pos > kSentenceReach ? pos - kSentenceReach : 0;
  for (size_t j = pos; j > limit; --j) {
    if (j < text.size() && endsSentence(text, j - 1)) return j;
    if (text[j - 1] == '\n' && lineBreakEndsSentence(text, j - 1)) return j;
  }
  return limit;
}

// The start of the next line after the one holding `pos` that is not blank, or the text's
// length.
size_t nextTextLine(std::string_view text, size_t pos) {
  size_t start = lineEnd(text, pos);
  while (start < text.size()) {
    ++start;
    if (!isBlankLine(lineAt(text, start))) return start;
    start = lineEnd(text, start);
  }
  return text.size();
}

// Where the sentence that goes on at `pos` ends. A sentence that leads into a list ("Licensed
// under either of" or one ending with ":") takes the list with it: the items of a Markdown list,
// or the next paragraph, which is what a converted list has become.
size_t sentenceEnd(std::string_view text, size_t pos) {
  const size_t limit = std::min(text.size(), pos + kSentenceReach);
  for (size_t j = pos; j < limit; ++j) {
    if (endsSentence(text, j)) return j;
    if (text[j] != '\n' || !lineBreakEndsSentence(text, j)) continue;
    // The statement's own last word counts: "dual-licensed under" ends a line before its list.
    size_t last = j;
    while (last > 0 && isSpace(text[last - 1])) --last;
    size_t first = last;
    while (first > 0 && isLetter(text[first - 1])) --first;
    std::string word;
    for (char c : text.substr(first, last - first)) word += static_cast<char>(c | 0x20);
    const bool leadsIntoList =
        (last > 0 && text[last - 1] == ':') || word == "of" || word == "under" || word == "either";
    size_t item = nextTextLine(text, j == 0 ? 0 : j - 1);
    if (!leadsIntoList || item >= text.size()) return j;
    if (item >= limit + kSentenceReach) return j;
    size_t end = std::min(lineEnd(text, item), item + kSentenceReach);
    if (isListItem(lineAt(text, item))) {
      for (size_t next = nextTextLine(text, item);
           next < text.size() && isListItem(lineAt(text, next)); next = nextTextLine(text, item)) {
        item = next;
        end = lineEnd(text, item);
      }
      return end;
    }
    for (int lines = 1; lines < kSectionLines && end < text.size() && end < item + kSentenceReach &&
                        !isBlankLine(lineAt(text, end + 1));
         ++lines) {
      end = lineEnd(text, end + 1);
    }
    return std::min(end, item + kSentenceReach);
  }
  return limit;
}

// Whether quotes, code or parentheses opened in `prefix` are still open: the statement then is
// an example inside them. The parentheses of a Markdown link's target ("[GPL](https://...)",
// unconverted in a plain README) are no aside.
bool insideQuote(std::string_view prefix) {
  std::string parens;  // 'l' for a link target, 'p' for an aside
  int backticks = 0;
  int quotes = 0;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = prefix[i];
    if (c == '(') parens += i > 0 && prefix[i - 1] == ']' ? 'l' : 'p';
    if (c == ')' && !parens.empty()) parens.pop_back();
    backticks += c == '`';
    quotes += c == '"';
  }
  return parens.find('p') != std::string::npos || backticks % 2 == 1 || quotes % 2 == 1;
}

// Whether `text` holds a word of otherCodePattern, "Font Software" aside.
bool mentionsOtherCode(std::string_view text) {
  for (const TextRange& m : allMatches(text, otherCodePattern())) {
    if (!RE2::PartialMatch(piece(text.substr(m.begin)), fontSoftwarePattern())) return true;
  }
  return false;
}

// Whether `prefix` begins with a copyright notice: the project's own, before its statement.
bool startsWithCopyright(std::string_view prefix) {
  return RE2::PartialMatch(piece(prefix), copyrightNoticePattern());
}

// Whether the words of a sentence before a statement leave it about the project itself. A
// copyright mark counts against it only after other words ("libfoo, (c) Bob, is licensed").
bool aboutTheProject(std::string_view prefix) {
  return !mentionsOtherCode(prefix) && !insideQuote(prefix) &&
         (startsWithCopyright(prefix) || !contains(prefix, copyrightMarkPattern()));
}

bool isLicenseHeading(std::string_view line) {
  // Every heading of the list holds "licen" (or "LICEN"); most lines are turned away here.
  if (line.find("icen") == std::string_view::npos && line.find("ICEN") == std::string_view::npos) {
    return false;
  }
  std::string words;
  for (char c : line) {
    if (isLetter(c)) {
      words += static_cast<char>(c | 0x20);
    } else if (c == '&') {
      words += " and ";
    } else if (!words.empty() && words.back() != ' ') {
      words += ' ';
    }
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  std::string squeezed;
  for (char c : words) {
    if (c == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
    squeezed += c;
  }
  return squeezed == "license" || squeezed == "licence" || squeezed == "licensing" ||
         squeezed == "license and copyright" || squeezed == "copyright and license" ||
         squeezed == "licence and copyright" || squeezed == "copyright and licence";
}

struct Hit {
  float level;
  size_t pos;
  std::string id;
};

class Finder {
 public:
  Finder(std::string_view text, const LicenseNames& names, std::vector<TextRange> windows)
      : text_(text), names_(names), windows_(std::move(windows)) {}

  // Names in [begin, end) that a window begins, at `level`.
  void namesIn(size_t begin, size_t end, float level) {
    for (const NameMatch& m : names_.find(text_.substr(begin, end - begin))) {
      if (inWindow(begin + m.begin)) hits_.push_back({level, begin + m.begin, m.id});
    }
  }

  // Names in a text of its own (a badge's decoded message) found at `pos`.
  void namesOf(std::string_view text, size_t pos, float level) {
    for (const NameMatch& m : names_.find(text)) hits_.push_back({level, pos, m.id});
  }

  void statements() {
    for (const TextRange& cue : allMatches(text_, statementPattern())) {
      if (!inWindow(cue.begin)) continue;
      const size_t start = sentenceStart(text_, cue.begin);
      const std::string_view prefix = text_.substr(start, cue.begin - start);
      if (!aboutTheProject(prefix)) continue;
      const bool ownSubject =
          std::none_of(prefix.begin(), prefix.end(), isLetter) ||
          contains(prefix, auxiliaryPattern()) || startsWithCopyright(prefix) ||
          contains(text_.substr(cue.begin, cue.end - cue.begin), underTermsPattern());
      if (!ownSubject) continue;
      const size_t end = sentenceEnd(text_, cue.end);
      const std::string_view scope = text_.substr(cue.end, end - cue.end);
      const std::vector<NameMatch> names = names_.find(scope);
      // The scope ends at the first break word outside a name ("Open Font License" holds one).
      size_t cut = scope.size();
      for (const TextRange& brk : allMatches(scope, clauseBreakPattern())) {
        if (std::none_of(names.begin(), names.end(), [&](const NameMatch& m) {
              return m.begin <= brk.begin && brk.begin < m.end;
            })) {
          cut = brk.begin;
          break;
        }
      }
      bool named = false;
      for (const NameMatch& m : names) {
        const size_t b = cue.end + m.begin;
        if (m.begin < cut && inWindow(b)) {
          hits_.push_back({kStatementConfidence, b, m.id});
          named = true;
        }
      }
      if (!named && cut == scope.size()) gnuURLsAfter(end, kStatementConfidence);
    }
  }

  // Labels stand in a window (they hold a license word): only the windows' lines are read.
  void labels() {
    size_t done = 0;
    for (const TextRange& w : windows_) {
      if (w.end <= done) continue;             // on a line already read
      size_t begin = std::max(w.begin, done);  // back to the line's start, not over lines read
      while (begin > done && text_[begin - 1] != '\n') --begin;
      const size_t end = lineEnd(text_, std::min(w.end, text_.size()));
      if (begin >= end) continue;
      for (const TextRange& label : allMatches(text_.substr(begin, end - begin), labelPattern())) {
        namesIn(begin + label.end, lineEnd(text_, begin + label.end), kStatementConfidence);
      }
      done = end;
    }
  }

  // "MIT licensed": a name followed by "licensed", in a sentence about the project.
  void licensedAfterNames() {
    for (const TextRange& w : windows_) {
      // A name that the window cuts is read whole: its words run on past the window's end.
      const std::string_view after = text_.substr(std::min(w.end, text_.size()), kLineReach);
      const size_t end = std::min(w.end, text_.size()) + std::min(after.size(), after.find('\n'));
      const std::vector<NameMatch> names = names_.find(text_.substr(w.begin, end - w.begin));
      for (size_t i = 0; i < names.size(); ++i) {
        const size_t e = w.begin + names[i].end;
        if (!RE2::PartialMatch(piece(text_.substr(e, 32)), licensedAfterPattern())) continue;
        // "MIT and Apache-2.0 licensed": the names joined to this one before it go with it.
        size_t first = i;
        while (first > 0 &&
               RE2::FullMatch(piece(text_.substr(w.begin + names[first - 1].end,
                                                 names[first].begin - names[first - 1].end)),
                              nameJoinerPattern())) {
          --first;
        }
        const size_t b = w.begin + names[first].begin;
        const size_t start = sentenceStart(text_, b);
        if (!aboutTheProject(text_.substr(start, b - start))) continue;
        for (size_t k = first; k <= i; ++k) {
          hits_.push_back({kStatementConfidence, w.begin + names[k].begin, names[k].id});
        }
      }
    }
  }

  // The first paragraph under a "License" heading.
  void sections() {
    for (size_t start = 0; start < text_.size();) {
      const size_t end = lineEnd(text_, start);
      const std::string_view line = text_.substr(start, end - start);
      if (line.size() < 64 && isLicenseHeading(line)) section(end);
      start = end + 1;
    }
  }

  void badges() {
    const re2::StringPiece input = piece(text_);
    re2::StringPiece groups[3];
    size_t pos = 0;
    while (pos < input.size() &&
           shieldsPattern().Match(input, pos, input.size(), RE2::UNANCHORED, groups, 2)) {
      pos = static_cast<size_t>(groups[0].data() - input.data()) + groups[0].size();
      const std::vector<std::string> parts =
          shieldsParts(std::string_view(groups[1].data(), groups[1].size()));
      if (parts.size() >= 3 && contains(parts[0], licenseWordAnywherePattern())) {
        namesOf(parts[1], pos, kBadgeConfidence);
      }
    }
    pos = 0;
    while (pos < input.size() &&
           badgenPattern().Match(input, pos, input.size(), RE2::UNANCHORED, groups, 3)) {
      pos = static_cast<size_t>(groups[0].data() - input.data()) + groups[0].size();
      const std::string label = decodeURL(std::string_view(groups[1].data(), groups[1].size()));
      if (contains(label, licenseWordAnywherePattern())) {
        namesOf(decodeURL(std::string_view(groups[2].data(), groups[2].size())), pos,
                kBadgeConfidence);
      }
    }
    pos = 0;
    while (pos < input.size() &&
           imageAltPattern().Match(input, pos, input.size(), RE2::UNANCHORED, groups, 2)) {
      pos = static_cast<size_t>(groups[0].data() - input.data()) + groups[0].size();
      const std::string_view alt(groups[1].data(), groups[1].size());
      if (contains(alt, licenseWordAnywherePattern())) namesOf(alt, pos, kBadgeConfidence);
    }
  }

  // The best confidence of each license: by level, and within a level by the order in which
  // the licenses first appear.
  Confidences confidences() {
    std::stable_sort(hits_.begin(), hits_.end(), [](const Hit& a, const Hit& b) {
      return std::tie(b.level, a.pos) < std::tie(a.level, b.pos);
    });
    Confidences out;
    float level = -1;
    int rank = 0;
    for (const Hit& h : hits_) {
      if (h.level != level) {
        level = h.level;
        rank = 0;
      }
      const float confidence =
          h.level - kRankStep * static_cast<float>(std::min(rank, kMaxRankDrop));
      auto [it, inserted] = out.try_emplace(h.id, confidence);
      if (inserted) {
        ++rank;
      } else if (confidence > it->second) {
        it->second = confidence;
      }
    }
    return out;
  }

 private:
  bool inWindow(size_t pos) const {
    auto it = std::upper_bound(windows_.begin(), windows_.end(), pos,
                               [](size_t p, const TextRange& w) { return p < w.end; });
    return it != windows_.end() && it->begin <= pos;
  }

  void section(size_t headingEnd) {
    if (headingEnd >= text_.size()) return;
    size_t start = headingEnd + 1;
    // The heading's underline, then one blank line at most: after more, the heading is a
    // table's cell in converted text.
    if (start < text_.size() && isUnderline(lineAt(text_, start))) {
      start = lineEnd(text_, start) + 1;
    }
    if (start < text_.size() && isBlankLine(lineAt(text_, start))) {
      start = lineEnd(text_, start) + 1;
    }
    if (start >= text_.size() || isBlankLine(lineAt(text_, start))) return;
    // The paragraph ends at a blank line or an underline, or with its first line that ends a
    // sentence: in converted text the next heading follows with no blank line.
    size_t end = start;
    bool sentenceDone = false;
    for (int lines = 0; end < text_.size() && lines < kSectionLines; ++lines) {
      const std::string_view line = lineAt(text_, end);
      if (isBlankLine(line) || isUnderline(line)) break;
      if (isTableLine(line)) return;
      end = lineEnd(text_, end) + 1;
      std::string_view trimmed = line;
      while (!trimmed.empty() && isSpace(trimmed.back())) trimmed.remove_suffix(1);
      if (!trimmed.empty() &&
          std::string_view(".!?").find(trimmed.back()) != std::string_view::npos) {
        sentenceDone = true;
        break;
      }
    }
    end = std::min(end, text_.size());
    bool named = false;
    for (const NameMatch& m : names_.find(text_.substr(start, end - start))) {
      const size_t b = start + m.begin;
      const size_t s = std::max(start, sentenceStart(text_, b));
      const std::string_view prefix = text_.substr(s, b - s);
      if (inWindow(b) && !mentionsOtherCode(prefix) && !insideQuote(prefix)) {
        hits_.push_back({kSectionConfidence, b, m.id});
        named = true;
      }
    }
    if (!named && sentenceDone && end > start) gnuURLsAfter(end - 1, kSectionConfidence);
  }

  // A statement or License paragraph that names a license without its version ("licensed under
  // the GNU AGPL.") is often followed by the license's URL ("See https://www.gnu.org/licenses/
  // agpl-3.0.html"): the GNU license URLs of the sentence after `end`, the last byte of the one
  // that named nothing, name the license.
  void gnuURLsAfter(size_t end, float level) {
    size_t start = end + 1;
    while (start < text_.size() && isSpace(text_[start])) ++start;
    if (start >= text_.size()) return;
    const size_t stop = sentenceEnd(text_, start);
    const std::string_view sentence = text_.substr(start, stop - start);
    for (const TextRange& url : allMatches(sentence, gnuLicenseURLPattern())) {
      const std::string_view prefix = sentence.substr(0, url.begin);
      if (mentionsOtherCode(prefix) || insideQuote(prefix) || !inWindow(start + url.begin)) {
        continue;
      }
      const std::string_view found = sentence.substr(url.begin, url.end - url.begin);
      for (const NameMatch& m : names_.find(found.substr(found.rfind('/') + 1))) {
        hits_.push_back({level, start + url.begin, m.id});
      }
    }
  }

  static std::string decodeURL(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      const auto byte =
          s[i] == '%' && i + 2 < s.size() ? api::HexByte(s[i + 1], s[i + 2]) : std::nullopt;
      if (byte) {
        out += static_cast<char>(*byte);
        i += 2;
      } else if (s[i] == '_' || s[i] == '+') {
        out += ' ';
      } else {
        out += s[i];
      }
    }
    return out;
  }

  // A shields.io badge path split at single dashes; "--" is a dash and "__" an underscore.
  static std::vector<std::string> shieldsParts(std::string_view path) {
    if (const size_t dot = path.rfind('.');
        dot != std::string_view::npos &&
        path.substr(dot).find_first_of("0123456789") == std::string_view::npos) {
      path = path.substr(0, dot);  // ".svg", ".png"
    }
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < path.size(); ++i) {
      if (path[i] == '-' && i + 1 < path.size() && path[i + 1] == '-') {
        parts.back() += '-';
        ++i;
      } else if (path[i] == '_' && i + 1 < path.size() && path[i + 1] == '_') {
        parts.back() += '\x01';
        ++i;
      } else if (path[i] == '-') {
        parts.emplace_back();
      } else {
        parts.back() += path[i];
      }
    }
    for (std::string& p : parts) {
      p = decodeURL(p);
      std::replace(p.begin(), p.end(), '\x01', '_');
    }
    return parts;
  }

  std::string_view text_;
  const LicenseNames& names_;
  std::vector<TextRange> windows_;
  std::vector<Hit> hits_;
};

}  // namespace

const RE2& licenseMarkPattern() {
  static const RE2 pattern(R"((?i)(copy(right|ing))|\(c\)|©|(licen[cs][ei])|released under)");
  return pattern;
}

const RE2& copyrightMarkPattern() {
  static const RE2 pattern(R"(([Cc]opy(right|ing))|\(c\)|©)");
  return pattern;
}

const RE2& licenseWordPattern() {
  static const RE2 pattern(R"(\s*[Ll]icen[cs]e\s*)");
  return pattern;
}

std::vector<TextRange> licenseMarks(std::string_view text) {
  return allMatches(text, licenseMarkPattern());
}

TextRange markParagraph(std::string_view text, const std::vector<TextRange>& marks) {
  size_t begin = marks.front().begin;
  while (begin > 0 && !(text[begin - 1] == '\n' && text[begin] == '\n')) --begin;
  size_t end = marks.back().end;
  while (end + 1 < text.size() && !(text[end] == '\n' && text[end + 1] == '\n')) ++end;
  return {begin, end};
}

TextRange mentionWindow(std::string_view text, TextRange mark) {
  const size_t s = mark.begin;
  size_t begin = 0;
  if (s >= kWindowReach) {
    begin = s - kWindowReach;
    while (begin < s && !isBlank(text[begin])) ++begin;
  }
  size_t end = s + kWindowReach;
  while (end < text.size() && !isBlank(text[end])) ++end;
  end = std::max(std::min(end, text.size()), std::min(mark.end, text.size()));
  return {begin, end};
}

std::vector<TextRange> mentionWindows(std::string_view text, const std::vector<TextRange>& marks) {
  std::vector<TextRange> windows;
  for (const TextRange& mark : marks) {
    const TextRange w = mentionWindow(text, mark);
    if (!windows.empty() && w.begin <= windows.back().end) {
      windows.back().end = std::max(windows.back().end, w.end);
    } else {
      windows.push_back(w);
    }
  }
  return windows;
}

namespace {

Confidences statedLicenses(std::string_view text, const LicenseNames& names,
                           std::vector<TextRange> anchors) {
  const std::vector<TextRange> cues = allMatches(text, statementPattern());
  anchors.insert(anchors.end(), cues.begin(), cues.end());
  std::sort(anchors.begin(), anchors.end(),
            [](const TextRange& a, const TextRange& b) { return a.begin < b.begin; });
  Finder finder(text, names, mentionWindows(text, anchors));
  finder.statements();
  finder.labels();
  finder.licensedAfterNames();
  finder.sections();
  finder.badges();
  return finder.confidences();
}

}  // namespace

Confidences statedLicenses(std::string_view text, const LicenseNames& names) {
  return statedLicenses(text, names, licenseMarks(text));
}

ReadmeMentions findReadmeMentions(std::string_view text, const LicenseNames& names) {
  ReadmeMentions mentions;
  const std::vector<TextRange> marks = licenseMarks(text);
  mentions.stated = statedLicenses(text, names, marks);
  if (marks.empty()) return mentions;
  mentions.marked = true;
  const TextRange paragraph = markParagraph(text, marks);
  mentions.paragraph = text.substr(paragraph.begin, paragraph.end - paragraph.begin);
  return mentions;
}

Confidences scoreReadmeMentions(const ReadmeMentions& mentions,
                                const LicenseTextQuery& queryLicenseText) {
  Confidences candidates;
  if (mentions.marked) candidates = queryLicenseText(mentions.paragraph);
  for (const auto& [license, confidence] : mentions.stated) {
    auto [it, inserted] = candidates.try_emplace(license, confidence);
    if (!inserted && confidence > it->second) it->second = confidence;
  }
  return candidates;
}

std::string badgeLines(std::string_view markup) {
  std::string out;
  const re2::StringPiece input = piece(markup);
  re2::StringPiece match[2];
  for (const RE2* pattern : {&shieldsPattern(), &badgenPattern()}) {
    size_t pos = 0;
    while (pos < input.size() &&
           pattern->Match(input, pos, input.size(), RE2::UNANCHORED, match, 1)) {
      pos = static_cast<size_t>(match[0].data() - input.data()) +
            std::max<size_t>(1, match[0].size());
      out.append(match[0].data(), match[0].size());
      out += '\n';
    }
  }
  size_t pos = 0;
  while (pos < input.size() &&
         imageAltPattern().Match(input, pos, input.size(), RE2::UNANCHORED, match, 2)) {
    pos =
        static_cast<size_t>(match[0].data() - input.data()) + std::max<size_t>(1, match[0].size());
    if (contains(std::string_view(match[1].data(), match[1].size()),
                 licenseWordAnywherePattern())) {
      out.append(match[0].data(), match[0].size());
      out += '\n';
    }
  }
  return out;
}

Confidences investigateReadmeFile(std::string_view text, const LicenseNames& names,
                                  const LicenseTextQuery& queryLicenseText) {
  return scoreReadmeMentions(findReadmeMentions(text, names), queryLicenseText);
}

}  // namespace licensedb::internal::nlp
