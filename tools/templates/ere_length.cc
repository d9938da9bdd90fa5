/*
 * Finds the least and most match length in one left-to-right pass, without building a tree. Each
 * parsing method consumes its part of the pattern at the shared position and returns the bounds of
 * what it consumed: pieces in a branch add up, alternatives take the smaller least and the wider
 * most, and quantifiers multiply. The first error ends the parse. The wrapper for alts turns
 * errors and very large maxima into an unbounded result with a note.
 */
#include "tools/templates/ere_length.h"

#include <algorithm>
#include <optional>

#include "licensedb/api/text.h"

namespace verdaxis::tools::templates {
namespace {

namespace api = licensedb::api;

// Lengths past this are all "very long": saturating there keeps the sums and products of deeply
// repeated groups from overflowing.
constexpr int64_t kSaturation = int64_t{1} << 40;

// kUnbounded is -1, so it must be tested before the sum: unbounded plus 3 would otherwise come out
// as 2.
int64_t addMax(int64_t a, int64_t b) {
  if (a == kUnbounded || b == kUnbounded) return kUnbounded;
  return std::min(a + b, kSaturation);
}

// Zero is tested first because repeating something empty stays empty: "(^)*" has a most of 0, not
// unbounded.
int64_t mulMax(int64_t a, int64_t times) {  // times == kUnbounded: any number of repetitions
  if (a == 0) return 0;
  if (a == kUnbounded || times == kUnbounded) return kUnbounded;
  // Both factors can reach 2^40, whose product overflows 64 bits, so the limit is checked by
  // division before multiplying.
  if (times != 0 && a > kSaturation / times) return kSaturation;
  return std::min(a * times, kSaturation);
}

// A least is never kUnbounded, so there is no such case to test here.
int64_t mulMin(int64_t a, int64_t times) {
  if (times != 0 && a > kSaturation / times) return kSaturation;
  return std::min(a * times, kSaturation);
}

// A plain std::max would prefer 5 to the -1 that means unbounded.
int64_t widerMax(int64_t a, int64_t b) {
  if (a == kUnbounded || b == kUnbounded) return kUnbounded;
  return std::max(a, b);
}

// Recursive descent over the expression, one call per alternation, branch and piece.
class Parser {
 public:
  explicit Parser(std::string_view ere) : s_(ere) {}

  api::Expected<LengthBounds> Run() {
    auto whole = alternation();
    if (!whole) return whole;
    if (pos_ < s_.size()) return api::Fail("unbalanced )");  // alternation stops only at ')'
    return whole;
  }

 private:
  bool atEnd() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }

  // "are|is" combines {3, 3} and {2, 2} into {2, 3}. An empty alternative counts as {0, 0}, so
  // "a|" gives {0, 1}.
  api::Expected<LengthBounds> alternation() {
    auto first = branch();
    if (!first) return first;
    LengthBounds out = *first;
    while (!atEnd() && peek() == '|') {
      ++pos_;
      auto next = branch();
      if (!next) return next;
      out.min = std::min(out.min, next->min);
      out.max = widerMax(out.max, next->max);
    }
    return out;
  }

  // Stops in front of '|' or ')' without consuming it; alternation() and group() rely on finding
  // it there. For "(ab){2,3}c?" the pieces {4, 6} and {0, 1} add up to {4, 7}.
  api::Expected<LengthBounds> branch() {
    LengthBounds out;
    while (!atEnd() && peek() != '|' && peek() != ')') {
      auto p = piece();
      if (!p) return p;
      out.min = std::min(out.min + p->min, kSaturation);
      out.max = addMax(out.max, p->max);
    }
    return out;
  }

  // Quantifiers may be stacked, each multiplying the bounds so far: "a{2}{3}" gives {6, 6}.
  api::Expected<LengthBounds> piece() {
    if (isQuantifierStart()) return api::Fail("nothing to repeat");
    auto a = atom();
    if (!a) return a;
    LengthBounds out = *a;
    while (!atEnd() && isQuantifierStart()) {
      auto q = quantifier();
      if (!q) return api::Fail(q.error());
      out.min = mulMin(out.min, q->first);
      out.max = mulMax(out.max, q->second);
    }
    return out;
  }

  // '{' counts as a quantifier only when a digit follows; otherwise it is a literal brace.
  bool isQuantifierStart() const {
    // peek() does not check the end, so callers must test atEnd() first.
    const char c = peek();
    if (c == '?' || c == '*' || c == '+') return true;
    return c == '{' && pos_ + 1 < s_.size() && s_[pos_ + 1] >= '0' && s_[pos_ + 1] <= '9';
  }

  // The repetition counts {min, max} of the quantifier at pos_, max kUnbounded for none.
  api::Expected<std::pair<int64_t, int64_t>> quantifier() {
    const char c = s_[pos_++];
    if (c == '?') return std::pair<int64_t, int64_t>{0, 1};
    if (c == '*') return std::pair<int64_t, int64_t>{0, kUnbounded};
    if (c == '+') return std::pair<int64_t, int64_t>{1, kUnbounded};
    const size_t open = pos_ - 1;
    // Quotes the repetition up to its closing brace, or to the end of the pattern when there is
    // none: "a{2" reports "{2".
    auto bad = [&] {
      const size_t close = s_.find('}', open);
      return api::Fail(
          "bad repetition " +
          std::string(s_.substr(
              open, close == std::string_view::npos ? std::string_view::npos : close - open + 1)));
    };
    const std::optional<int64_t> lo = number();
    if (!lo) return bad();
    // Without a comma the count is exact, so {3} becomes {3, 3}; a comma with no number after it
    // means no upper limit.
    int64_t hi = *lo;
    if (!atEnd() && peek() == ',') {
      ++pos_;
      const std::optional<int64_t> n = number();
      hi = n ? *n : kUnbounded;
    }
    if (atEnd() || peek() != '}') return bad();
    ++pos_;
    // kUnbounded is excluded because -1 is below any count and "{2,}" would be refused.
    if (hi != kUnbounded && hi < *lo) return bad();
    return std::pair<int64_t, int64_t>{*lo, hi};
  }

