/*
 * Exercises the alignment of template markup with license texts from XML input to finished spans.
 * Small XML snippets are read by ReadLicenseTemplate, the texts pass through LicenseText at level
 * 1, and the spans that come back are turned into readable strings by rows, so an expectation
 * names the covered words rather than byte offsets. The same normalized string must go both to the
 * placement call and to rows, because the offsets have no meaning in another text. Two smaller
 * tests pin the sort order and the word splitting directly.
 */
#include "tools/templates/placement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "licensedb/internal/normalize/normalize.h"
#include "tools/templates/testing/template_fixture.h"

namespace verdaxis::tools::templates {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Level 1 is also what the template reader applies to its own rendering, so template words and
// text words compare equal only when both take this path.
std::string normalized(std::string_view raw) {
  return licensedb::internal::normalize::LicenseText(raw, 1);
}

// Wraps the markup in the smallest document that ReadLicenseTemplate accepts. A parse failure is
// recorded with EXPECT, since ASSERT needs a function returning void, and an empty Template lets
// the caller run on.
Template templateOf(std::string_view text, std::string_view outside = "") {
  auto t = ReadLicenseTemplate("<list><license licenseId=\"X\">" + std::string(outside) + "<text>" +
                               std::string(text) + "</text></license></list>");
  EXPECT_TRUE(t.has_value()) << t.error().Text();
  return t ? std::move(t->text) : Template{};
}

// The header has to be a direct child of the license element, where the reader looks for a header
// outside the text. The dummy text is needed too: without a text element the read fails before it
// reaches the header.
Template headerOf(std::string_view header) {
  auto t = ReadLicenseTemplate(
      "<list><license licenseId=\"X\"><standardLicenseHeader>" + std::string(header) +
      "</standardLicenseHeader><text><p>x</p></text></license>" + "</list>");
  EXPECT_TRUE(t.has_value() && t->header.has_value());
  return t && t->header ? std::move(*t->header) : Template{};
}

// Each span as "kind 'covered text'", with " MIN MAX" for bounded ones; checks that it lies on
// word boundaries of the text.
std::vector<std::string> rows(std::string_view text, const std::vector<PlacedSpan>& spans) {
  std::vector<std::string> out;
  for (const PlacedSpan& s : spans) {
    // Empty ranges are rejected here, so a span that covers no word of the text has to be left out
    // rather than written with start equal to end.
    EXPECT_LT(s.start, s.end);
    EXPECT_LE(s.end, static_cast<int64_t>(text.size()));
    const auto start = static_cast<size_t>(s.start), end = static_cast<size_t>(s.end);
    EXPECT_TRUE(start == 0 || text[start - 1] == ' ' || text[start - 1] == '\n') << s.start;
    EXPECT_TRUE(end == text.size() || text[end] == ' ' || text[end] == '\n') << s.end;
    std::string row = s.kind + " '" + std::string(text.substr(start, end - start)) + "'";
    // A maximum of -1 means there is no upper bound, so "1 -1" reads as one character or more.
    if (s.bounded) row += " " + std::to_string(s.min) + " " + std::to_string(s.max);
    out.push_back(row);
  }
  return out;
}

TEST(Placement, PlacesEveryKindOfMarkupOnAText) {
  auto t = ReadLicenseTemplate(testing::kAcmeXml);
  ASSERT_TRUE(t.has_value());
  const std::string text = normalized(testing::kAcmeText);
  const Placement p = PlaceTemplate(t->text, text);
  EXPECT_THAT(rows(text, p.spans),
              ElementsAre("title 'the acme widget license'", "alt 'widget' 6 6",
                          "copyright 'portions by widget works ltd, all rights kept'",
                          "alt 'and/or' 3 6", "bullet '(iv)'", "alt 'acme' 1 -1",
                          "header 'this widget is shared under the acme widget license'"));
  EXPECT_EQ(p.matchedRequired, p.requiredWords);
  EXPECT_EQ(p.requiredWords, 60);
  // An optional part whose words the text lacks is reported here and yields no span, and its words
  // do not count as required, so the totals above still agree.
  EXPECT_THAT(p.unplaced, ElementsAre("optional at word 40 (\"a ...\", 8 words)"));

  ASSERT_TRUE(t->header.has_value());
  // The base of 100 only settles ties between equal ranges; it does not affect which words are
  // chosen.
  const HeaderPlacement h = PlaceHeader(*t->header, text, 100);
  EXPECT_TRUE(h.expressed) << h.reason;
  EXPECT_EQ(h.skipped, 1);  // "any"
  // The first part ends in "license;" while the header span above ends in a bare "license" on a
  // word boundary, so the two cover different places in the text. The skipped word lies between
  // the parts, which is why there are two of them.
  EXPECT_THAT(rows(text, h.spans),
              ElementsAre("headerpart 'this widget is shared under the acme widget license;'",
                          "headeralt 'acme' 4 4", "headerpart 'revision 1'"));
}

// Both the template and the text are raw here and get normalized by the test. The wanted rows are
// in sorted order, and an empty list means that no span may be placed.
struct PlaceCase {
  const char* name;
  const char* xmlText;
  const char* text;
  std::vector<std::string> want;
};

TEST(Placement, AlignsSpansWithTextsThatDiffer) {
  // Bounds count characters of whole words. In "and/or" the optional "/or" is 3 of 6 characters,
  // so the alt accepts 3 without it and 6 with it. The expression for "1.0" has 3 characters, but
  // normalization leaves "10" in the text, so the minimum drops to 2 while the maximum stays 3.
  const PlaceCase cases[] = {
      {"optional suffix missing from the text: the word is still an alt of 3 to 6 characters",
       "<p>bend and<optional>/or</optional> paint.</p>",
       "bend and paint.",
       {"alt 'and' 3 6"}},
      {"alt replaced by longer text",
       "<p>AND <alt match=\".+\">THE AUTHOR</alt> OWES IT.</p>",
       "AND ACME AND ITS FRIENDS OWES IT.",
       {"alt 'acme and its friends' 1 -1"}},
      {"alt whose original is partly in the text",
       "<p>AND <alt match=\".+\">THE AUTHOR</alt> OWES IT.</p>",
       "AND THE ACME OWES IT.",
       {"alt 'the acme' 1 -1"}},
      {"empty alt takes the word inserted where it stands",
       "<p>the <alt match=\"Lesser|()\"></alt> License terms</p>",
       "the Lesser License terms",
       {"alt 'lesser' 0 6"}},
      {"empty bullet does not take text the template lacks",
       "<list><item><bullet>1.</bullet> first point.</item></list>",
       "Some intro words\n1. first point.",
       {}},
      {"optional paragraph that the text has",
       "<p>Body text.</p><optional><p>Closing remark.</p></optional>",
       "Body text.\n\nClosing remark.\n",
       {"optional 'closing remark'"}},
      {"substitutions across a span edge pair word by word, by their likeness",
       "<p>keep <alt match=\"alpha|beta\">alpha</alt> omega psi end</p>",
       "keep alphx zzz yyy omegx psix end",
       {"alt 'alphx' 4 5"}},
      {"bounds hold the text's own words, which lost their full stops",
       "<p>version <alt match=\"1\\.[01]\">1.0</alt> here</p>",
       "version 1.0 here",
       {"alt '10' 2 3"}},
      {"span whose words the text lacks is left out",
       "<p>one <alt match=\"x\">two</alt> three</p>",
       "one three",
       {}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = normalized(c.text);
    EXPECT_THAT(rows(text, PlaceTemplate(templateOf(c.xmlText), text).spans),
                ElementsAreArray(c.want));
  }
}

TEST(Placement, HeaderOutsideTheText) {
  // Seventeen words, one more than the 16 that a region may skip. The spaces at both ends keep the
  // filler from fusing with the header's words.
  const std::string filler(" x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 x15 x16 x17 ");
  struct HeaderCase {
    const char* name;
    std::string header;
    std::string text;
    std::vector<std::string> want;  // empty: not expressed
    // Compared in full, so it must be empty for a header that is expressed.
    const char* reason;
  };
  // In the appendix case the body holds an unbroken match, yet the broken one after the
  // how-to-apply line must win. In the limit case "some words here" is 4+1+5+1+4 = 15 characters,
  // while the longest branch of "x|yz" has 2. Where an alt is filled, the headerpart runs across
  // it and the headeralt marks the replaceable range inside.
  const HeaderCase cases[] = {
      {"in the appendix rather than the body",
       "alpha beta gamma",
       "alpha beta gamma\nhow to apply these terms\nalpha beta see gamma\n",
       {"headerpart 'alpha beta'", "headerpart 'gamma'"},
       ""},
      {"with the text's own words left out of its parts",
       "alpha beta gamma delta",
       "alpha beta see also gamma delta",
       {"headerpart 'alpha beta'", "headerpart 'gamma delta'"},
       ""},
      {"its notice's copyright signs are not required",
       "Copyright (C) <alt match=\".+\">yyyy holder</alt> alpha beta gamma",
       "Copyright (c) 2020 Widget Works\nalpha beta gamma\n",
       {"headerpart 'alpha beta gamma'"},
       ""},
      {"an alt takes the text's words in place of its own",
       "write to <alt match=\".+\">the author</alt> at once",
       "write to widget works ltd at once",
       {"headerpart 'write to widget works ltd at once'", "headeralt 'widget works ltd' 1 -1"},
       ""},
      {"an alt at its end takes the text's words that equal its own",
       "alpha beta <alt match=\".+\">gamma delta</alt>",
       "alpha beta gamma delta omega",
       {"headerpart 'alpha beta gamma delta'", "headeralt 'gamma delta' 1 -1"},
       ""},
      {"an alt takes no more than its expression allows",
       "alpha <alt match=\"x|yz\">x</alt> beta",
       "alpha some words here beta",
       {},
       "alt at word 1 (\"x\", 1 words) would take 15 characters of the text, more than its 2"},
      {"a required word missing",
       "alpha beta gamma",
       "alpha gamma",
       {},
       "1 of its 3 required words are not in the text in order: \"beta\""},
      {"too spread out",
       "alpha beta",
       "alpha" + filler + "beta",
       {},
       "17 other words inside its region, more than 16 (a word in an alt counts a quarter)"},
      {"only replaceable words",
       "<alt match=\".+\">anything</alt>",
       "anything",
       {},
       "the header has no words outside its alts and optional parts"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = normalized(c.text);
    const HeaderPlacement h = PlaceHeader(headerOf(c.header), text, 0);
    EXPECT_EQ(h.expressed, !c.want.empty());
    EXPECT_EQ(h.reason, c.reason);
    EXPECT_THAT(rows(text, h.spans), ElementsAreArray(c.want));
  }
}

TEST(Placement, SortsOuterSpansFirst) {
  // The fields after the kind are start, end, bounded, min, max and order. The optional span has
  // the lowest order but must still follow both 0 to 9 spans, because length is compared before
  // order; order only decides between title and alt, whose ranges are equal.
  std::vector<PlacedSpan> spans{
      {"alt", 4, 9, true, 1, 2, 3},
      {"title", 0, 9, false, 0, 0, 1},
      {"alt", 0, 9, true, 1, 2, 2},
      {"optional", 0, 3, false, 0, 0, 0},
  };
  SortSpans(spans);
  EXPECT_EQ(spans[0].kind, "title");
  EXPECT_EQ(spans[1].kind, "alt");
  EXPECT_EQ(spans[1].start, 0);
  EXPECT_EQ(spans[2].kind, "optional");
  EXPECT_EQ(spans[3].start, 4);
}

TEST(Placement, SplitWordsKeepsEmptyPieces) {
  // The double space gives an empty piece at offset 2, and the final line feed gives one at 7, the
  // size of the text. The words are views, so the text must outlive them; a literal does.
  const TextWords w = SplitWords("a  b\nc\n");
  EXPECT_THAT(w.words, ElementsAre("a", "", "b", "c", ""));
  EXPECT_THAT(w.starts, ElementsAre(0, 2, 3, 5, 7));
}

}  // namespace
}  // namespace verdaxis::tools::templates
