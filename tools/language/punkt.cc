/*
 * Cuts text into sentences and learns from raw text the parameters that guide the cutting. Both
 * entry points begin with tokenize, whose tokens are views into the caller's text with flags for
 * later steps to fill in. When splitting, firstPass judges a period by its own word, secondPass
 * corrects that from the token after it, and splitSentences turns the remaining breaks into views.
 * Training shares tokenize and firstPass, and its steps must keep their order: abbreviations
 * decide the provisional breaks, and the breaks feed the case contexts, sentence starters and
 * collocations.
 */
#include "tools/language/punkt.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "licensedb/api/text.h"

namespace licensedb::internal::nlp {
namespace {

constexpr std::string_view kNumberType = "##number##";
// A log-likelihood score from which a type counts as an abbreviation.
constexpr double kAbbrevThreshold = 0.3;
// Types seen this often are never reclassified as rare abbreviations.
constexpr int kAbbrevBackoff = 5;
constexpr double kCollocationThreshold = 7.88;
constexpr double kSentStarterThreshold = 30;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLeadingPunct(char c) {
  return std::string_view("\"'`([{<").find(c) != std::string_view::npos;
}
bool isTrailingPunct(char c) {
  return std::string_view("\"'`)]}>,;:?!").find(c) != std::string_view::npos;
}

// The first code point of `s` (U+FFFD for bad UTF-8, -1 for the empty text).
utf8proc_int32_t firstCodePoint(std::string_view s) {
  if (s.empty()) return -1;
  char32_t cp = 0;
  return api::DecodeUtf8(s, cp) == 0 ? 0xFFFD : static_cast<utf8proc_int32_t>(cp);
}

bool isLetter(utf8proc_int32_t cp) {
  if (cp < 0) return false;
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  const auto cat = utf8proc_category(cp);
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO;
}

// "-?[.,]?\d[\d,.-]*": a number, possibly with a final period.
bool isNumberText(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) ++i;
  if (i >= s.size() || !isDigit(s[i])) return false;
  for (++i; i < s.size(); ++i) {
    if (!isDigit(s[i]) && s[i] != ',' && s[i] != '.' && s[i] != '-') return false;
  }
  return true;
}

// Invalid bytes are kept as they are: types only need to be stable.
std::string lowerCase(std::string_view s) { return api::LowerCase(s, api::InvalidByte::Keep); }

// One word or punctuation mark. text points into the tokenized string, which must outlive the
// token, whereas type is an owned lower-case copy that keeps any final period. makeToken sets the
// case and period flags, tokenize the line flags, and the passes the last three.
struct Token {
  std::string_view text;
  size_t start = 0;
  size_t chunkEnd = 0;  // end of the white-space separated chunk that holds the token
  std::string type;
  bool parastart = false;
  bool linestart = false;
  bool periodFinal = false;
  bool firstUpper = false;
  bool firstLower = false;
  bool sentbreak = false;
  bool abbr = false;
  bool ellipsis = false;

  std::string_view typeNoPeriod() const {
    std::string_view t = type;
    if (t.size() > 1 && t.back() == '.') t.remove_suffix(1);
    return t;
  }
  // The period goes only if it is held to end the sentence: "home." at a break is looked up as
  // "home", but the abbreviation "ca." as "ca.". The key depends on the current sentbreak flag, so
  // changing the flag changes what a later lookup finds.
  std::string_view typeNoSentPeriod() const { return sentbreak ? typeNoPeriod() : type; }
  bool isNumber() const { return type.starts_with(kNumberType); }
  // One letter and a period.
  bool isInitial() const {
    if (text.size() < 2 || text.back() != '.') return false;
    const auto cp = firstCodePoint(text);
    const size_t n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    return isLetter(cp) && n + 1 == text.size();
  }
  bool isAlpha() const {
    if (text.empty()) return false;
    for (char c : text) {
      if (isDigit(c) || (static_cast<unsigned char>(c) < 0x80 && !isLetter(c))) return false;
    }
    return true;
  }
  bool isNonPunct() const {
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80 || isLetter(c)) return true;
    }
    return false;
  }
};

