#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "licensedb/internal/processors/markdown_internal.h"
#include "licensedb/internal/processors/markup.h"
#include "licensedb/internal/processors/testing/markdown_reference.h"
#include "licensedb/internal/processors/testing/markdown_samples.h"

namespace licensedb::internal::processors {
namespace markdown {

// Departures as a failed expectation shows them.
void PrintTo(const Departures& d, std::ostream* os) {
  *os << "{nesting " << d.nesting << ", delimiters " << d.delimiters << ", references "
      << d.references << ", openerBound " << d.openerBound << ", codeSpans " << d.codeSpans
      << ", titles " << d.titles << ", pipesAboveTable " << d.pipesAboveTable << "}";
}

}  // namespace markdown

namespace {

struct Case {
  // Becomes the last part of the test's name through caseName(), so it may hold only letters,
  // digits and underscores and must be unique within its instantiation.
  const char* name;
  std::string markdown;
  // The exact output: blank lines and the final newline count.
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup and shows the short name in place of the
// struct's contents.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string caseName(const ::testing::TestParamInfo<Case>& c) { return c.param.name; }

std::string Reference(std::string_view md) {
  return testing::referenceMarkdownText(md, false, nullptr);
}

// Equality of two texts that, when they differ, tells where, with a little context, rather than
// printing both whole.
::testing::AssertionResult sameText(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << "texts differ at byte " << at << " (sizes " << actual.size() << " and "
         << expected.size()
         << "):\n  actual:   " << ::testing::PrintToString(actual.substr(from, 80))
         << "\n  expected: " << ::testing::PrintToString(expected.substr(from, 80));
}

class MarkdownTest : public ::testing::TestWithParam<Case> {};

// Each case pins the text, and the former cmark-gfm rendering must agree with it.
TEST_P(MarkdownTest, Text) {
  const std::string& md = GetParam().markdown;
  EXPECT_EQ(Markdown(md), GetParam().text);
  EXPECT_TRUE(sameText(Markdown(md), Reference(md))) << ::testing::PrintToString(md);
}

INSTANTIATE_TEST_SUITE_P(
    Basics, MarkdownTest,
    ::testing::Values(
        Case{"empty", "", ""},
        Case{"subheading_and_paragraph", "## Usage\n\nRun it.\n", "Usage.\nRun it.\n"},
        Case{"heading_level_one", "# Title\n", "Title\n"},
        Case{"heading_needs_space", "#Title\n", "#Title\n"},
        Case{"bare_url_written_once", "See https://example.com/x for more.\n",
             "See https://example.com/x for more.\n"},
        Case{"link_with_text", "[docs](https://d.org)\n", "https://d.org docs\n"},
        Case{"bare_url_keeps_its_characters", "https://x.org/a--b/\"q\"/1/2...\n",
             "https://x.org/a--b/\"q\"/1/2\u2026\n"},
        Case{"bare_url_trailing_punctuation", "(see https://x.org/a_(b)), https://y.org.\n",
             "(see https://x.org/a_(b)), https://y.org.\n"},
        Case{"www_address", "Visit www.example.com/docs.\n",
             "Visit http://www.example.com/docs www.example.com/docs.\n"},
        Case{"www_needs_valid_domain", "www.a_b.c_d and xwww.a.b\n", "www.a_b.c_d and xwww.a.b\n"},
        Case{"email_address", "Mail jane.doe+x@example.co.uk.\n",
             "Mail mailto:jane.doe+x@example.co.uk jane.doe+x@example.co.uk.\n"},
        Case{"no_email_without_dot", "user@localhost\n", "user@localhost\n"},
        Case{"no_autolink_inside_link", "[www.a.com and b@c.de](https://u.org)\n",
             "https://u.org www.a.com and b@c.de\n"},
        Case{"url_entity_at_end", "https://x.org/?a&amp;\n", "https://x.org/?a&\n"},
        Case{"emphasis_and_strike", "*a* **b** ~~c~~\n", "a b c\n"},
        Case{"hard_break", "a\\\nb\n", "a\n\nb\n"}, Case{"rule", "a\n\n---\n\nb\n", "a\n---\nb\n"},
        Case{"table", "| a | b |\n|---|---|\n| 1 | 2 |\n", "\n\n\na\nb\n\n\n\n\n1\n2\n\n\n\n"},
        Case{"inline_html_kept_as_html", "a <b>bold</b> <!-- c -->\n", "a bold  c \n"},
        Case{"fenced_code", "```\nx -- \"y\" (c)\n```\n", "x -- \"y\" (c)\n\n"},
        Case{"code_span", "`(c) 1/2 -- a*b*c` and (c)\n", "(c) 1/2 -- a*b*c and \u00A9\n"}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Intraword, MarkdownTest,
    ::testing::Values(Case{"asterisks_stay", "a*b*c and 2*3*4\n", "a*b*c and 2*3*4\n"},
                      Case{"double_asterisks_stay", "foo**bar**baz\n", "foo**bar**baz\n"},
                      Case{"closer_inside_word", "*foo*bar\n", "*foo*bar\n"},
                      Case{"underscores_stay", "snake_case_name\n", "snake_case_name\n"},
                      Case{"emphasis_at_word_edges", "x *y* z\n", "x y z\n"},
                      Case{"asterisk_in_code_and_url", "`a*b` [t](http://h/a*b) <http://h/c*d>\n",
                           "a*b http://h/a*b t http://h/c*d\n"}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Extras, MarkdownTest,
    ::testing::Values(
        Case{"copyright", "(c) 2020 Jane\n", "\u00A9 2020 Jane\n"},
        Case{"symbols_any_case", "(C) (r) (R) (tm) (TM) (Tm)\n",
             "\u00A9 \u00AE \u00AE \u2122 \u2122 \u2122\n"},
        Case{"fraction", "1/4 cup, 22/7\n", "1\u20444 cup, 22\u20447\n"},
        Case{"no_fraction_in_dates_or_paths", "12/25/2020 v1/2 a/1/2\n", "12/25/2020 v1/2 a/1/2\n"},
        Case{"dashes", "a -- b --- c - d ----\n", "a \u2013 b \u2014 c - d \u2013\u2013\n"},
        Case{"ellipses", "wait... and . . . so\n", "wait\u2026 and \u2026 so\n"},
        Case{"quotes", "\"Software\" 'x' it's\n", "\u201CSoftware\u201D \u2018x\u2019 it\u2019s\n"},
        Case{"quotes_around_emphasis", "\"*AS IS*\"\n", "\u201CAS IS\u201D\n"},
        Case{"heading_identifier", "# Title {#top}\n\n## Usage {#use}\n", "Title\nUsage.\n"},
        Case{"heading_braces_not_identifier", "## Set {a b}\n", "Set {a b}\n"},
        Case{"definition_list", "Term\n: Definition one\n: Definition two\n",
             "\n\nTerm\n\n\nDefinition one\n\n\nDefinition two\n\n\n"},
        Case{"definition_continued", "Term\n: line one\nline two\n",
             "\n\nTerm\n\n\nline one\nline two\n\n\n"},
        Case{"definition_loose", "Term\n\n: Definition\n\n: Another\n",
             "\n\nTerm\n\n\nDefinition\n\n\nAnother\n\n\n"},
        Case{"colon_mid_line_is_no_definition", "Note: this\n", "Note: this\n"}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Malformed, MarkdownTest,
    ::testing::Values(
        Case{"unclosed_emphasis", "*a **b [c\n", "*a **b [c\n"},
        Case{"unclosed_processing_instructions", "a <? b <? c\n", "a <? b <? c\n"},
        Case{"closed_processing_instruction", "a <?php x ?> b\n", "a ?php x ? b\n"},
        Case{"unclosed_declaration", "a <!X y\n\nz >\n", "a <!X y\nz >\n"},
        Case{"unclosed_cdata", "a <![CDATA[ b\n", "a <![CDATA[ b\n"},
        Case{"unclosed_fence", "```\ncode", "code\n\n"},
        Case{"unclosed_instruction_at_line_start", "<?php echo 1;\n\nmore\n",
             "<?php echo 1;\nmore\n"},
        Case{"unclosed_doctype_at_line_start", "<!DOCTYPE html\n\nx\n", "<!DOCTYPE html\nx\n"},
        Case{"instruction_inside_an_earlier_one", "x <? y\n<?php z ?>\n", "x ? y\n<?php z ?\n"},
        Case{"closed_doctype_at_line_start", "<!DOCTYPE html>\n<p>x\n", "html\nx\n"}),
    caseName);

// Where GitHub's renderer reads Markdown its own way, the text follows it.
INSTANTIATE_TEST_SUITE_P(
    GitHubReading, MarkdownTest,
    ::testing::Values(
        Case{"tilde_after_star_is_looked_past", "*~ b* and *~b~*\n", "*~ b* and ~b~\n"},
        Case{"table_rows_are_valid_utf8", "a\xFF|b\n-|-\n", "a\xFF|b\n-|-\n"},
        Case{"lone_pipe_ends_a_table", "a|b\n-|-\n|\nc\n", "\n\n\na\nb\n\n\n\n|\nc\n"},
        Case{"escaped_pipe_after_a_backslash_stays_in_its_cell",
             "| a | b \\\\| c |\n|---|---|\n| 1 | 2 |\n", "\n\n\na\nb | c\n\n\n\n\n1\n2\n\n\n\n"},
        Case{"table_keeps_definitions_above_as_text", "x\n[r]: /u\n| a |\n|---|\n\n[r]\n",
             "x\n[r]: /u\n\n\n\na\n\n\n\n[r]\n"},
        Case{"blank_label_defines_nothing", "[ ]: x\n\n[ ]\n", "[ ]: x\n[ ]\n"},
        Case{"fence_info_is_valid_utf8", "~~~\xFF\nx\n~~~\n", "~~~\xFF\nx\n\n"},
        Case{"rule_keeps_a_list_tight", "* ___\n\n  b\n* c\n", "\n\n---\nb\nc\n\n"},
        Case{"destination_with_an_open_parenthesis", "[a](b(c )\n", "b(c a\n"},
        Case{"lazy_line_keeps_its_indentation", "> a\n   `b\n   c`\n", "\na\nb    c\n\n"}),
    caseName);

// After a code span has been closed, cmark-gfm no longer finds a closer for a later run of the
// same length once an earlier opener has looked for one to the end; CommonMark has both spans.
TEST(MarkdownTest, CodeSpansAfterAnUnclosedRun) {
  EXPECT_EQ(Markdown("` ```a (c)``` ```b (c)```\n"), "` a (c) b (c)\n");
}

TEST(MarkdownTest, LicenseFile) {
  // The raw string ends at the first closing parenthesis directly followed by a double quote, so
  // the sample text must not contain that pair.
  const std::string source = R"(# The MIT License (MIT)

Copyright (c) 2015-2020 **Example Corp.** and [contributors](https://github.com/example/project/graphs/contributors)

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction.

## Disclaimer

THE SOFTWARE IS PROVIDED *"AS IS"*, WITHOUT WARRANTY OF ANY KIND.

See <https://opensource.org/licenses/MIT>.
)";
  // The quotes around AS IS lie inside the emphasis, and they must still curl the right way once
  // the stars are gone.
  const std::string text =
      "The MIT License (MIT)\n"
      "Copyright \u00A9 2015-2020 Example Corp. and "
      "https://github.com/example/project/graphs/contributors contributors\n"
      "Permission is hereby granted, free of charge, to any person obtaining a copy\n"
      "of this software and associated documentation files (the \u201CSoftware\u201D), to deal\n"
      "in the Software without restriction.\n"
      "Disclaimer.\n"
      "THE SOFTWARE IS PROVIDED \u201CAS IS\u201D, WITHOUT WARRANTY OF ANY KIND.\n"
      "See https://opensource.org/licenses/MIT.\n";
  EXPECT_EQ(Markdown(source), text);
}

// The cmark-gfm rendering used the noncharacters U+FDD0 and U+FDD1 as stand-ins of its own and
// replaced the input's; they are ordinary characters now.
TEST(MarkdownTest, NoncharactersStayAsTheyAre) {
  // The second U+FDD0 stands between stars, so the noncharacter must also work as the content of
  // an emphasis.
  EXPECT_EQ(Markdown("a\uFDD0b\uFDD1c *\uFDD0*\n"), "a\uFDD0b\uFDD1c \uFDD0\n");
}

// Large documents dense with markup are rendered in full, as the cmark-gfm rendering does.
TEST(MarkdownTest, LargeDenseDocumentsAreRendered) {
  // The piece is 16 bytes long, so 16384 copies make exactly 256 KiB. They hold 32768 emphasis
  // runs, half of the 65536 that EmphasisRunsBeyondTheLimitStayText relies on, so no star is left
  // over and the reference can be matched exactly.
  std::string dense;
  while (dense.size() < (256 << 10)) dense += "*a* [b] |c| a@b ";
  std::string text = Markdown(dense);
  // Each piece loses its two stars and gives 14 bytes, so 24 bytes cover one piece and the first
  // ten bytes of the next.
  EXPECT_EQ(text.substr(0, 24), "a [b] |c| a@b a [b] |c| ");
  EXPECT_TRUE(sameText(text, Reference(dense)));
}

// Documents stitched from Markdown fragments convert without memory errors (under the
// sanitizers) and keep a final paragraph of plain words that nothing before it can swallow.
TEST(MarkdownTest, FragmentSoupConverts) {
  // The list mixes openers without closers, block markers, line ends and, at its end, two
  // noncharacters and a byte that is not valid UTF-8.
  const std::vector<std::string> fragments = {"*",
                                              "**",
                                              "_",
                                              "[",
                                              "]",
                                              "(",
                                              ")",
                                              "![",
                                              "<",
                                              ">",
                                              "<?",
                                              "<![CDATA[",
                                              "<!X",
                                              "`",
                                              "```\n",
                                              "\n",
                                              "\n\n",
                                              "# ",
                                              "## ",
                                              "- ",
                                              "1. ",
                                              "> ",
                                              "|",
                                              "-|-\n",
                                              ": ",
                                              "{#id}",
                                              "\\",
                                              "&amp;",
                                              "(c)",
                                              "1/2",
                                              "--",
                                              "...",
                                              "'",
                                              "\"",
                                              "a",
                                              "word ",
                                              "http://x.y/z ",
                                              "www.a.b ",
                                              "a@b.c ",
                                              "~~",
                                              "\xEF\xB7\x90",
                                              "\xEF\xB7\x91",
                                              "\xFF"};
  // A fixed seed repeats the same 500 documents on each run. Picks are taken modulo the size of
  // the list, so adding or moving a fragment changes the documents.
  std::uint32_t state = 777;
  auto next = [&] {
    // Unsigned arithmetic wraps modulo 2^32, which this generator needs. The low bits of such a
    // sequence repeat after short periods, so the shift drops eight of them before the callers
    // take a remainder.
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (int doc = 0; doc < 500; ++doc) {
    std::string md;
    // 0 to 59 pieces; with none, the document is just the closing lines.
    std::size_t pieces = next() % 60;
    for (std::size_t k = 0; k < pieces; ++k) md += fragments[next() % fragments.size()];
    // Closing fences and comments first, so that the last paragraph is ordinary text.
    std::string text = Markdown(md + "\n\n```\n\n-->\n\nclosing words here\n");
    // Only the presence of the words is checked, because how the soup before them is read varies
    // from one document to the next.
    EXPECT_NE(text.find("closing words here"), std::string::npos) << md;
  }
}

// Text taken straight from the tree must equal the text of the rendered HTML read back by HTML(),
// and the cmark-gfm rendering must give it too. Returns whether the text came from the tree.
bool expectSameAsThroughHtml(const std::string& md) {
  bool direct = false;
  std::string text = markdownText(md, false, &direct);
  EXPECT_TRUE(sameText(text, markdownText(md, true, nullptr))) << ::testing::PrintToString(md);
  EXPECT_TRUE(sameText(text, Reference(md))) << ::testing::PrintToString(md);
  return direct;
}

TEST(MarkdownTreeTextTest, DocumentsMatchTheHtmlRoute) {
  // Between them the documents cover lists, quotes, tables, definitions, links, code, character
  // references and all three kinds of line end. "&amp;copy;" must be decoded once, to "&copy;" and
  // no further. "&#4294967361;" is 2^32 + 65, which arithmetic wrapping at 32 bits would mistake
  // for 65, the letter A.
  const char* documents[] = {
      "## Installation {#install}\n\nInstall with `pip install x` or *build* it -- see the "
      "[guide](https://packaging.python.org/) for details... It's \"simple\", 1/2 a minute.\n\n"
      "```sh\ngit clone https://github.com/e/e.git\ncd e && make <install>\n```\n\n### Options\n\n"
      "- `--verbose`: every step;\n- **`--prefix DIR`**: under DIR.\n\n| Platform | Status |\n"
      "|:---------|-------:|\n| Linux    | tested |\n| Mac |\n\n## License\n\nCopyright (c) 2014 "
      "A. Licensed under the \"License\"; see https://www.apache.org/licenses/LICENSE-2.0\n",
      "# The MIT License (MIT)\n\nCopyright (c) 2015 **Example Corp.** and "
      "[contributors](https://github.com/example/graphs)\n\nTHE SOFTWARE IS PROVIDED *\"AS "
      "IS\"*.\n",
      "> quote\n> > nested\n\n1. one\n2. two\n\n   para\n\n7) seven\n\n- a\n- b\n  - c\n\n***\n",
      "Term\n: Definition one\n: Definition two\n\nTerm\n\n: loose\n\nNote: not one\n",
      "a\\\nb  \nc\r\nd\re\n\n    indented\r\n    code\n\n~~gone~~ ~one~ ![alt *x*](i.png \"t\")\n",
      ("[](u) [u](u) [x](<a b>) [&amp;](&amp;) <https://a.b/c> <me@x.org> www.a.b/c?d=e&f "
       "https://x.org/?a&amp; x@y.zz\n"),
      "&copy; &amp;copy; &#169; &amp;#169; &nbsp;x\u00A0y &rbquo; &foo; &#4294967361;\n",
      "## Why?\n\n### Ends --\n\n#### [link](h)\n\n##### `code`\n\n###### ![i](j)\n\nSetext\n---\n",
      "| a | b |\n|---|---|\n\n| x |\n|---|\n| [l](m) |\n\n> | q |\n> |---|\n> | r |\n",
      "* [ ] task\n\n```\nunclosed",
  };
  // Expecting true makes a document fail when it leaves the tree route, even if its text is right.
  for (const char* md : documents) EXPECT_TRUE(expectSameAsThroughHtml(md)) << md;
}

// The HTML tokenizer normalises line ends before it decodes references, so a carriage return
// written as a reference in raw HTML stays one; in Markdown text the renderer writes it raw.
TEST(MarkdownTreeTextTest, CarriageReturnReferencesInRawHtmlStay) {
  const std::string md = "<p>&#13;a&#13 b\r\nc&#x0D;\r</p>\n\nx&#13;y\n";
  bool direct = false;
  const std::string text = markdownText(md, false, &direct);
  EXPECT_TRUE(direct);
  EXPECT_TRUE(sameText(text, "\ra\r b\nc\r\n\nx\ny\n"));
  EXPECT_TRUE(sameText(text, markdownText(md, true, nullptr)));
  EXPECT_TRUE(sameText(text, testing::referenceMarkdownText(md, true, nullptr)));
}

// The end marker that the text walk appends to raw HTML counts only as the last token: the
// source's own marker before a tag that the end of the block cuts off is a tag like any other,
// and the unclosed tag sends the document through HTML.
TEST(MarkdownTreeTextTest, RawHtmlEndsOnlyAtTheAppendedMarker) {
  for (const std::string md : {"<head><x-end-of-fragment><a e=\"\n\n<head>\n",
                               "<!X y><x-end-of-fragment><a title=\"x>in;</div>\n"
                               "<x-end-of-fragment><a title=\"x>\n"}) {
    EXPECT_FALSE(expectSameAsThroughHtml(md)) << ::testing::PrintToString(md);
  }
  // Where the source's marker is followed by complete tags, the text comes from the tree.
  EXPECT_TRUE(expectSameAsThroughHtml("<b><x-end-of-fragment></b> a\n"));
}

TEST(MarkdownTreeTextTest, EveryByteInALinkTargetMatchesTheHtmlRoute) {
  int fromTree = 0;
  // Starts at 1, leaving out the NUL byte, so there are 255 documents. Bytes from 128 up are not
  // valid UTF-8 on their own.
  for (int b = 1; b < 256; ++b) {
    std::string c(1, static_cast<char>(b));
    // Puts the byte in three places that are parsed differently: a target in angle brackets, a
    // plain target and a bare URL. The returned bool adds 0 or 1.
    fromTree +=
        expectSameAsThroughHtml("[t](<a" + c + "b>) [u](a" + c + "b) https://x.org/a" + c + "b\n");
  }
  // One for each document: no byte value may push a document off the tree route.
  EXPECT_EQ(fromTree, 255);
}

// 3000 documents of up to 40 fragments each, of which at least `minDirect` must take the direct
// route. The direct and HTML routes must agree exactly; the cmark-gfm rendering must agree after
// whitespace runs are collapsed, and exactly on at least `minExact` documents.
void treeTextSoups(const std::vector<std::string>& fragments, std::uint32_t seed, int minDirect,
                   int minExact) {
  std::uint32_t state = seed;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  int direct = 0;
  int exact = 0;
  for (int doc = 0; doc < 3000; ++doc) {
    std::string md;
    std::size_t pieces = next() % 40;
    for (std::size_t k = 0; k < pieces; ++k) md += fragments[next() % fragments.size()];
    bool fromTree = false;
    std::string text = markdownText(md, false, &fromTree);
    direct += fromTree;
    EXPECT_TRUE(sameText(text, markdownText(md, true, nullptr))) << ::testing::PrintToString(md);
    std::string reference = Reference(md);
    exact += text == reference;
    EXPECT_TRUE(sameText(testing::markdown_samples::collapseWhitespace(text),
                         testing::markdown_samples::collapseWhitespace(reference)))
        << ::testing::PrintToString(md);
  }
  EXPECT_GE(direct, minDirect);
  EXPECT_GE(exact, minExact);
}

// Soups of block and inline markup without raw HTML: nearly all take the tree route.
TEST(MarkdownTreeTextTest, FragmentSoupsMatchTheHtmlRoute) {
  const std::vector<std::string>& fragments = testing::markdown_samples::markupFragments();
  treeTextSoups(fragments, 4242, 2900, 2900);
}

// Raw HTML that ends where it began is read in place; the rest sends the document to HTML().
TEST(MarkdownTreeTextTest, SoupsWithRawHtmlMatchTheHtmlRoute) {
  const std::vector<std::string>& fragments = testing::markdown_samples::rawHtmlFragments();
  treeTextSoups(fragments, 99, 1000, 2900);
}

// The realistic documents of the benchmark, at a quarter of its size.
TEST(MarkdownReferenceTest, RealisticDocumentsMatch) {
  constexpr std::size_t kSize = 256 << 10;
  for (const std::string& md : {testing::markdown_samples::realisticReadme(kSize),
                                testing::markdown_samples::realisticReadmeWithHtml(kSize),
                                testing::markdown_samples::realisticLicense(kSize)}) {
    EXPECT_TRUE(sameText(Markdown(md), Reference(md))) << md.substr(0, 80);
  }
}

// The Markdown files of this repository.
TEST(MarkdownReferenceTest, RepositoryFilesMatch) {
  int read = 0;
  for (const char* path : {"README.md", "licensedb/testdata/markup/LICENSE.md"}) {
    // Binary mode keeps the line ends as they are in the file on every platform.
    std::ifstream in(std::string(VERDAXIS_SOURCE_DIR) + "/" + path, std::ios::binary);
    // A file that does not open is skipped so that the other is still compared; the count after
    // the loop then fails the test.
    if (!in) continue;
    std::stringstream md;
    md << in.rdbuf();
    ++read;
    EXPECT_TRUE(sameText(Markdown(md.str()), Reference(md.str()))) << path;
  }
  EXPECT_EQ(read, 2);
}

// Documents made of the blocks and inlines that READMEs and licenses are written with, in random
// order and number.
std::string randomRealisticDocument(std::uint32_t& state) {
  // Draws from 0 to n - 1, so n must not be zero. The state belongs to the caller and runs on from
  // one document to the next, so a failing document cannot be reproduced alone from the seed.
  auto next = [&](std::uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  // "[a reference][ref1]", "[ref2]" and "[collapsed][]" are links only in documents that also draw
  // the block of definitions below; elsewhere they test that unresolved references stay text.
  static const std::vector<std::string> kInlines = {
      "*emphasis*",
      "**strong words**",
      "_underscored_",
      "__strong too__",
      "`code span`",
      "``code with ` tick``",
      "[a link](https://example.org/path?q=1&r=2)",
      "[titled](https://example.org/t \"The title\")",
      "[a reference][ref1]",
      "[ref2]",
      "[collapsed][]",
      "![an image](https://img.shields.io/badge/x-y-blue.svg)",
      "[![badge](https://ci.example.org/b.svg)](https://ci.example.org/)",
      "<https://opensource.org/licenses/MIT>",
      "<jane@example.org>",
      "https://www.apache.org/licenses/LICENSE-2.0",
      "www.example.com/docs",
      "contact@example.co.uk",
      "\"quoted\"",
      "'single'",
      "it's",
      "(c) 2020",
      "(TM)",
      "1/2",
      "3/4 cup",
      "--",
      "---",
      "wait...",
      "~~struck~~",
      "snake_case_name",
      "2*3*4",
      "<b>bold</b>",
      "<br>",
      "<img src=\"logo.png\" alt=\"Logo\">",
      "&copy;",
      "&amp;",
      "&#169;",
      "\\*escaped\\*",
      "C++",
      "a & b",
      "x < y",
      "GPL-3.0-or-later",
  };
  static const std::vector<std::string> kWords = {
      "the",       "software", "is",   "provided",     "as",         "is",         "without",
      "warranty",  "license",  "MIT",  "Apache",       "you",        "may",        "not",
      "use",       "this",     "file", "except",       "in",         "compliance", "with",
      "Copyright", "holders",  "and",  "contributors", "Permission", "granted",    "free",
      "of",        "charge",   "to",   "any",
  };
  auto sentence = [&]() {
    std::string s;
    // 3 to 14 words or inlines.
    std::size_t n = 3 + next(12);
    for (std::size_t k = 0; k < n; ++k) {
      // About one gap in eight is a line end, which can cut a construct short: the rest of a "#"
      // heading becomes a paragraph, and a table row breaks in the middle. It can also put a "---"
      // on a line of its own.
      if (k > 0) s += next(8) == 0 ? "\n" : " ";
      s += next(4) == 0 ? kInlines[next(static_cast<std::uint32_t>(kInlines.size()))]
                        : kWords[next(static_cast<std::uint32_t>(kWords.size()))];
    }
    return s + (next(3) == 0 ? "." : "");
  };
  std::string md;
  std::size_t blocks = 1 + next(12);
  for (std::size_t b = 0; b < blocks; ++b) {
    // Fourteen kinds have a case of their own; 14 and 15 fall to the default, so plain paragraphs
    // come twice as often as any other kind.
    switch (next(16)) {
      case 0:
        md += "# " + sentence() + (next(2) ? " {#top}" : "") + "\n";
        break;
      case 1:
        md += std::string(2 + next(4), '#') + " " + sentence() + "\n";
        break;
      case 2:
        md += sentence() + "\n" + (next(2) ? "=====" : "-----") + "\n";
        break;
      case 3:
        for (std::size_t k = 0, n = 1 + next(4); k < n; ++k) {
          // The marker is drawn for each item, and a change from "-" to "*" starts a new list.
          md += (next(2) ? "- " : "* ") + sentence() + "\n";
          // Two spaces line up with the text of the item above, which makes this a nested list.
          if (next(3) == 0) md += "  - " + sentence() + "\n";
          // A blank line between items makes the list loose, so that its paragraphs are no longer
          // written as tight ones.
          if (next(4) == 0) md += "\n";
        }
        break;
      case 4:
        for (std::size_t k = 0, n = 1 + next(4); k < n; ++k) {
          md += std::to_string(k + 1) + ". " + sentence() + "\n";
        }
        break;
      case 5:
        md += "> " + sentence() + "\n> " + sentence() + "\n";
        if (next(2)) md += ">\n> > " + sentence() + "\n";
        break;
      case 6:
        md += "```" + std::string(next(2) ? "sh" : "") +
              "\ngit clone https://github.com/e/e.git\n" + sentence() + "\n```\n";
        break;
      case 7:
        md += "    indented code -- \"kept\"\n    " + sentence() + "\n";
        break;
      case 8:
        md += "| Name | Value |\n|:-----|------:|\n";
        for (std::size_t k = 0, n = 1 + next(3); k < n; ++k) {
          md += "| " + sentence() + " | " +
                kInlines[next(static_cast<std::uint32_t>(kInlines.size()))] + " |\n";
        }
        break;
      case 9:
        // An HTML block opened by "<p" lasts until a blank line. When the separator below is left
        // out, the Markdown that follows is read as raw HTML too.
        md +=
            "<p align=\"center\">\n  <a href=\"https://ci.example.org/\"><img "
            "src=\"https://ci.example.org/badge.svg\" alt=\"CI\"></a>\n</p>\n";
        break;
      case 10:
        // Definitions serve the whole document, including uses before them, but cannot interrupt a
        // paragraph: straight after one they are only more of its text.
        md +=
            "[ref1]: https://example.org/one \"One\"\n[ref2]: <https://example.org/two>\n"
            "[collapsed]: https://example.org/c\n";
        break;
      case 11:
        md += next(2) ? "---\n" : "***\n";
        break;
      case 12:
        md += sentence() + "\n: " + sentence() + "\n";
        break;
      case 13:
        // Pieces are joined by a space or a line end, so no sentence contains "-->" and the
        // comment ends where it is meant to.
        md += "<!-- " + sentence() + " -->\n";
        break;
      default:
        md += sentence() + "\n";
        if (next(2)) md += sentence() + "\n";
        break;
    }
    // About one block in six runs into the next without a blank line. Indented code then continues
    // a paragraph, and "---" turns the paragraph above it into a heading.
    md += next(6) == 0 ? "" : "\n";
  }
  return md;
}

TEST(MarkdownReferenceTest, RandomRealisticDocumentsMatch) {
  std::uint32_t state = 2024;
  for (int doc = 0; doc < 1500; ++doc) {
    std::string md = randomRealisticDocument(state);
    EXPECT_TRUE(sameText(Markdown(md), Reference(md))) << ::testing::PrintToString(md);
  }
}

// Block quotes and lists nested deeper than 32 levels keep the deeper markers as text; up to
// that depth they nest as the cmark-gfm rendering nests them.
TEST(MarkdownTest, NestingBeyondTheLimitStaysText) {
  std::string quotes32(32, '>');
  EXPECT_TRUE(sameText(Markdown(quotes32 + " a\n"), Reference(quotes32 + " a\n")));
  std::string deep = Markdown(std::string(100000, '>') + " a\n");
  // The first 32 of the 100000 markers open quotes, and the other 99968 must come out as text in
  // front of the a.
  EXPECT_NE(deep.find(std::string(99968, '>') + " a\n"), std::string::npos);

  std::string lists32;
  // Each "- " opens a list and an item in it, so 16 of them reach 32 levels.
  for (int k = 0; k < 16; ++k) lists32 += "- ";
  EXPECT_TRUE(sameText(Markdown(lists32 + "a\n"), Reference(lists32 + "a\n")));
  std::string lists;
  for (int k = 0; k < 50000; ++k) lists += "- ";
  std::string text = Markdown(lists + "a\n");
  EXPECT_NE(text.find("- - a\n"), std::string::npos);
}

// A paragraph of very many emphasis runs keeps a bounded number of them as delimiters; the runs
// beyond stay literal, the words are all there.
TEST(MarkdownTest, EmphasisRunsBeyondTheLimitStayText) {
  std::string md;
  // Each word has an opening and a closing run, 80000 in all, which is more than the 65536 that
  // are kept.
  for (int k = 0; k < 40000; ++k) md += "*a* ";
  const std::string text = Markdown(md + "\n");
  // 65536 runs make 32768 emphases; the later 7232 pairs keep their stars.
  EXPECT_EQ(std::count(text.begin(), text.end(), '*'), 2 * (40000 - 32768));
  EXPECT_EQ(std::count(text.begin(), text.end(), 'a'), 40000);
  EXPECT_TRUE(text.starts_with("a a a "));
  // The reference is compared on a short paragraph, well below the limit.
  EXPECT_TRUE(sameText(Markdown("*a* _b_ **c**\n"), Reference("*a* _b_ **c**\n")));
}

// Rows shorter than a wide header get empty cells only up to the size of the document, so that
// the text stays in proportion to it; the words are all there.
TEST(MarkdownTest, ShortRowsUnderAWideHeaderStayInProportion) {
  std::string header, delimiter, rows;
  for (int k = 0; k < 3000; ++k) {
    header += "|h";
    delimiter += "|-";
  }
  for (int k = 0; k < 3000; ++k) rows += "r" + std::to_string(k) + "\n";
  std::string md = header + "\n" + delimiter + "\n" + rows;
  std::string text = Markdown(md);
  EXPECT_LT(text.size(), 20 * md.size());
  EXPECT_EQ(testing::markdown_samples::collapseWhitespace(text).substr(0, 6), "h h h ");
  EXPECT_NE(text.find("\nr2999\n"), std::string::npos);
  // A table within the limit has every cell.
  EXPECT_TRUE(sameText(Markdown("a|b|c\n-|-|-\nx\n"), Reference("a|b|c\n-|-|-\nx\n")));
}

// A long link definition used many times is written out only as often as the size of the
// document allows; the uses beyond stay text.
TEST(MarkdownTest, ManyUsesOfALongDefinitionStayInProportion) {
  std::string md = "[r]: https://example.org/" + std::string(20000, 'x') + "\n\n";
  // The address is 20020 bytes long, so writing it for all 2000 uses would take about 40 MB from a
  // source of 28 KB.
  for (int k = 0; k < 2000; ++k) md += "[r] ";
  std::string text = Markdown(md);
  // The bound is 280270 bytes, room for 13 copies of the address.
  EXPECT_LT(text.size(), 10 * md.size());
  EXPECT_TRUE(text.starts_with("https://example.org/xxx"));
  // The first use is a link, as checked above, while the last ones, past the limit, keep their
  // brackets.
  EXPECT_TRUE(text.ends_with(" [r] [r]\n"));
  // Uses within the limit are links.
  std::string few = "[r]: https://e.org/l\n\n[r] [r]\n";
  EXPECT_TRUE(sameText(Markdown(few), Reference(few)));
}

std::string repeated(std::string_view unit, int times) {
  std::string s;
  for (int k = 0; k < times; ++k) s += unit;
  return s;
}

// A document the parser reads otherwise than cmark-gfm on purpose, or one just short of that.
struct DepartureCase {
  const char* name;
  std::string markdown;
  bool markdown::Departures::*departure;  // the one it reaches; nullptr for none
};

void PrintTo(const DepartureCase& c, std::ostream* os) { *os << c.name; }

std::string departureName(const ::testing::TestParamInfo<DepartureCase>& c) { return c.param.name; }

// The parse records exactly the departure that a document reaches, and the differential tests
// may skip it: its text then differs from cmark-gfm's. Just short of it nothing is recorded and
// the two texts agree.
class DepartureTest : public ::testing::TestWithParam<DepartureCase> {};

TEST_P(DepartureTest, RecordedExactlyWhereReached) {
  const DepartureCase& c = GetParam();
  markdown::Departures want;
  if (c.departure != nullptr) want.*c.departure = true;
  markdown::Departures got;
  const std::string text = markdownText(c.markdown, false, nullptr, &got);
  EXPECT_EQ(got, want);
  const bool agrees = testing::markdown_samples::collapseWhitespace(text) ==
                      testing::markdown_samples::collapseWhitespace(Reference(c.markdown));
  EXPECT_EQ(agrees, c.departure == nullptr) << ::testing::PrintToString(text);
}

using D = markdown::Departures;

INSTANTIATE_TEST_SUITE_P(
    Bounds, DepartureTest,
    ::testing::Values(
        DepartureCase{"lists_33_deep", repeated("- ", 33) + "<!-- c -->\n", &D::nesting},
        DepartureCase{"lists_32_deep", repeated("- ", 32) + "<!-- c -->\n", nullptr},
        DepartureCase{"quotes_33_deep", repeated(">", 33) + " a\n", &D::nesting},
        DepartureCase{"quotes_32_deep", repeated(">", 32) + " a\n", nullptr},
        DepartureCase{"ordered_item_33_deep", repeated("- ", 32) + "1. a\n", &D::nesting},
        // No item would open there: nothing is cut off.
        DepartureCase{"no_marker_33_deep", repeated("- ", 32) + "1.a\n", nullptr},
        // 65536 runs are kept; the two after them stay stars.
        DepartureCase{"delimiter_runs_65538", repeated("*a* ", 32768) + "*b*\n", &D::delimiters},
        DepartureCase{"delimiter_runs_65536", repeated("*a* ", 32767) + "*b*\n", nullptr},
        // Each use writes 40 bytes: the eighth passes four times the 79 bytes of the source.
        DepartureCase{"reference_uses_past_the_budget",
                      "[r]: " + std::string(40, 'u') + "\n\n" + repeated("[r]\n", 8),
                      &D::references},
        DepartureCase{"reference_uses_within_the_budget",
                      "[r]: " + std::string(40, 'u') + "\n\n" + repeated("[r]\n", 7), nullptr}),
    departureName);

INSTANTIATE_TEST_SUITE_P(
    CmarkGfmFaults, DepartureTest,
    ::testing::Values(
        // After "`" found no closer, the first "```" span leaves cmark-gfm remembering a run of
        // three before the second.
        DepartureCase{"code_span_after_an_unclosed_run", "` ```a (c)``` ```b (c)```\n",
                      &D::codeSpans},
        DepartureCase{"code_spans_after_a_closed_one", "```a (c)``` ```b (c)``` `\n", nullptr},
        DepartureCase{"code_span_of_81_backticks",
                      std::string(81, '`') + "a" + std::string(81, '`') + "\n", &D::codeSpans},
        DepartureCase{"code_span_of_80_backticks",
                      std::string(80, '`') + "a" + std::string(80, '`') + "\n", nullptr},
        DepartureCase{"link_title_with_an_escaped_closer", "[a](u 'b\\')\n", &D::titles},
        DepartureCase{"link_title_after_an_escaped_backslash", "[a](u 'b\\\\')\n", nullptr},
        DepartureCase{"definition_title_with_an_escaped_closer", "[r]: /url\n'ab\\'\n", &D::titles},
        DepartureCase{"escaped_pipe_above_a_table", "`a\\|b`\nx|y\n-|-\n", &D::pipesAboveTable},
        DepartureCase{"escaped_pipe_apart_from_a_table", "`a\\|b`\n\nx|y\n-|-\n", nullptr}),
    departureName);

// Emphasis follows CommonMark's bound for openers, kept apart by whether the closer can also
// open; cmark-gfm 0.29 keeps one bound for both, so that a failed closer that can open (the
// single "*" below) hides "**" from a later closer that cannot. The texts pin CommonMark's
// emphasis; cmark-gfm keeps two more stars.
struct EmphasisCase {
  const char* name;
  std::string markdown;
  std::string text;
  bool departs;  // cmark-gfm's bound hides the opener
};

void PrintTo(const EmphasisCase& c, std::ostream* os) { *os << c.name; }

class EmphasisBoundTest : public ::testing::TestWithParam<EmphasisCase> {};

TEST_P(EmphasisBoundTest, FollowsCommonMark) {
  const EmphasisCase& c = GetParam();
  markdown::Departures got;
  const std::string text = markdownText(c.markdown, false, nullptr, &got);
  EXPECT_EQ(testing::markdown_samples::collapseWhitespace(text), c.text);
  EXPECT_EQ(got.openerBound, c.departs);
  EXPECT_EQ(testing::markdown_samples::collapseWhitespace(Reference(c.markdown)) == c.text,
            !c.departs);
}

INSTANTIATE_TEST_SUITE_P(
    Emphasis, EmphasisBoundTest,
    ::testing::Values(EmphasisCase{"strong_around_emphasis_after_underscores", "**__*](u)****",
                                   "__](u)*", true},
                      EmphasisCase{"strong_after_a_bracket", "*[**)*****", "[)**", true},
                      EmphasisCase{"strong_after_a_backslash", "**_*\\**&amp;* ", "*_*&", true},
                      EmphasisCase{"strong_after_a_quote", "**\"*]* x*", "*\u201D] x", true},
                      EmphasisCase{"no_closer_failed_before", "**__](u)****", "__](u)**", false},
                      EmphasisCase{"closer_of_another_length", "**__*](u)***", "__](u)", false},
                      EmphasisCase{"plain_nesting", "***a** b*", "a b", false}),
    [](const ::testing::TestParamInfo<EmphasisCase>& c) { return std::string(c.param.name); });

TEST(MarkdownTest, ConcurrentCallsAgree) {
  // The whole first line is the header of a two-column table, so each call handles strikethrough,
  // a "www" address and a table together.
  const std::string source = "~~gone~~ www.example.com and a|b\n-|-\n1|2\n";
  const std::string expected = Markdown(source);
  std::vector<std::thread> threads;
  // Sized before any thread starts, so it is never reallocated, and each thread writes only its
  // own element; no lock is needed.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value because the loop changes t while the threads run; the rest is
    // captured by reference and outlives them thanks to the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) mismatches[t] += Markdown(source) != expected;
    });
  }
  // All threads must have ended before the counts are read.
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace licensedb::internal::processors
