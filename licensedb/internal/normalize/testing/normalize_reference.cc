// The reference normalization: each step as the regular-expression replacement (RE2) or the plain
// character loop that defines it. It favours being obviously right over being fast.
#include <re2/re2.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/internal/normalize/testing/normalize_reference.h"

namespace licensedb::internal::normalize::testing {
namespace {

using detail::kPlaceholder;
using detail::kSentenceWordsAfterCopyright;
using detail::kSpellings;
using detail::StepTrace;

// The macro holds only the inside of a character class, so callers add the brackets. Line feed is
// left out on purpose of the class's use: collapsing a run of these characters never joins two
// lines.
#define WHITESPACE_SET " \\t\\f\\r\\x{2000}-\\x{200A}\\x{202F}\\x{205F}\\x{3000}\\x{200B}"
#define DASH_SET                                                                               \
  "\\x{002D}\\x{2012}\\x{2013}\\x{2014}\\x{2015}\\x{2053}\\x{2E3A}\\x{2E3B}\\x{007E}\\x{02D7}" \
  "\\x{2010}\\x{2011}\\x{2043}\\x{207B}\\x{208B}\\x{2212}\\x{223C}\\x{23AF}\\x{23E4}\\x{2500}" \
  "\\x{2796}\\x{10191}\\x{058A}\\x{FE58}\\x{FE63}\\x{FF0D}"
#define QUOTE_SET                                                                              \
  "\\x{0022}\\x{0027}\\x{201C}\\x{201D}\\x{2018}\\x{2019}\\x{201E}\\x{201A}\\x{00AB}\\x{00BB}" \
  "\\x{2039}\\x{203A}\\x{275B}\\x{275C}\\x{275D}\\x{275E}\\x{0060}"

// Gives each table entry exactly one capturing group, in table order, which applySpellings relies
// on to turn a group number into an index. Alternatives are tried left to right, so where one
// entry is a prefix of another, the earlier one wins.
std::string spellingPattern() {
  std::string p;
  for (const auto& [from, to] : kSpellings) {
    if (!p.empty()) p += '|';
    p += '(' + RE2::QuoteMeta(from) + ')';
  }
  return p;
}

// A line that starts with "© " and one of the words that continue a sentence, or with "©" and a
// comma or a semicolon, whole, with its line feed, as group 1.
std::string sentenceAfterCopyright() {
  std::string words;
  for (std::string_view w : kSentenceWordsAfterCopyright) {
    if (!words.empty()) words += '|';
    words += w;
  }
  // The word must be followed by the line's end or by something other than a-z: with "and" in the
  // list, "© and others" matches but "© andrew" does not. The (?m) also covers the alternative
  // that boilerplateLine appends, whose ^ needs it.
  return "(?m)(^(?:© (?:" + words + ")(?:[^a-z\\n].*)?|©[,;].*)\\n)";
}

struct Patterns {
  RE2 crLf{"\\r\\n?"};
  RE2 whitespaceRun{"[" WHITESPACE_SET "]+"};
  // One character is enough because whitespaceRun has already reduced each run to a single space.
  RE2 trailingSpace{"(?m)[" WHITESPACE_SET "]$"};
  RE2 licenseHeading{"(licen[cs]e)\\.?\\n\\n"};
  // Takes an empty line, a line of one space, or just the leading space of a line with text: " \n
  // foo" becomes "foo".
  RE2 emptyLines{"(?m)^(( \\n?)|\\n)"};
  RE2 dashRun{"[" DASH_SET "]+"};
  RE2 quoteRun{"[" QUOTE_SET "]+"};
  // Only one marker goes per line, since ^ no longer holds after it: "1. a) text" becomes "a)
  // text". The bullet alternative leaves the space behind it, so "- x" becomes " x" until
  // emptyLines runs again.
  RE2 listMarker{
      "(?m)^(([-*✱﹡•●⚫⏺🞄∙⋅])|([(\\[{]?\\d+[.)\\]}] ?)|([(\\[{]?[a-z][.)\\]}] "
      "?)|([(\\[{]?i+[.)"
      "\\]} ] ?))"};
  RE2 spelling{spellingPattern()};
  RE2 copyright{"copyright|\\(c\\)"};
  RE2 trademark{"trademark(s?)|\\(tm\\)"};
  RE2 spacedHttps{"http s ://"};
  RE2 bracketedUrl{"[<(](http(s?)://[^\\s]+)[)>]"};
  RE2 fullStop{"\\."};
  // Group 1 is a line that goes on a sentence after "©": it is put back; every other line that
  // starts with "©" goes.
  RE2 boilerplateLine{sentenceAfterCopyright() +
                      "|^((©.*)|(all rights reserved(\\.)?)|(li[cs]en[cs]e))\\n"};
  RE2 placeholder{std::string(kPlaceholder)};
  RE2 notRelaxed{"[^- \\na-z0-9]"};
  RE2 doubleSpace{"  "};