Token makeToken(std::string_view text, size_t start, size_t chunkEnd) {
  Token t;
  t.text = text;
  t.start = start;
  t.chunkEnd = chunkEnd;
  t.periodFinal = text.ends_with('.');
  if (isNumberText(text)) {
    t.type = std::string(kNumberType);
    if (t.periodFinal) t.type += '.';
  } else {
    t.type = lowerCase(text);
  }
  const auto cp = firstCodePoint(text);
  if (cp >= 0) {
    const auto cat = utf8proc_category(cp);
    t.firstUpper = cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LT;
    t.firstLower = cat == UTF8PROC_CATEGORY_LL;
  }
  return t;
}

// Cuts the text at white space, then splits opening punctuation off the front of each chunk and
// closing punctuation off its back; a period stays on its word.
std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    // Newlines are counted over the whole run of white space: one makes the next chunk start a
    // line, two or more a paragraph, even with blanks between them.
    int newlines = 0;
    while (i < text.size() && isSpace(text[i])) newlines += text[i++] == '\n';
    if (i >= text.size()) break;
    const size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    const size_t end = i;
    const size_t first = tokens.size();
    size_t a = start;
    size_t b = end;
    while (a < b && isLeadingPunct(text[a])) {
      tokens.push_back(makeToken(text.substr(a, 1), a, end));
      ++a;
    }
    size_t trail = b;
    while (trail > a && isTrailingPunct(text[trail - 1])) --trail;
    if (trail > a) tokens.push_back(makeToken(text.substr(a, trail - a), a, end));
    for (size_t k = trail; k < b; ++k) tokens.push_back(makeToken(text.substr(k, 1), k, end));
    if (tokens.size() > first) {
      tokens[first].linestart = newlines > 0;
      tokens[first].parastart = newlines > 1;
    }
  }
  return tokens;
}

bool inAbbreviations(std::string_view type, const PunktParameters& params) {
  const std::string key(type);
  if (params.abbreviations.contains(key)) return true;
  const size_t dash = key.rfind('-');
  return dash != std::string::npos && params.abbreviations.contains(key.substr(dash + 1));
}

// Marks sentence ends, ellipses and abbreviations from the token alone.
void firstPass(std::vector<Token>& tokens, const PunktParameters& params) {
  for (Token& t : tokens) {
    if (t.text.find_first_not_of("?!") == std::string_view::npos || t.text == ".") {
      t.sentbreak = true;
    } else if (t.text.size() > 1 && t.text.find_first_not_of('.') == std::string_view::npos) {
      // Tested before periodFinal, which also holds for "..."; otherwise a row of periods would be
      // taken for a word and break the sentence. The token alone leaves an ellipsis undecided, and
      // secondPass may add the break.
      t.ellipsis = true;
    } else if (t.text.ends_with("..")) {
      t.ellipsis = true;
    } else if (t.periodFinal) {
      if (inAbbreviations(t.typeNoPeriod(), params)) {
        t.abbr = true;
      } else {
        t.sentbreak = true;
      }
    }
  }
}

std::uint8_t ortho(const PunktParameters& params, std::string_view type) {
  auto it = params.orthoContext.find(std::string(type));
  return it == params.orthoContext.end() ? 0 : it->second;
}

// Whether `t` starts a sentence, judging by how its type is written elsewhere.
std::optional<bool> orthoHeuristic(const Token& t, const PunktParameters& params) {
  if (t.text == ";" || t.text == ":" || t.text == "," || t.text == "." || t.text == "!" ||
      t.text == "?") {
    return false;
  }
  const std::uint8_t o = ortho(params, t.typeNoSentPeriod());
  // Example: a corpus with "We" at sentence starts and "we" inside sentences gives the flags
  // kOrthoBegUpper and kOrthoMidLower. A capitalised "We" then has a lower-case use and no capital
  // inside a sentence, so its capital is put down to a sentence start.
  if (t.firstUpper && (o & kOrthoLower) && !(o & kOrthoMidUpper)) return true;
  // A type not seen in training has no flags, so in lower case it counts as not starting a
  // sentence; in upper case it falls through to the empty result, which means no evidence.
  if (t.firstLower && ((o & kOrthoUpper) || !(o & kOrthoBegLower))) return false;
  return std::nullopt;
}

