/*
 * Flattens the token stream of small documents into strings and compares the whole list, so a
 * missing, extra or reordered token fails as surely as a wrong one. The parameterized cases go
 * through tokens(), which drives a fresh Tokenizer until kError. Tests that need more than the
 * list, such as calls after the end or progress on random input, drive a Tokenizer themselves. The
 * last test leaves the tokenizer aside and checks the table of named character references, by
 * index and by name.
 */
#include "licensedb/internal/processors/html_tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "licensedb/internal/processors/html2text.h"
#include "licensedb/internal/processors/html_entities.h"

namespace licensedb::internal::processors {
namespace {

// The token stream in a compact form: text "T:...", start tag "S:name[k=v,...]", end tag
// "E:name", self-closing "SC:name[...]", comment "C:...", doctype "D:...".
std::vector<std::string> tokens(std::string_view html) {
  std::vector<std::string> out;
  // The tokenizer may keep a view of `html`, so the caller's buffer has to live until this
  // function returns; the strings in the result are copies.
  Tokenizer t(html);
  // kError marks the end and adds no entry, so an empty document gives an empty list.
  for (TokenType type = t.Next(); type != TokenType::kError; type = t.Next()) {
    std::string s;
    switch (type) {
      case TokenType::kText:
        // Text() is valid only until the next call of Next(), hence the copy.
        s = "T:" + std::string(t.Text());
        break;
      case TokenType::kComment:
        s = "C:" + std::string(t.Text());
        break;
      case TokenType::kDoctype:
        s = "D:" + std::string(t.Text());
        break;
      case TokenType::kEndTag:
        s = "E:" + std::string(t.TagName());
        break;
      case TokenType::kStartTag:
      case TokenType::kSelfClosingTag:
        s = (type == TokenType::kStartTag ? "S:" : "SC:") + std::string(t.TagName());
        if (!t.Attributes().empty()) {
          s += '[';
          for (std::size_t i = 0; i < t.Attributes().size(); ++i) {
            if (i) s += ',';
            // A key without a value prints like one with an empty value: `e` and `f=` in
            // quoting_styles give "e=" and "f=".
            s += t.Attributes()[i].key + "=" + t.Attributes()[i].value;
          }
          s += ']';
        }
        break;
      // The loop condition keeps kError out. With the case listed and no default, a compiler that
      // warns about unhandled enumerators points here when TokenType grows.
      case TokenType::kError:
        break;
    }
    out.push_back(s);
  }
  return out;
}

using V = std::vector<std::string>;

// `html` is a std::string rather than a C string so that a document can hold a NUL byte. `name`
// becomes part of the test's name, so it may use only letters, digits and underscores and must be
// unique within its suite.
struct Case {
  const char* name;
  std::string html;
  V tokens;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string caseName(const testing::TestParamInfo<Case>& c) { return c.param.name; }

// Fixture for the parameterized cases only; the plain TEST()s further down share its name but do
// not derive from it.
class TokenizerTest : public testing::TestWithParam<Case> {};

TEST_P(TokenizerTest, Tokens) { EXPECT_EQ(tokens(GetParam().html), GetParam().tokens); }

// A '<' that starts no tag stays text and does not split the token around it, and "</>" vanishes,
// so "a</>b" is the single text "ab". Keys are compared in lower case, which makes HREF a
// duplicate of href. In nul_in_name the length 5 is given because the literal would otherwise end
// at its NUL, and the expected string is split because "\xBD" followed directly by "b" would read
// as one longer hex escape.
INSTANTIATE_TEST_SUITE_P(
    Tags, TokenizerTest,
    testing::Values(Case{"upper_case_names", "<DIV Class=X>a</Div>",
                         V{"S:div[class=X]", "T:a", "E:div"}},
                    Case{"quoting_styles", R"(<a b="1 2" c='3 "4"' d=5'6 e f=>)",
                         V{R"(S:a[b=1 2,c=3 "4",d=5'6,e=,f=])"}},
                    Case{"attribute_without_spaces", R"(<a x="1"y='2'>)", V{"S:a[x=1,y=2]"}},
                    Case{"duplicate_key_keeps_first", "<a href=1 HREF=2>", V{"S:a[href=1]"}},
                    Case{"key_starting_with_equals", "<a =x>", V{"S:a[=x=]"}},
                    Case{"self_closing", "<br/><img src=x />", V{"SC:br", "SC:img[src=x]"}},
                    Case{"slash_not_before_gt", "<a / b>", V{"S:a[b=]"}},
                    Case{"end_tag_drops_attributes", "</p class=x>", V{"E:p"}},
                    Case{"empty_end_tag_ignored", "a</>b", V{"T:ab"}},
                    Case{"lone_less_than", "a < b <1 <", V{"T:a < b <1 <"}},
                    Case{"end_tag_open_at_eof", "a</", V{"T:a</"}},
                    Case{"unterminated_tag_dropped", "a<p class='x", V{"T:a"}},
                    Case{"unterminated_name_dropped", "a<p", V{"T:a"}},
                    Case{"nul_in_name", std::string("<a\0b>", 5),
                         V{"S:a\xEF\xBF\xBD"
                           "b"}}),
    caseName);

// A real comment ends at "-->" or "--!>", while "--!y" is still content. Bogus comments and
// doctypes end at the first '>', even inside quotes: in the doctype case the '>' of "a>b" closes
// it and the rest becomes text. "<!" is not part of a bogus comment's text, but the '?' of "<?"
// is.
INSTANTIATE_TEST_SUITE_P(
    Comments, TokenizerTest,
    testing::Values(Case{"plain", "<!-- see LICENSE -->", V{"C: see LICENSE "}},
                    Case{"empty_abrupt", "<!-->a<!--->b", V{"C:", "T:a", "C:", "T:b"}},
                    Case{"dashes_inside", "<!-- a - b -- c --->", V{"C: a - b -- c -"}},
                    Case{"bang_end", "<!--x--!>y", V{"C:x", "T:y"}},
                    Case{"bang_not_end", "<!--x--!y-->", V{"C:x--!y"}},
                    Case{"nested_open", "<!-- <!-- x -->", V{"C: <!-- x "}},
                    Case{"unterminated", "a<!-- b <p> c", V{"T:a", "C: b <p> c"}},
                    Case{"bogus_bang", "<!x>y", V{"C:x", "T:y"}},
                    Case{"bogus_question", "<?xml v?>", V{"C:?xml v?"}},
                    Case{"bogus_end_tag", "</ x>y", V{"C: x", "T:y"}},
                    Case{"bogus_unterminated", "<!x", V{"C:x"}},
                    Case{"cdata_outside_foreign", "<![CDATA[x]]>", V{"C:[CDATA[x]]"}},
                    Case{"doctype", "<!DOCTYPE html PUBLIC \"a>b\">x", V{"D:html", "T:b\">x"}},
                    Case{"doctype_no_space", "<!doctypeHTML>", V{"D:html"}},
                    Case{"doctype_empty", "<!DOCTYPE>", V{"D:"}}),
    caseName);

// Inside "<!--" in a script, an inner "<script>" claims the next "</script>", so only the second
// one closes the element; without the inner opener the first one does. The end tag is looked for
// before references are decoded, so "&lt;/textarea&gt;" does not close a textarea. An end tag cut
// off by the end of the input stays text here, unlike a cut-off tag in ordinary markup. An empty
// element gives no text token.
INSTANTIATE_TEST_SUITE_P(
    RawText, TokenizerTest,
    testing::Values(
        Case{"script", "<script>if (a<b && c) x = '</p>';</script>z",
             V{"S:script", "T:if (a<b && c) x = '</p>';", "E:script", "T:z"}},
        Case{"script_end_tag_case_and_attrs", "<script>x</SCRIPT foo>",
             V{"S:script", "T:x", "E:script"}},
        Case{"script_end_needs_terminator", "<script>a</scripts></script>",
             V{"S:script", "T:a</scripts>", "E:script"}},
        Case{"script_escaped_inner_script",
             "<script><!-- document.write('<script>x</script>'); --></script>y",
             V{"S:script", "T:<!-- document.write('<script>x</script>'); -->", "E:script", "T:y"}},
        Case{"script_escaped_ends_on_end_tag", "<script><!-- a </script>b",
             V{"S:script", "T:<!-- a ", "E:script", "T:b"}},
        Case{"script_unterminated", "<script>a<b", V{"S:script", "T:a<b"}},
        Case{"script_at_eof_end_tag", "<script>a</script", V{"S:script", "T:a</script"}},
        Case{"self_closing_script_no_raw_text", "<script/><b>x</b>",
             V{"SC:script", "S:b", "T:x", "E:b"}},
        Case{"style_not_decoded", "<style>a&amp;<b></style>",
             V{"S:style", "T:a&amp;<b>", "E:style"}},
        Case{"xmp_iframe_noembed_noframes",
             "<xmp><i></xmp><iframe><i></iframe><noembed><i></noembed><noframes><i></noframes>",
             V{"S:xmp", "T:<i>", "E:xmp", "S:iframe", "T:<i>", "E:iframe", "S:noembed", "T:<i>",
               "E:noembed", "S:noframes", "T:<i>", "E:noframes"}},
        Case{"noscript_is_markup", "<noscript><i>x</i></noscript>",
             V{"S:noscript", "S:i", "T:x", "E:i", "E:noscript"}},
        Case{"title_rcdata_decoded", "<title>a &amp; <b></title>",
             V{"S:title", "T:a & <b>", "E:title"}},
        Case{"textarea_rcdata", "<textarea>&lt;/textarea&gt;</textarea>",
             V{"S:textarea", "T:</textarea>", "E:textarea"}},
        Case{"empty_raw_text", "<style></style>", V{"S:style", "E:style"}},
        Case{"plaintext_to_end", "<plaintext>a</plaintext><b>",
             V{"S:plaintext", "T:a</plaintext><b>"}}),
    caseName);

// The longest matching name wins: "&notin;" is one character, but "&notit;" matches just "not" and
// leaves "it;". Zero, surrogates and values above 0x10FFFF become U+FFFD, and the long run of
// nines shows that an overflowing number must not wrap round to a valid one. 0x80 and 150 map as
// in windows-1252, while 0x81 has no mapping there and stays. In an attribute "&copy=2" is kept
// because of the "=", but "&copy." is decoded.
INSTANTIATE_TEST_SUITE_P(
    CharacterReferences, TokenizerTest,
    testing::Values(Case{"named", "&amp;&lt;&copy;&NotEqualTilde;", V{"T:&<\u00A9\u2242\u0338"}},
                    Case{"legacy_without_semicolon", "&copy 2020 &ampx", V{"T:\u00A9 2020 &x"}},
                    Case{"longest_legacy_prefix", "&notit; &notin;", V{"T:\u00ACit; \u2209"}},
                    Case{"unknown_stays", "&foo; & &; &#; &#x;", V{"T:&foo; & &; &#; &#x;"}},
                    Case{"numeric", "&#65;&#x42;&#X43&#100", V{"T:ABCd"}},
                    Case{"numeric_replacements", "&#0;&#xD800;&#x110000;&#99999999999999999999;",
                         V{"T:\uFFFD\uFFFD\uFFFD\uFFFD"}},
                    Case{"windows_1252", "&#x80;&#150;&#x81;", V{"T:\u20AC\u2013\u0081"}},
                    Case{"attribute_legacy_rule", "<a href=\"?a=1&copy=2&copy;&amp=x&ampy\">",
                         V{"S:a[href=?a=1&copy=2\u00A9&amp=x&ampy]"}},
                    Case{"attribute_legacy_before_other", "<a t='&copy.'>", V{"S:a[t=\u00A9.]"}}),
    caseName);

TEST(TokenizerTest, LeadingByteOrderMarkIsDropped) {
  // Only the mark at the very start goes; the one after "a" is content. The parentheses around
  // V{...} keep the macro from splitting its argument at the comma.
  EXPECT_EQ(tokens("\xEF\xBB\xBF<p>a\xEF\xBB\xBF"), (V{"S:p", "T:a\xEF\xBB\xBF"}));
}

TEST(TokenizerTest, LineEndsAreNormalised) {
  EXPECT_EQ(tokens("a\r\nb\rc<p title='x\r\ny'>\r"), (V{"T:a\nb\nc", "S:p[title=x\ny]", "T:\n"}));
  // "\r\r\n" is two line ends, a lone CR and then a CR LF, so two line feeds remain.
  EXPECT_EQ(tokens("<!--\r\r\n-->"), V{"C:\n\n"});
}

TEST(TokenizerTest, EndOfInputIsSticky) {
  Tokenizer t("x");
  EXPECT_EQ(t.Next(), TokenType::kText);
  EXPECT_EQ(t.Next(), TokenType::kError);
  EXPECT_EQ(t.Next(), TokenType::kError);
  // The end also clears the text of the token before it, here "x".
  EXPECT_TRUE(t.Text().empty());
}

TEST(TokenizerTest, ManyDuplicateAttributes) {
  std::string html = "<a";
  // Keys repeat every 40 attributes: k39 comes first with value 39 and again with 79. The first 40
  // are distinct and the other 60 must be dropped.
  for (int i = 0; i < 100; ++i) html += " k" + std::to_string(i % 40) + "=" + std::to_string(i);
  html += ">";
  Tokenizer t(html);
  ASSERT_EQ(t.Next(), TokenType::kStartTag);
  // Fatal on purpose, since the lines below index element 39.
  ASSERT_EQ(t.Attributes().size(), 40u);
  EXPECT_EQ(t.Attributes()[39].key, "k39");
  EXPECT_EQ(t.Attributes()[39].value, "39");
}

// Documents stitched from markup fragments: every call of Next() makes progress, so the stream
// ends within one token per input byte, and HTML() gets through them (memory errors show under
// the sanitizers).
TEST(TokenizerTest, FragmentSoupAlwaysEnds) {
  // The NUL fragment is built with a length, because a plain "\0" literal would convert to an
  // empty string.
  const std::vector<std::string> fragments = {"<",
                                              ">",
                                              "</",
                                              "/>",
                                              "<!--",
                                              "-->",
                                              "--!>",
                                              "<!",
                                              "<?",
                                              "<!DOCTYPE",
                                              "<a",
                                              " href=",
                                              "\"",
                                              "'",
                                              "=",
                                              "&",
                                              "&amp",
                                              "&#",
                                              "&#x",
                                              "9;",
                                              ";",
                                              "<script>",
                                              "</script>",
                                              "<!--<script>",
                                              "<style>",
                                              "</style",
                                              "<title>",
                                              "</title>",
                                              "<plaintext>",
                                              "<head>",
                                              "text",
                                              " ",
                                              "\r\n",
                                              "\r",
                                              std::string(1, '\0'),
                                              "\xC2\xA0",
                                              "\xFF",
                                              "<br/>",
                                              "<h2>",
                                              "</h2>",
                                              "<textarea>"};
  // The fixed seed gives the same documents on every run, so a failure can be reproduced.
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    // The low bits of a generator modulo a power of two repeat after short periods, so they are
    // shifted out before the callers take a remainder.
    return state >> 8;
  };
  for (int doc = 0; doc < 2000; ++doc) {
    std::string html;
    std::size_t pieces = next() % 40;
    for (std::size_t k = 0; k < pieces; ++k) html += fragments[next() % fragments.size()];
    Tokenizer t(html);
    // The loop gives up once the count passes the input's length: for 10 bytes it stops at 11 and
    // the assertion fails. A tokenizer that stopped advancing would thus fail the test instead of
    // hanging it.
    std::size_t tokens = 0;
    while (t.Next() != TokenType::kError && tokens <= html.size()) ++tokens;
    ASSERT_LE(tokens, html.size()) << html;
    HTML(html);
  }
}

TEST(NamedCharacterReferencesTest, TableIsSortedAndComplete) {
  // Names that are also valid without their semicolon have a second entry, and the total counts
  // both forms.
  ASSERT_EQ(NamedCharacterReferenceCount(), 2231u);
  for (std::size_t i = 0; i < NamedCharacterReferenceCount(); ++i) {
    const NamedCharacterReference r = NamedCharacterReferenceAt(i);
    if (i > 0) {
      // Strictly less, so this rules out duplicate names as well as wrong order.
      EXPECT_LT(NamedCharacterReferenceAt(i - 1).name, r.name);
    }
    // Each reference is found by its name, whatever its neighbours.
    EXPECT_EQ(FindNamedCharacterReference(r.name), r.text) << r.name;
  }
  // Upper case sorts before lower case in byte order, and "AElig" before its own longer form
  // "AElig;".
  EXPECT_EQ(NamedCharacterReferenceAt(0).name, "AElig");
  EXPECT_EQ(NamedCharacterReferenceAt(0).text, "\u00C6");
  EXPECT_EQ(FindNamedCharacterReference("nbsp;"), "\u00A0");
  EXPECT_EQ(FindNamedCharacterReference("nbsp"), "\u00A0");
  EXPECT_EQ(FindNamedCharacterReference("rbquo;"), std::nullopt);
}

}  // namespace
}  // namespace licensedb::internal::processors
