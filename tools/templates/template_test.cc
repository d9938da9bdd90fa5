/*
 * Feeds small XML documents to ReadLicenseTemplate and compares the result mostly as the one
 * string that DescribeTemplate makes of it, so a wrong word, span boundary or cut all show up as a
 * text difference. Two helpers wrap a fragment in a minimal license and turn the outcome into that
 * string. The table test takes one markup situation per row, the fixture test runs many of them
 * together, and the remaining tests look at fields, error texts and character counts that the
 * string does not show.
 */
#include "tools/templates/template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tools/templates/testing/template_fixture.h"

namespace verdaxis::tools::templates {
namespace {

// Both arguments are pasted in unescaped, so a fragment has to be well-formed XML itself and write
// a literal < as &lt;. What `outside` holds lands in the <license> element ahead of <text>.
std::string licenseXml(std::string_view text, std::string_view outside = "") {
  return "<?xml version=\"1.0\"?><list xmlns=\"http://www.spdx.org/license\">"
         "<license licenseId=\"X\">" +
         std::string(outside) + "<text>" + std::string(text) + "</text></license></list>";
}

// A failed read comes back as "error: ..." instead of being dereferenced, so the comparison in the
// caller fails with the parser's message in its output.
std::string described(std::string_view text) {
  auto t = ReadLicenseTemplate(licenseXml(text));
  if (!t) return "error: " + t.error().Text();
  return DescribeTemplate(t->text);
}

// `text` is the content of <text>, not a whole document; `want` is in the notation of
// DescribeTemplate.
struct RenderCase {
  const char* name;
  const char* text;
  const char* want;
};

TEST(Template, RendersAndPlacesMarkupOnNormalizedWords) {
  const RenderCase cases[] = {
      {"optional inside a word", "<p>Anyone may bend and<optional>/or</optional> paint it.</p>",
       "anyone may bend and[optional|/or|] paint it"},
      {"alt inside a title",
       "<titleText><p>The <alt match=\"A|B\">Acme</alt> License</p></titleText><p>Body.</p>",
       "[title the [alt acme ] license ] body"},
      {"bullet numbering the normalization removes, and one it keeps",
       "<list><item><bullet>1.</bullet> first point;</item>"
       "<item><bullet>(iv)</bullet> second point.</item></list>",
       "[bullet] first point; [bullet (iv) ] second point"},
      {"copyright line deleted by the normalization",
       "<copyrightText><p>Copyright (c) &lt;year&gt; &lt;owner&gt;</p></copyrightText>"
       "<p>Body.</p>",
       "[copyright] body"},
      {"span starting on a deleted line starts after it",
       "<p>Copyright 1999 Widget Works <optional>and friends.<br/>Extra words kept</optional> "
       "here.</p>",
       "[optional extra words kept ] here"},
      {"span ending on a deleted line ends before it",
       "<p><optional>Kept words<br/>Copyright 1999 Widget</optional> Works<br/>and more.</p>",
       "[optional kept words ] and more"},
      {"a line the normalization deletes once its list marker is gone, though a marker kept it",
       "<p>Intro.</p><list><item><bullet>(A)</bullet> Copyright 2001 Widget Works.</item></list>"
       "<p>End <alt match=\"x\">here</alt>.</p>",
       "intro [bullet] end [alt here ]"},
      {"empty alt glued to a word", "<p>Widget Works, Inc.<alt match=\",|\"/> More text.</p>",
       "widget works, inc[alt||] more text"},
      {"empty alt between words", "<p>the <alt match=\"Lesser|()\"></alt> License</p>",
       "the [alt] license"},
      {"a marker at a line start leaves the list marker to the normalization",
       "<p><alt match=\".+\">- dash item</alt></p>", "[alt dash item ]"},
      {"entities decoded, whitespace collapsed, paragraphs and breaks as lines",
       "<p>Use   &lt;this&gt;\n      widget &amp; more.</p><p>Next<br/>line</p>",
       "use <this> widget & more next line"},
      {"nested optional parts", "<p>a <optional>b <optional>c</optional> d</optional> e</p>",
       "a [optional b [optional c ] d ] e"},
      {"unknown element rendered as its content", "<p>plain <b>bold</b> text</p>",
       "plain bold text"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the trace names
  // the row that failed.
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(described(c.text), c.want);
  }
}

TEST(Template, ReadsTheFixture) {
  auto t = ReadLicenseTemplate(testing::kAcmeXml);
  ASSERT_TRUE(t.has_value()) << t.error().Text();
  EXPECT_EQ(t->id, "Acme-1.0");
  EXPECT_FALSE(t->deprecated);
  // "1." is normalized away and leaves an empty bullet, while "(iv)" stays as a covered word. Full
  // stops at word ends go, but commas, semicolons and colons stay.
  EXPECT_EQ(DescribeTemplate(t->text),
            "[title the acme [alt widget ] license ] [copyright portions by <owner>, all rights "
            "kept ] anyone may copy, bend and[optional|/or|] paint this widget, provided that: "
            "[bullet] the marks stay legible; [bullet (iv) ] the colours stay bright the widget "
            "comes as it is and [alt the author ] owes nothing [optional a closing remark that "
            "copies may leave out ] how to apply these terms: put this notice in each file: "
            "[header this widget is shared under the acme widget license ] this widget is shared "
            "under the acme widget license; any revision 1 or later");
  ASSERT_TRUE(t->header.has_value());
  // The header's copyright line goes with the normalization, its alt with it.
  EXPECT_EQ(DescribeTemplate(*t->header),
            "[alt] this widget is shared under the [alt acme ] widget license; revision 1");
  // Looked up by its name attribute, so the check does not depend on the span's position;
  // DescribeTemplate prints neither name nor match.
  const auto author = std::find_if(t->text.spans.begin(), t->text.spans.end(),
                                   [](const TemplateSpan& s) { return s.name == "author"; });
  ASSERT_NE(author, t->text.spans.end());
  EXPECT_EQ(author->kind, SpanKind::kAlt);
  EXPECT_EQ(author->match, ".+");
}

TEST(Template, AttributesAndErrors) {
  // The deprecatedVersion attribute alone sets the flag. This document also declares no namespace,
  // so reading must not depend on one.
  auto deprecated = ReadLicenseTemplate(
      "<list><license licenseId=\"Old\" deprecatedVersion=\"2.0\">"
      "<text><p>x</p></text></license></list>");
  ASSERT_TRUE(deprecated.has_value());
  EXPECT_TRUE(deprecated->deprecated);
  auto exception = ReadLicenseTemplate(testing::kAcmeExceptionXml);
  ASSERT_TRUE(exception.has_value());
  EXPECT_EQ(exception->id, "Acme-exception");
  // The header outside <text> adds no span here, and the assertion guards the indexing below.
  ASSERT_EQ(exception->text.spans.size(), 1u);
  EXPECT_EQ(exception->text.spans[0].match, ".+");
  EXPECT_EQ(exception->text.spans[0].name, "holder");

  // Only the prefix is compared, leaving the parser's reason and offset free to change.
  EXPECT_EQ(ReadLicenseTemplate("<list><license>").error().Text().substr(0, 6), "parse:");
  EXPECT_EQ(ReadLicenseTemplate("<list/>").error().Text(), "no <license> or <exception> element");
  EXPECT_EQ(ReadLicenseTemplate("<list><license/></list>").error().Text(), "no <text>");
}

// The alt ends inside "twothree", so it covers words [3, 5) with endCut 3. Whole is 3 + 1 + 8 = 12
// and inside 3 + 1 + 3 = 7, the separator counting in both.
TEST(Template, PartialSpansCountTheRestOfTheirWords) {
  auto t = ReadLicenseTemplate(licenseXml(
      "<p>bend and<optional>/or</optional> paint <alt match=\"x\">one two</alt>three.</p>"));
  ASSERT_TRUE(t.has_value());
  ASSERT_EQ(t->text.spans.size(), 2u);
  EXPECT_TRUE(IsPartial(t->text, t->text.spans[0]));
  EXPECT_EQ(CharsOf(t->text, t->text.spans[0]).whole, 6);   // "and/or"
  EXPECT_EQ(CharsOf(t->text, t->text.spans[0]).inside, 3);  // "/or"
  EXPECT_TRUE(IsPartial(t->text, t->text.spans[1]));
  EXPECT_EQ(CharsOf(t->text, t->text.spans[1]).whole, 12);  // "one twothree"
  EXPECT_EQ(CharsOf(t->text, t->text.spans[1]).inside, 7);  // "one two"
}

}  // namespace
}  // namespace verdaxis::tools::templates