// Revises the decision of the first pass from the token that follows.
void secondPass(std::vector<Token>& tokens, const PunktParameters& params) {
  // Goes left to right, so next still has its first-pass flags when its key is built. The last
  // token has no successor and keeps its first decision.
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    Token& t = tokens[i];
    const Token& next = tokens[i + 1];
    if (!t.periodFinal) continue;
    const std::string_view type = t.typeNoPeriod();
    const std::string nextType(next.typeNoSentPeriod());
    const bool initial = t.isInitial();
    if (params.collocations.contains(std::string(type) + ' ' + nextType)) {
      t.sentbreak = false;
      t.abbr = true;
      continue;
    }
    if ((t.abbr || t.ellipsis) && !initial) {
      if (orthoHeuristic(next, params) == true) {
        t.sentbreak = true;
        continue;
      }
      if (next.firstUpper && params.sentenceStarters.contains(nextType)) {
        t.sentbreak = true;
        continue;
      }
    }
    if (initial || type == kNumberType) {
      const auto starter = orthoHeuristic(next, params);
      if (starter == false) {
        t.sentbreak = false;
        t.abbr = true;
        continue;
      }
      // For an initial, missing evidence is enough if the next word is capitalised and not known
      // in lower case. In "J. Doe" with "doe" unseen, the heuristic is empty and ortho gives 0, so
      // a break set by firstPass is withdrawn. A number keeps its break in that case.
      if (!starter && initial && next.firstUpper && !(ortho(params, nextType) & kOrthoLower)) {
        t.sentbreak = false;
        t.abbr = true;
      }
    }
  }
}

// -2 log of the ratio between a binomial with the observed rate and one with rate 0.99.
double dunningLogLikelihood(double countA, double countB, double countAB, double n) {
  const double p1 = countB / n;
  const double p2 = 0.99;
  // countA is the type's total, countAB the part of it with a period, countB the number of
  // period-final tokens. The result is high when the type keeps its period far more often than the
  // overall rate, and negative when the 0.99 model fits worse than that rate.
  const double nullHyp = countAB * std::log(p1) + (countA - countAB) * std::log(1.0 - p1);
  const double altHyp = countAB * std::log(p2) + (countA - countAB) * std::log(1.0 - p2);
  return -2.0 * (nullHyp - altHyp);
}

// x * log(p), taken as 0 when x is 0 so that impossible events cost nothing.
double xlogp(double x, double p) { return x == 0 ? 0 : x * std::log(std::max(p, 1e-300)); }

// Log-likelihood that b follows a more often than chance would have it.
double collocationLogLikelihood(double countA, double countB, double countAB, double n) {
  const double p = countB / n;
  const double p1 = countAB / countA;
  const double p2 = (countB - countAB) / (n - countA);
  const double s1 = xlogp(countAB, p) + xlogp(countA - countAB, 1.0 - p);
  const double s2 = xlogp(countB - countAB, p) + xlogp(n - countA - countB + countAB, 1.0 - p);
  const double s3 = countA == countAB ? 0 : xlogp(countAB, p1) + xlogp(countA - countAB, 1.0 - p1);
  const double s4 = countB == countAB ? 0
                                      : xlogp(countB - countAB, p2) +
                                            xlogp(n - countA - countB + countAB, 1.0 - p2);
  // Also large when b follows a less often than chance, so both callers add a comparison of rates
  // that fixes the direction.
  return -2.0 * (s1 + s2 - s3 - s4);
}

}  // namespace