  Patterns() {
    // RE2 reports a bad pattern through ok() instead of throwing, so a new member must be added to
    // this list to be checked.
    for (const RE2* re :
         {&crLf, &whitespaceRun, &trailingSpace, &licenseHeading, &emptyLines, &dashRun, &quoteRun,
          &listMarker, &spelling, &copyright, &trademark, &spacedHttps, &bracketedUrl, &fullStop,
          &boilerplateLine, &placeholder, &notRelaxed, &doubleSpace}) {
      if (!re->ok()) std::abort();  // a constant pattern that does not compile is a build error
    }
  }
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// Works left to right on non-overlapping matches and does not rescan what it inserts. In
// `rewrite`, "\1" stands for group 1, and a group that took no part in the match gives nothing.
void replaceAll(std::string& text, const RE2& re, std::string_view rewrite) {
  RE2::GlobalReplace(&text, re, re2::StringPiece(rewrite.data(), rewrite.size()));
}

void appendUtf8(std::string& out, utf8proc_int32_t c) {
  uint8_t buf[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(c, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// Decodes `text` into code points, each invalid byte giving U+FFFD.
std::vector<utf8proc_int32_t> decode(std::string_view text) {
  std::vector<utf8proc_int32_t> cps;
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0xFFFD;
    size_t n = api::DecodeUtf8(text.substr(i), c);
    cps.push_back(static_cast<utf8proc_int32_t>(c));
    // A length of 0 still moves on one byte; otherwise the loop would stay on the invalid byte for
    // good.
    i += n == 0 ? 1 : n;
  }
  return cps;
}

void lowerCase(std::string& text) {
  std::string out;
  for (utf8proc_int32_t c : decode(text)) appendUtf8(out, utf8proc_tolower(c));
  text = std::move(out);
}

// A plain replaceAll cannot do this, as the replacement depends on which alternative matched. Each
// `from` must be non-empty, or `pos` would stop advancing.
void applySpellings(std::string& text) {
  const RE2& re = patterns().spelling;
  const int groups = re.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> m(static_cast<size_t>(groups) + 1);
  std::string out;
  size_t pos = 0;
  while (pos < text.size() &&
         re.Match(text, pos, text.size(), RE2::UNANCHORED, m.data(), groups + 1)) {
    const size_t start = static_cast<size_t>(m[0].data() - text.data());
    out.append(text, pos, start - pos);
    for (int g = 1; g <= groups; ++g) {
      // Groups outside the matching alternative have null data. If group 3 is the one set, the
      // replacement is kSpellings[2].to.
      if (m[static_cast<size_t>(g)].data() != nullptr) {
        out.append(kSpellings[static_cast<size_t>(g - 1)].to);
        break;
      }
    }
    pos = start + m[0].size();
  }
  out.append(text, std::min(pos, text.size()));
  text = std::move(out);
}

bool isLetterOrDigit(utf8proc_int32_t c) {
  switch (utf8proc_category(c)) {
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

void collapseRuns(std::string& text) {
  std::string out;
  utf8proc_int32_t prev = 0;
  for (utf8proc_int32_t c : decode(text)) {
    // Repeated letters and digits stay, other repeats shrink to one: "((100))" becomes "(100)",
    // and two line feeds become one. Because `prev` starts at 0, a leading U+0000 is dropped as
    // well.
    if (isLetterOrDigit(c) || c != prev) appendUtf8(out, c);
    prev = c;
  }
  text = std::move(out);
}

// NFD, without nonspacing marks, then NFC.
void stripMarks(std::string& text) {
  std::vector<utf8proc_int32_t> decomposed;
  for (utf8proc_int32_t c : decode(text)) {
    utf8proc_int32_t buf[32];
    int boundclass = 0;
    // Without the compatibility option only canonical decompositions apply, so a ligature such as
    // "ﬁ" stays whole. A negative result adds no code points.
    const utf8proc_ssize_t n = utf8proc_decompose_char(c, buf, 32, UTF8PROC_DECOMPOSE, &boundclass);
    for (utf8proc_ssize_t i = 0; i < n && i < 32; ++i) decomposed.push_back(buf[i]);
  }
  // Canonical ordering of the combining marks, as decomposition to NFD requires.
  for (size_t i = 1; i < decomposed.size(); ++i) {
    // A stable insertion sort that never moves a mark past a class 0 character. Marks of classes
    // 230 and 220 after a letter end up as 220, 230, while marks of equal class keep their order.
    for (size_t k = i; k > 0; --k) {
      const int a = utf8proc_get_property(decomposed[k - 1])->combining_class;
      const int b = utf8proc_get_property(decomposed[k])->combining_class;
      if (b == 0 || a <= b) break;
      std::swap(decomposed[k - 1], decomposed[k]);
    }
  }
  std::erase_if(decomposed,
                [](utf8proc_int32_t c) { return utf8proc_category(c) == UTF8PROC_CATEGORY_MN; });
  decomposed.push_back(0);  // room for the terminator the composer may write
  // Composes in place and returns the new length, so only the first `n` entries count afterwards.
  // This also rejoins Hangul syllables that decomposition split into jamo.
  const utf8proc_ssize_t n = utf8proc_normalize_utf32(
      decomposed.data(), static_cast<utf8proc_ssize_t>(decomposed.size() - 1),
      static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE | UTF8PROC_STABLE));
  std::string out;
  for (utf8proc_ssize_t i = 0; i < n; ++i) appendUtf8(out, decomposed[static_cast<size_t>(i)]);
  text = std::move(out);
}

}  // namespace

// Expects lower-case input, since notRelaxed deletes A-Z. Marks must go first: "é" becomes "e" and
// is kept, where notRelaxed would otherwise delete the whole letter.
std::string ReferenceRelax(std::string_view input, const StepTrace* trace) {
  const Patterns& re = patterns();
  std::string text(input);
  auto done = [&](int step) {
    if (trace != nullptr) (*trace)(step, text);
  };
  stripMarks(text);  // steps 1 to 3
  done(3);
  replaceAll(text, re.notRelaxed, "");
  done(4);
  replaceAll(text, re.emptyLines, "");
  done(5);
  // A single pass over pairs, so four spaces become two, not one.
  replaceAll(text, re.doubleSpace, " ");
  done(6);
  return text;
}

std::string ReferenceLicenseText(std::string_view input, int level, const StepTrace* trace) {
  const Patterns& re = patterns();
  level = std::clamp(level, 0, 2);
  std::string text(input);
  auto done = [&](int step) {
    if (trace != nullptr) (*trace)(step, text);
  };
  replaceAll(text, re.crLf, "\n");
  done(1);
  lowerCase(text);
  done(2);
  replaceAll(text, re.whitespaceRun, " ");
  done(3);
  // Must come before licenseHeading, which wants the two line feeds side by side: "license \n \n"
  // only matches once both spaces are gone.
  replaceAll(text, re.trailingSpace, "");
  done(4);
  // The placeholder fills the blank line after the heading so that emptyLines finds text there.
  // Step 19 deletes it after the last emptyLines pass, which leaves the line blank in the result.
  replaceAll(text, re.licenseHeading, "\\1\n" + std::string(kPlaceholder) + "\n");
  done(5);
  replaceAll(text, re.emptyLines, "");
  done(6);
  replaceAll(text, re.dashRun, "-");
  done(7);
  replaceAll(text, re.quoteRun, "\"");
  done(8);
  replaceAll(text, re.listMarker, "");
  done(9);
  applySpellings(text);
  done(10);
  replaceAll(text, re.copyright, "©");
  done(11);
  replaceAll(text, re.trademark, "™");
  done(12);
  replaceAll(text, re.spacedHttps, "https://");
  done(13);
  replaceAll(text, re.bracketedUrl, "\\1");
  done(14);
  collapseRuns(text);
  done(15);
  if (level >= 1) {
    // Full stops go first, so a line "license." is already "license" when boilerplateLine looks
    // for it. Numbers are affected too: "2.0" becomes "20".
    replaceAll(text, re.fullStop, "");
    replaceAll(text, re.boilerplateLine, "\\1");
    done(16);
  }
  if (level == 2) {
    // Called without a trace, so its inner steps, which have their own numbering, are not
    // reported. Returning here skips steps 18 and 19; the relaxed form has its own emptyLines
    // pass.
    text = ReferenceRelax(text);
    done(17);
    return text;
  }
  replaceAll(text, re.emptyLines, "");
  done(18);
  replaceAll(text, re.placeholder, "");
  done(19);
  return text;
}

}  // namespace licensedb::internal::normalize::testing
