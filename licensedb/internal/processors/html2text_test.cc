/*
 * Checks HTML() from end to end: each test passes in a document and compares the whole resulting
 * string, so stray spaces and newlines count as failures. Most expectations sit in Case tables,
 * which gtest feeds one by one through the single HtmlTest body; the tables are grouped by skipped
 * elements, links, structure and character references. Two further tests cover the full stop after
 * headings character by character and a whole license page.
 */
#include "licensedb/internal/processors/html2text.h"

#include <gtest/gtest.h>

#include <string>

namespace licensedb::internal::processors {
namespace {

// One input with its expected output. gtest makes the name part of the test's name, so it may hold
// only letters, digits and underscores and must be unique within its table.
struct Case {
  const char* name;
  std::string html;
  std::string text;
};

// gtest finds this overload through the namespace of Case, so it must stay beside the type;
// failures then show the name instead of a dump of the object.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string caseName(const testing::TestParamInfo<Case>& c) { return c.param.name; }

class HtmlTest : public testing::TestWithParam<Case> {};

TEST_P(HtmlTest, Text) { EXPECT_EQ(HTML(GetParam().html), GetParam().text); }

// The skip flag is flipped, not nested. In the unterminated head case, head turns skipping on, the
// script tag turns it off so that "s" is written, its end tag turns it on again and hides "y", and
// style does the same for "z": the result is "sz".
INSTANTIATE_TEST_SUITE_P(
    Skipped, HtmlTest,
    testing::Values(Case{"empty", "", ""}, Case{"script", "a<script>x</script>b", "ab"},
                    Case{"style_and_object", "a<style>p{}</style><object>o</object>b", "ab"},
                    Case{"self_closing_script_keeps_flag", "a<script/>b", "ab"},
                    Case{"head_closed", "<html><head><title>T</title></head><body>B</body>", "B"},
                    Case{"unterminated_head_hides_until_next_flip",
                         "<head>h<p>x</p><script>s</script>y<style>z</style>w", "sz"},
                    Case{"style_inside_head_flips_twice", "<head><style>css</style>t</head>b",
                         "cssb"},
                    Case{"upper_case_tag", "a<SCRIPT>x</SCRIPT>b", "ab"}),
    caseName);

// A link's target is written at the start tag, and the next text token is dropped if it equals
// that target. Comments and other tags leave the wait in place: the comment case writes "u", then
// "c", and still drops the second "u".
INSTANTIATE_TEST_SUITE_P(
    Links, HtmlTest,
    testing::Values(Case{"text_equals_target", "<a href=\"u\">u</a>", "u"},
                    Case{"other_text", "<a href=\"u\">docs</a>", "u docs"},
                    Case{"no_href", "<a name=x>t</a>", "t"},
                    Case{"href_not_first", "<a class=c href=h>t</a>", "h t"},
                    Case{"target_decoded", "<a href=\"a?b=1&amp;c=2\">a?b=1&amp;c=2</a>.",
                         "a?b=1&c=2."},
                    Case{"pending_survives_tags", "<a href=u><b>u</b></a>", "u"},
                    Case{"pending_survives_comment", "<a href=u><!--c-->u</a>", "uc"},
                    Case{"later_link_replaces_target", "<a href=u></a><a href=v>v</a>", "uv"},
                    Case{"pending_cleared_once", "<a href=u>x</a> u", "u x u"},
                    Case{"end_of_input_with_pending", "<a href=u>", "u"}),
    caseName);

// The full stop depends on the last byte written so far. "A " ends in a space and becomes "A .",
// an accented letter ends in a byte that matches no punctuation, and an empty output has no last
// byte to look at.
INSTANTIATE_TEST_SUITE_P(
    Structure, HtmlTest,
    testing::Values(Case{"h2_gets_full_stop", "<h2>Intro</h2>text", "Intro.text"},
                    Case{"h3_ending_in_question", "<h3>Why?</h3>", "Why?"},
                    Case{"h1_unchanged", "<h1>Title</h1>", "Title"},
                    Case{"h6_after_space", "<h6>A </h6>", "A ."},
                    Case{"heading_ending_in_multibyte", "<h4>caf\u00E9</h4>", "caf\u00E9."},
                    Case{"heading_with_empty_output", "<h2></h2>", ""},
                    Case{"h7_is_no_heading", "<h7>x</h7>", "x"},
                    Case{"br_forms", "a<br>b<br/>c</br>d", "a\nb\nc\nd"},
                    Case{"hr", "a<hr>b", "a---b"},
                    Case{"comment", "<!-- see LICENSE -->", " see LICENSE "},
                    Case{"doctype_name", "<!DOCTYPE html>x", "htmlx"},
                    Case{"unterminated_tag", "text<p class='x", "text"},
                    Case{"whitespace_between_tags_only", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>",
                         "\na\nb\n"}),
    caseName);

// Inputs starting with "&amp;" reach the second decoding pass as a fresh reference. There
// 4294967361 is 2^32 + 65, whose low 32 bits give "A", while 4294967295 becomes -1 and so U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Entities, HtmlTest,
    testing::Values(Case{"rbquo", "&rbquo;x&rbquo;", "\"x\""},
                    Case{"nbsp_in_capitals", "a&NBSP;b", "a b"},
                    Case{"nbsp_decoded_by_tokenizer", "a&nbsp;b\u00A0c", "a b c"},
                    Case{"double_encoded_decimal", "&amp;#169;", "\u00A9"},
                    Case{"double_encoded_name", "&amp;copy; &amp;TRADE;", "\u00A9 \u2122"},
                    Case{"low_32_bits", "&amp;#4294967361;", "A"},
                    Case{"negative_after_truncation", "&amp;#4294967295;", "\uFFFD"},
                    Case{"beyond_64_bits_unchanged", "&amp;#99999999999999999999;",
                         "&#99999999999999999999;"},
                    Case{"surrogate", "&amp;#55296;", "\uFFFD"},
                    Case{"unknown_name", "&foo; &amp;foo;", "&foo; &foo;"},
                    Case{"table_rows", "&amp;bdquo;&amp;bull;&amp;hellip;&amp;minus;&amp;prime;",
                         "\u201E\u2022\u2026\u2212\u2032"},
                    Case{"hex_not_in_second_pass", "&amp;#x41;", "&#x41;"}),
    caseName);

TEST(HtmlTest, SubheadingFullStopUnlessItEndsInSentencePunctuation) {
  for (char c : std::string_view("#$%*/\\|><~`=!?.,:;\"')]}-")) {
    std::string html = std::string("<h2>x") +
                       (c == '<'   ? "&lt;"
                        : c == '>' ? "&gt;"
                                   : std::string(1, c)) +
                       "</h2>";
    EXPECT_EQ(HTML(html), std::string("x") + c) << c;
  }
  // These characters get a full stop after them. "&amp;" ends in a semicolon in the source and
  // still gets one, which shows that the decoded output is examined.
  for (char c : std::string_view("a9([{^&@+_ ")) {
    std::string html = std::string("<h2>x") + (c == '&' ? "&amp;" : std::string(1, c)) + "</h2>";
    EXPECT_EQ(HTML(html), std::string("x") + c + ".") << c;
  }
}

TEST(HtmlTest, LicensePage) {
  const std::string page = R"(<!DOCTYPE html>
<html>
<head>
  <meta charset="utf-8">
  <title>MIT License</title>
</head>
<style>body { font-family: serif; }</style>
<body>
<h1>MIT License</h1>
<p>Copyright &copy; 2020 Jane&nbsp;Doe</p>
<p>Permission is hereby granted, free of charge, to any person obtaining a copy of this
software and associated documentation files (the &ldquo;Software&rdquo;), to deal in the
Software without restriction.</p>
<h2>Notice</h2>
<p>The above copyright notice shall be included in all copies.<br>
See <a href="https://opensource.org/licenses/MIT">https://opensource.org/licenses/MIT</a>.</p>
<script>track();</script>
</body>
</html>
)";
  // The five newlines after "html" follow the doctype, the html start tag, the head, the style
  // element and the body start tag; what lies inside head and style is gone. The br tag adds a
  // newline to the one in the source, hence the blank line before "See".
  const std::string text =
      "html\n\n\n\n\n"
      "MIT License\n"
      "Copyright \u00A9 2020 Jane Doe\n"
      "Permission is hereby granted, free of charge, to any person obtaining "
      "a copy of this\nsoftware and associated documentation files (the "
      "\u201CSoftware\u201D), to deal in the\nSoftware without restriction.\n"
      "Notice.\n"
      "The above copyright notice shall be included in all copies.\n\n"
      "See https://opensource.org/licenses/MIT.\n\n\n\n";
  EXPECT_EQ(HTML(page), text);
}

}  // namespace
}  // namespace licensedb::internal::processors