  std::optional<int64_t> number() {
    const size_t start = pos_;
    int64_t n = 0;
    while (!atEnd() && peek() >= '0' && peek() <= '9') {
      // Clamping at each digit keeps a long run of digits from overflowing.
      n = std::min(n * 10 + (peek() - '0'), kSaturation);
      ++pos_;
    }
    if (pos_ == start) return std::nullopt;
    return n;
  }

  api::Expected<LengthBounds> atom() {
    const char c = peek();
    if (c == '(') return group();
    if (c == '[') return bracket();
    if (c == '^' || c == '$') {
      ++pos_;
      return LengthBounds{0, 0};
    }
    if (c == '\\') {
      if (pos_ + 1 >= s_.size()) return api::Fail("trailing \\");
      const char e = s_[pos_ + 1];
      // Steps over the backslash only; skipCharacter() then takes the escaped character whole,
      // even if it has several bytes.
      pos_ += 1;
      skipCharacter();
      if (e == 'b' || e == 'B' || e == '<' || e == '>') return LengthBounds{0, 0};
      return LengthBounds{1, 1};
    }
    skipCharacter();  // '.', a literal, or a '{' that starts no repetition
    return LengthBounds{1, 1};
  }

  // A group, "(?flags:...)" included; "(?flags)" alone matches nothing.
  api::Expected<LengthBounds> group() {
    ++pos_;
    if (!atEnd() && peek() == '?') {
      // Looks ahead over the flags, moving pos_ only once the form is known: "(?i)" ends here,
      // "(?i:" goes on to its contents, and "(?=" is refused.
      size_t at = pos_ + 1;
      while (at < s_.size() &&
             (std::isalpha(static_cast<unsigned char>(s_[at])) || s_[at] == '-')) {
        ++at;
      }
      if (at < s_.size() && s_[at] == ')') {
        pos_ = at + 1;
        return LengthBounds{0, 0};
      }
      if (at >= s_.size() || s_[at] != ':') return api::Fail("unsupported group (?");
      pos_ = at + 1;
    }
    auto inner = alternation();
    if (!inner) return inner;
    // alternation() stops only at ')' or the end, so past this check the current character is the
    // closing bracket.
    if (atEnd()) return api::Fail("unbalanced (");
    ++pos_;
    return inner;
  }

  // One character from a set: "[^...]", a leading ']', classes such as "[:alpha:]", collating
  // elements and ranges; a backslash escapes the character after it, as the list's authors mean.
  api::Expected<LengthBounds> bracket() {
    ++pos_;
    if (!atEnd() && peek() == '^') ++pos_;
    // A ']' here is a member, not the end; testing it after '^' makes "[^]a]" work too.
    if (!atEnd() && peek() == ']') ++pos_;
    while (!atEnd() && peek() != ']') {
      // A class is skipped as a unit, since the ']' inside "[:alpha:]" would otherwise close the
      // whole set.
      if (peek() == '[' && pos_ + 1 < s_.size() &&
          (s_[pos_ + 1] == ':' || s_[pos_ + 1] == '=' || s_[pos_ + 1] == '.')) {
        const char kind = s_[pos_ + 1];
        const size_t close = s_.find(std::string{kind, ']'}, pos_ + 2);
        if (close == std::string_view::npos) return api::Fail("unterminated [");
        pos_ = close + 2;
        continue;
      }
      if (peek() == '\\' && pos_ + 1 < s_.size()) ++pos_;
      skipCharacter();
    }
    if (atEnd()) return api::Fail("unterminated [");
    ++pos_;
    return LengthBounds{1, 1};
  }

  // Past one UTF-8 character (one byte where the bytes are not UTF-8).
  void skipCharacter() {
    char32_t cp = 0;
    // Moving at least one byte guarantees that the loops calling this make progress.
    pos_ += std::max<size_t>(1, api::DecodeUtf8(s_.substr(pos_), cp));
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

api::Expected<LengthBounds> EreLength(std::string_view ere) { return Parser(ere).Run(); }

LengthBounds AltBounds(std::string_view ere, std::string& note) {
  note.clear();
  auto bounds = EreLength(ere);
  if (!bounds) {
    note = "cannot analyse: " + bounds.error().Text();
    return LengthBounds{0, kUnbounded};
  }
  // An expression unbounded by itself has max -1, which is not above the limit, so its note stays
  // empty. The least is kept either way.
  if (bounds->max > kMaxBoundedLength) {
    note = "matches up to " + std::to_string(bounds->max) + " characters";
    bounds->max = kUnbounded;
  }
  return *bounds;
}

}  // namespace verdaxis::tools::templates