std::vector<std::string_view> splitSentences(std::string_view text, const PunktParameters& params) {
  std::vector<Token> tokens = tokenize(text);
  firstPass(tokens, params);
  secondPass(tokens, params);
  std::vector<std::string_view> sentences;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (start == std::string_view::npos) start = tokens[i].start;
    // A break inside a chunk ("end.)") takes effect where the chunk ends.
    const bool chunkEnds = i + 1 == tokens.size() || tokens[i + 1].start >= tokens[i].chunkEnd;
    if (!chunkEnds) {
      // The flag travels along the chunk: in "docs.)" the break on "docs." is handed to ")", so
      // the sentence includes the bracket.
      if (tokens[i].sentbreak) tokens[i + 1].sentbreak = true;
      continue;
    }
    // A blank line ends a sentence too: headings and list items carry no period.
    if (tokens[i].sentbreak || i + 1 == tokens.size() || tokens[i + 1].parastart) {
      sentences.push_back(text.substr(start, tokens[i].chunkEnd - start));
      start = std::string_view::npos;
    }
  }
  return sentences;
}

PunktParameters trainPunkt(std::string_view text) {
  PunktParameters params;
  std::vector<Token> tokens = tokenize(text);
  std::map<std::string, int> typeCounts;  // ordered: training must not depend on hashing
  int periodTokens = 0;
  for (const Token& t : tokens) {
    ++typeCounts[t.type];
    periodTokens += t.periodFinal;
  }
  const double n = static_cast<double>(tokens.size());
  auto count = [&](std::string_view type) {
    auto it = typeCounts.find(std::string(type));
    return it == typeCounts.end() ? 0 : it->second;
  };

  // Abbreviations: types that nearly always carry a final period, short ones favoured.
  for (const auto& [type, withPeriod] : typeCounts) {
    if (type.size() < 2 || type.back() != '.' || type.starts_with(kNumberType)) continue;
    const std::string base = type.substr(0, type.size() - 1);
    if (base.find_first_not_of('.') == std::string::npos) continue;
    bool hasLetter = false;
    for (char c : base) hasLetter |= static_cast<unsigned char>(c) >= 0x80 || isLetter(c);
    if (!hasLetter) continue;
    // For "e.g" this gives periods = 2, the final one included, and nonPeriods = 2, the bytes that
    // are not periods.
    const double periods = static_cast<double>(std::count(base.begin(), base.end(), '.')) + 1;
    const double nonPeriods = static_cast<double>(base.size()) - periods + 1;
    const int without = count(base);
    const double ll = dunningLogLikelihood(withPeriod + without, periodTokens, withPeriod, n);
    // Each further byte shrinks the score by a factor of e, and each occurrence without a period
    // divides it by nonPeriods. With n = 570, 150 period-final tokens, "ca." seen 30 times and
    // "ca" not at all, ll is about 79.5 and nonPeriods is 2, so the score is 79.5 * 0.135 * 1 * 1,
    // about 10.8 and well over the threshold.
    const double score = ll * std::exp(-nonPeriods) * periods * std::pow(nonPeriods, -without);
    if (score >= kAbbrevThreshold) params.abbreviations.insert(base);
  }

  // Needs the abbreviations just learnt. The breaks are provisional, as secondPass is not run
  // here: it reads the sets that the steps below still have to fill.
  firstPass(tokens, params);

  // Orthographic contexts: how each type is written at sentence starts and inside sentences.
  enum class Context { kInitial, kInternal, kUnknown };
  Context context = Context::kInitial;
  for (const Token& t : tokens) {
    // The order of these two tests matters: a blank line inside a sentence first makes the context
    // initial, which the second test then leaves alone. Reversed, the context would become unknown
    // and stay so. After an abbreviation or ellipsis even a blank line does not settle the
    // question, and the context remains unknown.
    if (t.parastart && context != Context::kUnknown) context = Context::kInitial;
    if (t.linestart && context == Context::kInternal) context = Context::kUnknown;
    std::uint8_t flag = 0;
    if (t.firstUpper) {
      flag = context == Context::kInitial    ? kOrthoBegUpper
             : context == Context::kInternal ? kOrthoMidUpper
                                             : kOrthoUnkUpper;
    } else if (t.firstLower) {
      flag = context == Context::kInitial    ? kOrthoBegLower
             : context == Context::kInternal ? kOrthoMidLower
                                             : kOrthoUnkLower;
    }
    if (flag != 0) params.orthoContext[std::string(t.typeNoSentPeriod())] |= flag;
    if (t.sentbreak) {
      // The period of "5." or "J." may belong to the token itself, so the case of the word after
      // it proves nothing.
      context = t.isNumber() || t.isInitial() ? Context::kUnknown : Context::kInitial;
    } else if (t.ellipsis || t.abbr) {
      context = Context::kUnknown;
    } else {
      context = Context::kInternal;
    }
  }

  int sentbreaks = 0;
  for (const Token& t : tokens) sentbreaks += t.sentbreak;
  std::map<std::string, int> starterCounts;
  std::map<std::string, int> collocationCounts;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    Token& t = tokens[i];
    const Token& next = tokens[i + 1];
    // A rare type before a comma or a lower-case word that starts sentences only elsewhere is
    // an abbreviation after all.
    if (t.periodFinal && t.sentbreak && !t.abbr) {
      const std::string type(t.typeNoSentPeriod());
      const int seen = count(type) + count(type.substr(0, type.size() - 1));
      if (!params.abbreviations.contains(type) && seen < kAbbrevBackoff) {
        bool rare = next.text == "," || next.text == ";" || next.text == ":";
        if (!rare && next.firstLower) {
          const std::uint8_t o = ortho(params, next.typeNoSentPeriod());
          rare = (o & kOrthoBegUpper) && !(o & kOrthoMidUpper);
        }
        if (rare) {
          // Only this token is revised. Later ones of the same type find it in the set, skip this
          // branch and keep the break from firstPass. The number of breaks must follow the change
          // because the starter statistics below are based on it.
          params.abbreviations.insert(type);
          t.sentbreak = false;
          t.abbr = true;
          --sentbreaks;
          continue;
        }
      }
    }
    if (t.sentbreak && !(t.isNumber() || t.isInitial()) && next.isAlpha()) {
      ++starterCounts[next.type];
    }
    // With "J." marked as a break, "J. Doe" is counted under "j doe", without the period, which is
    // the form secondPass looks up.
    if (t.sentbreak && (t.isNumber() || t.isInitial()) && t.isNonPunct() && next.isNonPunct()) {
      ++collocationCounts[std::string(t.typeNoSentPeriod()) + ' ' +
                          std::string(next.typeNoSentPeriod())];
    }
  }

  if (sentbreaks > 0) {
    for (const auto& [type, atBreak] : starterCounts) {
      const int typeCount = count(type) + count(type + '.');
      if (typeCount < atBreak) continue;
      const double ll = collocationLogLikelihood(sentbreaks, typeCount, atBreak, n);
      // The second test asks that the type be more frequent after breaks than overall. With 1000
      // tokens, 50 breaks and a type seen 20 times, 10 of them after a break, 1000 / 50 = 20
      // exceeds 20 / 10 = 2, so it passes.
      if (ll >= kSentStarterThreshold &&
          n / sentbreaks > static_cast<double>(typeCount) / atBreak) {
        params.sentenceStarters.insert(type);
      }
    }
  }
  for (const auto& [pair, together] : collocationCounts) {
    const size_t space = pair.find(' ');
    const std::string a = pair.substr(0, space);
    const std::string b = pair.substr(space + 1);
    // Needs the finished starter set: a pair that holds a frequent starter more likely shows a
    // real sentence boundary than two words that belong together.
    if (params.sentenceStarters.contains(a) || params.sentenceStarters.contains(b)) continue;
    const int countA = count(a) + count(a + '.');
    const int countB = count(b) + count(b + '.');
    if (countA <= 1 || countB <= 1 || together <= 1 || together > std::min(countA, countB)) {
      continue;
    }
    const double ll = collocationLogLikelihood(countA, countB, together, n);
    if (ll >= kCollocationThreshold && n / countA > static_cast<double>(countB) / together) {
      params.collocations.insert(pair);
    }
  }
  return params;
}

}  // namespace licensedb::internal::nlp
