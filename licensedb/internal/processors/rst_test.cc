/*
 * Checks the reStructuredText converter along two routes: rendering to HTML, and going straight to
 * text, which must equal the text that HTML() extracts from the rendered HTML. Tables of small
 * documents pin the exact HTML, and expectRenders sends each of them through the second route as
 * well. Generated documents then check properties instead of fixed results: balanced tags, no lost
 * words, bounded output and agreement of the two routes. Their generators start from fixed states,
 * so a failing document comes back on the next run. The last tests cover the final plain text and
 * conversions on several threads.
 */
#include "licensedb/internal/processors/rst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "licensedb/internal/processors/html2text.h"
#include "licensedb/internal/processors/markup.h"
#include "licensedb/internal/processors/testing/rst_samples.h"

namespace licensedb::internal::processors {
namespace {

using namespace std::string_view_literals;

// One table entry; name only labels a failure. Tests that just compare the two routes leave html
// empty, because nothing reads it there. The members are views, so the strings must outlive the
// table, as literals do.
struct Case {
  std::string_view name;
  std::string_view input;
  std::string_view html;
};

// The direct route to text must give what HTML() takes from the rendered HTML, byte for byte.
void expectDirectMatchesHtml(std::string_view input, std::string_view name = {}) {
  // This shows that the two routes agree, not that the text is right; the expected texts are in
  // the RestructuredText tests. The input is printed because a generated document has no other
  // name.
  EXPECT_EQ(restructuredTextDirect(input), HTML(renderRestructuredText(input)))
      << name << "\n--- input:\n"
      << input;
}

// Uses EXPECT rather than ASSERT, so one failing case does not hide those after it.
void expectRenders(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(renderRestructuredText(c.input), c.html) << c.name << "\n--- input:\n" << c.input;
    expectDirectMatchesHtml(c.input, c.name);
  }
}

// Collapses every run of whitespace to one space and trims the ends.
std::string squeeze(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      // The space is only noted here and written before the next visible character. Leading
      // whitespace finds out empty and trailing whitespace is never followed by anything, so " a
      // \n b " becomes "a b".
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// A title's level follows from its adornment style, numbered in order of first appearance, and not
// from the character itself. A style is the character together with whether there is an overline,
// so "---" above and below A is level 1 while "---" only below B is level 2. The seventh style
// still gives h6.
TEST(RenderRestructuredText, SectionTitles) {
  // "Hello there" is 11 columns wide: two dashes below it are paragraph text, but four are
  // accepted although they are shorter than the title. Inside a block quote the underline makes no
  // heading and is left out of the paragraph.
  expectRenders({
      {"underline", "Title\n=====\n", "<h1>Title</h1>\n"},
      {"overline and underline, inset text", "=======\n Title\n=======\n", "<h1>Title</h1>\n"},
      {"levels by first appearance", "A\n===\n\nB\n---\n\nC\n===\n\nD\n---\n",
       "<h1>A</h1>\n<h2>B</h2>\n<h1>C</h1>\n<h2>D</h2>\n"},
      {"an overline makes a style of its own", "---\nA\n---\n\nB\n---\n",
       "<h1>A</h1>\n<h2>B</h2>\n"},
      {"any punctuation adornment", "A\n```\n\nB\n'''\n\nC\n^^^\n",
       "<h1>A</h1>\n<h2>B</h2>\n<h3>C</h3>\n"},
      {"levels beyond six stay at h6", "a\n==\nb\n--\nc\n~~\nd\n^^\ne\n++\nf\n**\ng\n##\n",
       "<h1>a</h1>\n<h2>b</h2>\n<h3>c</h3>\n<h4>d</h4>\n<h5>e</h5>\n<h6>f</h6>\n<h6>g</h6>\n"},
      {"underline too short for the title", "Hello there\n--\n", "<p>Hello there\n--</p>\n"},
      {"short underline of four is enough", "Hello there\n----\n", "<h1>Hello there</h1>\n"},
      {"inline markup in a title", "*Big* news\n==========\n", "<h1><em>Big</em> news</h1>\n"},
      {"transition", "a\n\n----------\n\nb\n", "<p>a</p>\n<hr />\n<p>b</p>\n"},
      {"no sections inside a block quote", "  Title\n  =====\n",
       "<blockquote>\n<p>Title</p>\n</blockquote>\n"},
  });
}

// Covers how the source is cut into lines and how indentation alone makes a block quote. Blank
// lines separate paragraphs, while line breaks inside a paragraph survive into the HTML.
TEST(RenderRestructuredText, ParagraphsAndBlockQuotes) {
  // In the tab case "\tb" and eight spaces before "c" reach the same column, so both lines form
  // one paragraph. Without the empty comment, the two quotes at the same indentation would have
  // nothing between them to end the first one.
  expectRenders({
      {"empty", "", ""},
      {"blank lines only", "\n  \n\t\n", ""},
      {"two paragraphs", "one\ntwo\n\nthree\n", "<p>one\ntwo</p>\n<p>three</p>\n"},
      {"CR LF line ends and a byte order mark", "\xEF\xBB\xBFone\r\ntwo\r\n", "<p>one\ntwo</p>\n"},
      {"lone CR line ends", "- one\r- two\r\rthree\r",
       "<ul>\n<li><p>one</p>\n</li>\n<li><p>two</p>\n</li>\n</ul>\n<p>three</p>\n"},
      {"block quote", "para\n\n   quoted\n   text\n\nafter\n",
       "<p>para</p>\n<blockquote>\n<p>quoted\ntext</p>\n</blockquote>\n<p>after</p>\n"},
      {"nested block quote", "a\n\n  b\n\n    c\n",
       "<p>a</p>\n<blockquote>\n<p>b</p>\n<blockquote>\n<p>c</p>\n</blockquote>\n</blockquote>\n"},
      {"tabs expand to eight columns", "a\n\n\tb\n        c\n",
       "<p>a</p>\n<blockquote>\n<p>b\nc</p>\n</blockquote>\n"},
      {"an empty comment separates block quotes", "a\n\n  b\n\n..\n\n  c\n",
       "<p>a</p>\n<blockquote>\n<p>b</p>\n</blockquote>\n<blockquote>\n<p>c</p>\n"
       "</blockquote>\n"},
  });
}

// Covers which markers open a list, which continue it and which text only looks like a marker. The
// list class and the start attribute come from the first item; start is left out when the list
// begins at one.
TEST(RenderRestructuredText, Lists) {
  expectRenders({
      {"bullets", "- one\n- two\n", "<ul>\n<li><p>one</p>\n</li>\n<li><p>two</p>\n</li>\n</ul>\n"},
      {"item continues on indented lines", "* one\n  more\n\n  second para\n",
       "<ul>\n<li><p>one\nmore</p>\n<p>second para</p>\n</li>\n</ul>\n"},
      {"nested bullets", "+ a\n\n  + b\n",
       "<ul>\n<li><p>a</p>\n<ul>\n<li><p>b</p>\n</li>\n</ul>\n</li>\n</ul>\n"},
      {"a different bullet starts a new list", "- a\n\n* b\n",
       "<ul>\n<li><p>a</p>\n</li>\n</ul>\n<ul>\n<li><p>b</p>\n</li>\n</ul>\n"},
      {"unicode bullet", "\xE2\x80\xA2 a\n", "<ul>\n<li><p>a</p>\n</li>\n</ul>\n"},
      {"a dash without a space is text", "-a\n", "<p>-a</p>\n"},
      {"arabic with period", "1. a\n2. b\n",
       "<ol class=\"arabic\">\n<li><p>a</p>\n</li>\n<li><p>b</p>\n</li>\n</ol>\n"},
      {"start other than one", "3) a\n4) b\n",
       "<ol class=\"arabic\" start=\"3\">\n<li><p>a</p>\n</li>\n<li><p>b</p>\n</li>\n</ol>\n"},
      {"letters in parentheses", "(a) x\n(b) y\n",
       "<ol class=\"loweralpha\">\n<li><p>x</p>\n</li>\n<li><p>y</p>\n</li>\n</ol>\n"},
      {"upper roman", "I. x\nII. y\nIII. z\nIV. w\n",
       "<ol class=\"upperroman\">\n<li><p>x</p>\n</li>\n<li><p>y</p>\n</li>\n<li><p>z</p>\n"
       "</li>\n<li><p>w</p>\n</li>\n</ol>\n"},
      {"i after h continues a letter list", "h. x\ni. y\n",
       "<ol class=\"loweralpha\" start=\"8\">\n<li><p>x</p>\n</li>\n<li><p>y</p>\n</li>\n</ol>\n"},
      {"auto-enumerated", "#. x\n#. y\n",
       "<ol class=\"arabic\">\n<li><p>x</p>\n</li>\n<li><p>y</p>\n</li>\n</ol>\n"},
      {"a gap in the numbers starts a new list", "1. x\n\n3. y\n",
       "<ol class=\"arabic\">\n<li><p>x</p>\n</li>\n</ol>\n<ol class=\"arabic\" start=\"3\">\n"
       "<li><p>y</p>\n</li>\n</ol>\n"},
      {"an enumerator followed by unindented text is a paragraph", "A. Smith wrote\nthis line.\n",
       "<p>A. Smith wrote\nthis line.</p>\n"},
      {"invalid roman numeral is text", "IIII. x\n", "<p>IIII. x</p>\n"},
      {"definition list", "term\n   definition\nother\n   second\n",
       "<dl>\n<dt>term</dt>\n<dd><p>definition</p>\n</dd>\n<dt>other</dt>\n<dd><p>second</p>\n"
       "</dd>\n</dl>\n"},
      {"field list", ":Author: Me\n:License: MIT\n  and more\n",
       "<dl class=\"field-list\">\n<dt>Author</dt>\n<dd><p>Me</p>\n</dd>\n<dt>License</dt>\n"
       "<dd><p>MIT\nand more</p>\n</dd>\n</dl>\n"},
      {"a role at the start of a line is no field", ":ref:`x`: y\n", "<p><span>x</span>: y</p>\n"},
      {"line block", "| one\n| two\n  cont\n|\n",
       "<div class=\"line-block\">\n<div class=\"line\">one</div>\n<div class=\"line\">two "
       "cont</div>\n<div class=\"line\"><br /></div>\n</div>\n"},
  });
}

// The double colon that announces a literal block is treated in three ways: glued to the text it
// leaves one colon, after a blank it goes entirely, and alone on a line it leaves no paragraph. If
// neither indented nor quoted lines follow, "x::" still becomes "x:" and the next paragraph is
// ordinary.
TEST(RenderRestructuredText, LiteralBlocks) {
  // In the case with relative indentation the smallest indent, 2, is removed, so the line at
  // column 6 keeps four blanks. The stars stay as they are there, but '<' and '>' must still be
  // escaped.
  expectRenders({
      {"text:: keeps one colon", "Example::\n\n    code\n",
       "<p>Example:</p>\n<pre class=\"literal-block\">code</pre>\n"},
      {"text :: loses the marker", "Example ::\n\n    code\n",
       "<p>Example</p>\n<pre class=\"literal-block\">code</pre>\n"},
      {"a lone :: disappears", "::\n\n    code\n", "<pre class=\"literal-block\">code</pre>\n"},
      {"a :: line after text disappears", "Example\n::\n\n    code\n",
       "<p>Example</p>\n<pre class=\"literal-block\">code</pre>\n"},
      {"relative indentation and blank lines kept, markup not parsed",
       "x::\n\n  if a:\n      *b* <c>\n\n  d\n\ne\n",
       "<p>x:</p>\n<pre class=\"literal-block\">if a:\n    *b* &lt;c&gt;\n\nd</pre>\n<p>e</p>\n"},
      {"quoted literal block", "x::\n\n> a\n> b\n\ny\n",
       "<p>x:</p>\n<pre class=\"literal-block\">&gt; a\n&gt; b</pre>\n<p>y</p>\n"},
      {"no literal block after all", "x::\n\ny\n", "<p>x:</p>\n<p>y</p>\n"},
      {"literal block inside a list item", "- x::\n\n      code\n\n  after\n",
       "<ul>\n<li><p>x:</p>\n<pre class=\"literal-block\">code</pre>\n<p>after</p>\n</li>\n"
       "</ul>\n"},
      {"doctest block", ">>> 1 + 1\n2\n",
       "<pre class=\"doctest-block\">&gt;&gt;&gt; 1 + 1\n2</pre>\n"},
  });
}

// Covers both table forms, including malformed ones. A simple table with text in a column gap or
// without a bottom border is kept as preformatted lines, whereas a grid table without its bottom
// border still gives a table.
TEST(RenderRestructuredText, Tables) {
  // In the case of the cell spanning two rows, the separator "+---+ b2 |" first completes the row
  // of a and b1, and only then is b2 gathered. It therefore appears with b3 in the next row:
  // misplaced, but not lost. In the case spanning two columns, the joint at column 4 meets the "d"
  // of "wide", so the piece runs on to the last bar and makes a single cell.
  expectRenders({
      {"simple table with header",
       "=====  =====\nA      B\n=====  =====\n1      2\n3      4\n=====  =====\n",
       "<table>\n<tr><th><p>A</p>\n</th>\n<th><p>B</p>\n</th>\n</tr>\n"
       "<tr><td><p>1</p>\n</td>\n<td><p>2</p>\n</td>\n</tr>\n"
       "<tr><td><p>3</p>\n</td>\n<td><p>4</p>\n</td>\n</tr>\n</table>\n"},
      {"simple table: continuation row and wide last column",
       "===  ===\na    b\n     more\nc    d is long\n===  ===\n",
       "<table>\n<tr><td><p>a</p>\n</td>\n<td><p>b\nmore</p>\n</td>\n</tr>\n"
       "<tr><td><p>c</p>\n</td>\n<td><p>d is long</p>\n</td>\n</tr>\n</table>\n"},
      {"simple table: text across a column gap keeps whole lines",
       "===  ===\nabcdefg  h\n===  ===\n", "<pre>===  ===\nabcdefg  h\n===  ===</pre>\n"},
      {"simple table without bottom border keeps its lines", "===  ===\na    b\n\nafter\n",
       "<pre>===  ===\na    b</pre>\n<p>after</p>\n"},
      {"grid table with header",
       "+---+-----+\n| A | B   |\n+===+=====+\n| 1 | two |\n|   | 2nd |\n+---+-----+\n",
       "<table>\n<tr><th><p>A</p>\n</th>\n<th><p>B</p>\n</th>\n</tr>\n"
       "<tr><td><p>1</p>\n</td>\n<td><p>two\n2nd</p>\n</td>\n</tr>\n</table>\n"},
      {"grid table: a cell spanning two columns",
       "+---+---+\n| wide  |\n+---+---+\n| a | b |\n+---+---+\n",
       "<table>\n<tr><td><p>wide</p>\n</td>\n</tr>\n"
       "<tr><td><p>a</p>\n</td>\n<td><p>b</p>\n</td>\n</tr>\n</table>\n"},
      {"grid table: a cell spanning two rows keeps all its text",
       "+---+----+\n| a | b1 |\n+---+ b2 |\n| c | b3 |\n+---+----+\n",
       "<table>\n<tr><td><p>a</p>\n</td>\n<td><p>b1</p>\n</td>\n</tr>\n"
       "<tr><td><p>c</p>\n</td>\n<td><p>b2\nb3</p>\n</td>\n</tr>\n</table>\n"},
      {"grid table: block content in a cell", "+--------+\n| - x    |\n| - y    |\n+--------+\n",
       "<table>\n<tr><td><ul>\n<li><p>x</p>\n</li>\n<li><p>y</p>\n</li>\n</ul>\n</td>\n</tr>\n"
       "</table>\n"},
      {"grid table without its bottom border keeps the last row", "+---+\n| a |\n| b |\n",
       "<table>\n<tr><td><p>a\nb</p>\n</td>\n</tr>\n</table>\n"},
  });
}

// Covers where inline markup may start and end. A start-string needs suitable surroundings, so
// blanks after a star, stars inside a word and a star between matching quotes all stay text. A
// start-string without its end is text too, and so loses nothing.
TEST(RenderRestructuredText, InlineMarkup) {
  expectRenders({
      {"emphasis, strong, literal, interpreted", "*a* **b** ``c`` `d`",
       "<p><em>a</em> <strong>b</strong> <code>c</code> <cite>d</cite></p>\n"},
      {"markup next to punctuation", "(*a*), \"**b**\".",
       "<p>(<em>a</em>), \"<strong>b</strong>\".</p>\n"},
      {"no markup inside words or around blanks", "2 * 3 * 4 and a*b*c and * a *",
       "<p>2 * 3 * 4 and a*b*c and * a *</p>\n"},
      {"quoted start-strings stay text", "(*) '*' \"`\"", "<p>(*) '*' \"`\"</p>\n"},
      {"literal keeps backslashes and markup", "``a\\b *c*``", "<p><code>a\\b *c*</code></p>\n"},
      {"escapes", "\\*not\\* a\\ b \\\\", "<p>*not* ab \\</p>\n"},
      {"HTML special characters", "a < b & c > d", "<p>a &lt; b &amp; c &gt; d</p>\n"},
      {"HTML special characters in markup", "*<x>* ``&``",
       "<p><em>&lt;x&gt;</em> <code>&amp;</code></p>\n"},
      {"roles", ":emphasis:`a` :strong:`b` :code:`c` :sub:`d` `e`:sup: :pep:`8`",
       "<p><em>a</em> <strong>b</strong> <code>c</code> <sub>d</sub> <sup>e</sup> "
       "<span>PEP 8</span></p>\n"},
      {"documentation roles show their title",
       ":ref:`Install <install>` :func:`~mod.f` :py:class:`C`",
       "<p><span>Install</span> <span>mod.f</span> <span>C</span></p>\n"},
      {"inline target", "an _`anchor` here", "<p>an anchor here</p>\n"},
      {"footnote and citation references", "see [1]_ and [#note]_ and [CIT2002]_",
       "<p>see [1] and [#note] and [CIT2002]</p>\n"},
      {"unterminated markup stays text", "*a ``b `c |d", "<p>*a ``b `c |d</p>\n"},
      {"end-string needs a following delimiter", "*a*b* c", "<p><em>a*b</em> c</p>\n"},
      {"invalid UTF-8 passes through", "a \xFF\xFE *b* \xC3",
       "<p>a \xFF\xFE <em>b</em> \xC3</p>\n"},
  });
}

// Covers how a reference finds its URI: embedded in the reference, by name, in order for anonymous
// ones, or through another target. Targets may come after their use, so the URIs cannot be settled
// by reading the text just once from the top. An unknown name keeps its text and loses only the
// markup.
TEST(RenderRestructuredText, ReferencesAndTargets) {
  // In the chained case a points to b, and b has no URI of its own and takes that of the target
  // right after it, so all three links lead to c. "the site" finds "The  Site" because neither
  // case nor runs of blanks count. "C:\path" comes out as "C:path", since the backslash is an
  // escape in ordinary text.
  expectRenders({
      {"embedded URI", "`Docs <https://d.example/a?b=1&c=\"2\">`_",
       "<p><a href=\"https://d.example/a?b=1&amp;c=&quot;2&quot;\">Docs</a></p>\n"},
      {"embedded URI alone shows the URI", "`<https://d.example>`_",
       "<p><a href=\"https://d.example\">https://d.example</a></p>\n"},
      {"embedded URI over two lines", "`Docs <https://d.example/\npath>`__",
       "<p><a href=\"https://d.example/path\">Docs</a></p>\n"},
      {"named target defined later",
       "see Python_ and `the site`_.\n\n"
       ".. _Python: https://python.example\n.. _The  Site: https://site.example\n",
       "<p>see <a href=\"https://python.example\">Python</a> and "
       "<a href=\"https://site.example\">the site</a>.</p>\n"},
      {"backquoted target name with a colon", "`a: b`_\n\n.. _`a: b`: https://ab.example\n",
       "<p><a href=\"https://ab.example\">a: b</a></p>\n"},
      {"target URI over several lines", "x_\n\n.. _x: https://x.example/\n   long/path\n",
       "<p><a href=\"https://x.example/long/path\">x</a></p>\n"},
      {"anonymous references in order",
       "one__ and `two`__\n\n.. __: https://1.example\n\n"
       "__ https://2.example\n",
       "<p><a href=\"https://1.example\">one</a> and <a href=\"https://2.example\">two</a></p>\n"},
      {"indirect and chained targets", "a_ b_ c_\n\n.. _a: b_\n.. _b:\n.. _c: https://c.example\n",
       "<p><a href=\"https://c.example\">a</a> <a href=\"https://c.example\">b</a> "
       "<a href=\"https://c.example\">c</a></p>\n"},
      {"alias in an embedded reference", "`Home <home_>`_\n\n.. _home: https://h.example\n",
       "<p><a href=\"https://h.example\">Home</a></p>\n"},
      {"embedded URI defines a target for later", "`Site <https://s.example>`_ then Site_",
       "<p><a href=\"https://s.example\">Site</a> then <a "
       "href=\"https://s.example\">Site</a></p>\n"},
      {"unknown reference keeps its text", "missing_ and `gone`_", "<p>missing and gone</p>\n"},
      {"reference names with inner punctuation", "a.b-c_ x\n\n.. _a.b-c: https://abc.example\n",
       "<p><a href=\"https://abc.example\">a.b-c</a> x</p>\n"},
      {"standalone URIs drop trailing punctuation",
       "Go to https://a.example/x. Or (http://b.example/y), ftp://c.example/z;",
       "<p>Go to <a href=\"https://a.example/x\">https://a.example/x</a>. Or "
       "(<a href=\"http://b.example/y\">http://b.example/y</a>), "
       "<a href=\"ftp://c.example/z\">ftp://c.example/z</a>;</p>\n"},
      {"URI with an ampersand", "http://q.example/?a=1&b=2",
       "<p><a href=\"http://q.example/?a=1&amp;b=2\">http://q.example/?a=1&amp;b=2</a></p>\n"},
      {"e-mail addresses", "mail me@x.example or mailto:you@y.example.",
       "<p>mail <a href=\"mailto:me@x.example\">me@x.example</a> or "
       "<a href=\"mailto:you@y.example\">mailto:you@y.example</a>.</p>\n"},
      {"not URIs", "a scheme: no, x@y, C:\\path", "<p>a scheme: no, x@y, C:path</p>\n"},
  });
}

// Covers text put in place of |name|, whether from replace, unicode or image. An image has no text
// to show, so it leaves nothing, or an empty link if it has a target; that target may itself be a
// reference such as "ci_".
TEST(RenderRestructuredText, Substitutions) {
  // The unicode case goes through the rules of decodeUnicode: the two codes are joined without a
  // blank, and ".. marks" is dropped as a comment. In the last case the inner |a| stays as
  // written, which keeps a substitution that names itself from expanding forever.
  expectRenders({
      {"replace with inline markup", "|p| rocks\n\n.. |p| replace:: *Py* thon\n",
       "<p><em>Py</em> thon rocks</p>\n"},
      {"replace text continued on indented lines", "|p|\n\n.. |p| replace:: one\n   two\n",
       "<p>one two</p>\n"},
      {"unicode characters and a comment", "|c| 2020\n\n.. |c| unicode:: 0xA9 U+2122 .. marks\n",
       "<p>\xC2\xA9\xE2\x84\xA2 2020</p>\n"},
      {"names match case-insensitively as a fallback", "|Name|\n\n.. |name| replace:: n\n",
       "<p>n</p>\n"},
      {"image substitutions leave nothing", "[|logo|]\n\n.. |logo| image:: logo.png\n",
       "<p>[]</p>\n"},
      {"image substitution with a target is a link",
       "|b|\n\n.. |b| image:: b.svg\n"
       "   :target: ci_\n\n.. _ci: https://ci.example\n",
       "<p><a href=\"https://ci.example\"></a></p>\n"},
      {"unknown substitution keeps its text", "a |nope| b", "<p>a |nope| b</p>\n"},
      {"substitution that is also a reference",
       "|home|_\n\n.. |home| replace:: Home\n"
       ".. _home: https://h.example\n",
       "<p><a href=\"https://h.example\">Home</a></p>\n"},
      {"no expansion inside a replacement", "|a|\n\n.. |a| replace:: x |a| y\n",
       "<p>x |a| y</p>\n"},
  });
}

// Covers the explicit markup that starts with "..". Options such as :class: and :linenos: must not
// show up in the output, and neither must the text of comments, raw HTML, includes or figure
// captions.
TEST(RenderRestructuredText, CommentsAndDirectives) {
  expectRenders({
      {"comment with its indented block", "a\n\n.. a comment\n   more comment\n\nb\n",
       "<p>a</p>\n<p>b</p>\n"},
      {"admonition with text on the first line", ".. note:: Read\n   this.\n",
       "<div class=\"admonition note\">\n<p class=\"admonition-title\">Note</p>\n<p>Read\n"
       "this.</p>\n</div>\n"},
      {"admonition with options and content", ".. warning::\n   :class: big\n\n   Careful.\n",
       "<div class=\"admonition warning\">\n<p class=\"admonition-title\">Warning</p>\n"
       "<p>Careful.</p>\n</div>\n"},
      {"generic admonition takes a title", ".. admonition:: Heads up\n\n   Body.\n",
       "<div class=\"admonition\">\n<p class=\"title\">Heads up</p>\n<p>Body.</p>\n</div>\n"},
      {"code directives keep their text",
       ".. code-block:: python\n   :linenos:\n\n   if x:\n       y < 1\n\n"
       ".. code:: sh\n\n   ls\n\n.. sourcecode:: c\n\n   int\n",
       "<pre class=\"code\">if x:\n    y &lt; 1</pre>\n<pre class=\"code\">ls</pre>\n"
       "<pre class=\"code\">int</pre>\n"},
      {"directives without text drop out",
       ".. image:: a.png\n   :alt: A\n\n.. figure:: b.png\n\n   Caption.\n\n"
       ".. raw:: html\n\n   <b>x</b>\n\n.. include:: other.rst\n\n.. contents::\n\n"
       ".. toctree::\n   :maxdepth: 2\n\n   intro\n\nend\n",
       "<p>end</p>\n"},
      {"an image with a target leaves only its link",
       ".. image:: badge.svg\n   :alt: License\n   :target: https://t.example/\n     path\n",
       "<p><a href=\"https://t.example/path\"></a></p>\n"},
      {"topic keeps title and body", ".. topic:: Summary\n\n   Short.\n",
       "<div class=\"topic\">\n<p class=\"title\">Summary</p>\n<p>Short.</p>\n</div>\n"},
      {"container keeps its body, not its class", ".. container:: box\n\n   Inside.\n",
       "<div>\n<p>Inside.</p>\n</div>\n"},
      {"csv table cells",
       ".. csv-table::\n   :widths: 1 1\n\n   \"a, b\", c\n   d, \"e \"\"f\"\"\"\n",
       "<table>\n<tr><td>a, b</td>\n<td>c</td>\n</tr>\n<tr><td>d</td>\n<td>e \"f\"</td>\n</tr>\n"
       "</table>\n"},
      {"footnote keeps label and text", ".. [1] The note.\n",
       "<dl class=\"footnote\">\n<dt>[1]</dt>\n<dd><p>The note.</p>\n</dd>\n</dl>\n"},
      {"parsed literal renders markup", ".. parsed-literal::\n\n   a *b*\n",
       "<pre class=\"parsed-literal\">a <em>b</em></pre>\n"},
  });
}

// Documents stitched from random pieces of rST syntax: whatever the mix, the output has only
// the renderer's own tags, each opened tag is closed, and input '<' never reaches it as markup.
TEST(RenderRestructuredText, RandomSyntaxSoupGivesWellFormedHtml) {
  // Openers and closers are separate pieces, so most mixtures are left unbalanced. Some pieces
  // carry what could break out of an attribute or tag, such as "`t <u\">`_" and ":target: <x>",
  // and others bring line ends and bytes that are not plain LF or valid UTF-8.
  static constexpr std::string_view kPieces[] = {"- ",
                                                 "* ",
                                                 "1. ",
                                                 "#. ",
                                                 "(a) ",
                                                 "i) ",
                                                 ":f: ",
                                                 ":ref:`",
                                                 "``",
                                                 "`",
                                                 "*",
                                                 "**",
                                                 "|",
                                                 "_",
                                                 "__",
                                                 "`_",
                                                 "<",
                                                 ">",
                                                 "&",
                                                 "\"",
                                                 "\\",
                                                 "::",
                                                 "\n",
                                                 "\n\n",
                                                 "  ",
                                                 "\t",
                                                 "=====",
                                                 "-----",
                                                 "+---+",
                                                 "| ",
                                                 "+===+",
                                                 "=== ===",
                                                 ".. ",
                                                 ".. _x: ",
                                                 ".. |s| replace:: ",
                                                 ".. note:: ",
                                                 ".. code:: ",
                                                 ".. [1] ",
                                                 "[1]_",
                                                 "x_",
                                                 "x__",
                                                 "http://a.example/c",
                                                 "a@b.example",
                                                 "word",
                                                 "\xE2\x80\xA2 ",
                                                 "\xFF",
                                                 "\r\n",
                                                 ">>> ",
                                                 "|s|",
                                                 "__ http://z.example",
                                                 ".. image:: ",
                                                 ":target: <x>",
                                                 "`t <u\">`_",
                                                 "`t <x_>`__",
                                                 ".. csv-table::",
                                                 "\"a,\"\"b\""};
  // The closed list of elements that must be balanced. An element newly written by the renderer
  // has to be added here, or the test reports it as foreign; "br" and "hr" are treated apart
  // because they have no end tag.
  static constexpr std::string_view kTags[] = {
      "p",  "ul", "ol", "li", "dl",     "dt",   "dd",   "pre", "blockquote", "table",
      "tr", "td", "th", "em", "strong", "code", "cite", "a",   "h1",         "h2",
      "h3", "h4", "h5", "h6", "div",    "span", "sub",  "sup"};
  uint64_t state = 42;
  auto next = [&state] {
    // A linear congruential step on 64 bits, where unsigned overflow simply wraps. The shift keeps
    // the top 31 bits, because the low bits of such a generator repeat after short periods and
    // would make the remainders below regular.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>(state >> 33);
  };
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::string doc;
    // Takes 0 to 59 pieces, so the empty document occurs as well.
    for (size_t k = next() % 60; k > 0; --k) doc.append(kPieces[next() % std::size(kPieces)]);
    std::string html = renderRestructuredText(doc);
    // ASSERT ends the test at the first mismatch, which prevents thousands of reports that may
    // share one cause.
    ASSERT_EQ(restructuredTextDirect(doc), HTML(html)) << "from:\n" << doc;
    // One counter for each entry of kTags, at the same index, and new for each document.
    std::vector<int> open(std::size(kTags));
    // Every '<' in the output is taken for the start of a tag. A '<' of the input should arrive as
    // "&lt;"; if one came through bare, the name read after it would normally be missing from
    // kTags and fail below.
    for (size_t p = html.find('<'); p != std::string::npos; p = html.find('<', p + 1)) {
      size_t q = p + 1;
      bool close = q < html.size() && html[q] == '/';
      if (close) ++q;
      // The name ends at the first character that is neither letter nor digit, so attributes are
      // left out and "h1" stays whole. The cast is needed because std::isalnum is undefined for
      // negative char values, which bytes such as \xFF can give.
      size_t e = q;
      while (e < html.size() && std::isalnum(static_cast<unsigned char>(html[e]))) ++e;
      std::string_view name = std::string_view(html).substr(q, e - q);
      if (name == "br" || name == "hr") continue;
      auto it = std::find(std::begin(kTags), std::end(kTags), name);
      ASSERT_NE(it, std::end(kTags)) << "foreign tag in:\n" << html << "\nfrom:\n" << doc;
      // The counter rises for a start tag and falls for an end tag. Only the sum per element is
      // compared afterwards, not the order in which elements are nested.
      open[it - std::begin(kTags)] += close ? -1 : 1;
    }
    for (size_t t = 0; t < open.size(); ++t) {
      ASSERT_EQ(open[t], 0) << kTags[t] << " unbalanced in:\n" << html << "\nfrom:\n" << doc;
    }
  }
}

// Words mixed with the syntax of lists, quotes, tables, literals and inline markup (no comments,
// directives or roles, whose text rightly goes): every word of the input reaches the output.
TEST(RenderRestructuredText, RandomDocumentsKeepEveryWord) {
  // No piece here has a backslash, an underscore or "..", so escapes, references and explicit
  // markup cannot form and swallow text. That is what allows the test to demand each word back.
  static constexpr std::string_view kPieces[] = {
      "- ", "* ",    "1. ",     "#. ", "(a) ", ":f: ", "``",    "`",     "*",
      "**", "\n",    "\n\n",    "  ",  "    ", "\t",   "=====", "-----", "+---+",
      "| ", "+===+", "=== ===", "::",  ">>> ", "+",    "|",     "=",     "-",
      "(",  ")",     ",",       "\"",  "'",    "<",    ">",     "&"};
  // Another start value than in the test above, so the two do not draw the same series of numbers.
  uint64_t state = 7;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>(state >> 33);
  };
  for (int iteration = 0; iteration < 5000; ++iteration) {
    std::string doc;
    std::vector<std::string> words;
    for (size_t k = next() % 40; k > 0; --k) {
      // About half of the draws add a word and the others a piece of syntax, and nothing is put
      // between them. Words therefore also end up glued to markers and to each other, as in
      // "w0qw1q*".
      if (next() % 2 == 0) {
        // The number makes each word unique, and the closing "q" keeps one from being found inside
        // another: "w1" is part of "w10", but "w1q" is not part of "w10q".
        words.push_back("w" + std::to_string(words.size()) + "q");
        doc += words.back();
      } else {
        doc += kPieces[next() % std::size(kPieces)];
      }
    }
    std::string html = renderRestructuredText(doc);
    ASSERT_EQ(restructuredTextDirect(doc), HTML(html)) << "from:\n" << doc;
    for (const std::string& w : words) {
      // The word must appear in one piece, so a tag or line break put in the middle of it would
      // fail as well as a loss.
      ASSERT_TRUE(contains(html, w)) << w << " lost from:\n" << doc << "\ngiving:\n" << html;
    }
  }
}

// Builds `count` copies of `unit` followed by `tail`.
std::string repeat(std::string_view unit, size_t count, std::string_view tail = {}) {
  // The tail marks the end of the input: with "- ", 3 and "x" the result is "- - - x". Finding the
  // tail in the output then shows that the innermost level was reached.
  std::string s;
  s.reserve(unit.size() * count + tail.size());
  for (size_t k = 0; k < count; ++k) s.append(unit);
  s.append(tail);
  return s;
}

// Deep, unterminated and amplifying inputs: each must finish promptly (they are sized so that
// anything worse than linear would take minutes) and keep the text it holds.
TEST(RenderRestructuredText, PathologicalInputs) {
  // The input is an owned string, unlike in Case, because these documents are put together at run
  // time and a view of the temporary would dangle.
  struct Pathological {
    std::string_view name;
    std::string input;
    std::string_view mustContain;
  };
  std::string staircase;
  // Line k is indented by k blanks, so each line is one level deeper than the one before. The 1500
  // lines add up to about 1.1 MB, nearly all of it indentation, and copying the remaining text
  // again at each level would be costly.
  for (size_t k = 0; k < 1500; ++k) staircase += std::string(k, ' ') + "level\n\n";
  // The border has 200001 joints over 20000 rows that use one cell. Visiting each column for each
  // row would take about four billion steps, which Document::Row avoids by visiting only the
  // columns that received text. The line "tail" starts with neither '+' nor '|', so it ends the
  // table and must appear after it.
  std::string wideGrid = "+" + repeat("-+", 200000) + "\n" + repeat("| a |\n", 20000, "tail\n");
  // A replacement of 200000 characters is used 200000 times, and a URI of about that length is
  // referenced as often. Written out in full, each would give some 40 GB, so the renderer has to
  // stop expanding at some point.
  std::string amplified = ".. |x| replace:: " + std::string(200000, 'y') + "\n\n" +
                          repeat("|x| ", 200000) + "\n\n" + ".. _t: https://" +
                          std::string(200000, 'z') + "\n\n" + repeat("t_ ", 200000);
  // The nested cases put 100000 levels on one line, which would exhaust the stack of a parser that
  // recursed once for each level. The repeated simple borders each look for a bottom border that
  // does not exist; SimpleTable remembers the end of the first search in its ScanCache, as
  // otherwise each table would scan the rest of the document.
  const std::vector<Pathological> cases = {
      {"100000 nested bullets on one line", repeat("- ", 100000, "deep"), "deep"},
      {"100000 nested enumerators on one line", repeat("#. ", 100000, "deep"), "deep"},
      {"100000 nested fields on one line", repeat(":a: ", 100000, "deep"), "deep"},
      {"100000 nested admonitions on one line", repeat(".. note:: ", 100000, "deep"), "deep"},
      {"staircase of 1500 indentation levels", staircase, "level"},
      {"100000 nested block quotes by tabs", repeat("\t", 100000, "deep"), "deep"},
      {"unclosed inline literal", "``" + repeat("word ", 200000), "word word"},
      {"many unterminated start-strings", repeat("*a `b ``c |d _`e ", 100000), "*a `b"},
      {"many colons and brackets", repeat("a:b:c:[x] ", 100000), "a:b:c:[x]"},
      {"reference-like names", repeat("a_a_a_a_-", 100000), "a_a_a"},
      {"grid table without bottom border", "+---+\n" + repeat("| x |\n", 200000), "x"},
      {"wide grid border over short rows", wideGrid, "tail"},
      {"simple table border and no end", "=== ===\n" + repeat("a b\n", 200000), "a b"},
      {"many simple table borders without an end", repeat("=== ===\nx y\n\n", 100000), "x y"},
      {"amplifying substitutions and targets", amplified, "yyyy"},
  };
  for (const Pathological& c : cases) {
    std::string html = renderRestructuredText(c.input);
    // A quick result alone is not enough: text from the input must still be there, so giving up
    // and returning nothing does not pass.
    EXPECT_TRUE(contains(html, c.mustContain)) << c.name;
    EXPECT_EQ(restructuredTextDirect(c.input), HTML(html)) << c.name;
    // Nothing is multiplied beyond a fixed bound of the input.
    EXPECT_LT(html.size(), c.input.size() * 20 + (size_t{1} << 22)) << c.name;
  }
}

// An end-to-end check on the kind of document the converter is meant for: a license text with an
// overlined title, wrapped paragraphs and a numbered list.
TEST(RestructuredText, LicenseFileGivesThePlainLicenseText) {
  // A raw string, so the line breaks and the three-blank indentation of the list items are part of
  // the input. The first adornment line must follow the opening parenthesis directly, or the
  // document would start with a blank line.
  constexpr std::string_view kLicense = R"(===================
BSD 3-Clause License
===================

Copyright (c) 2021, Example Project Authors
All rights reserved.

Redistribution and use in source and binary forms, with or without
modification, are permitted provided that the following conditions are met:

1. Redistributions of source code must retain the above copyright notice, this
   list of conditions and the following disclaimer.

2. Redistributions in binary form must reproduce the above copyright notice,
   this list of conditions and the following disclaimer in the documentation
   and/or other materials provided with the distribution.

3. Neither the name of the copyright holder nor the names of its
   contributors may be used to endorse or promote products derived from
   this software without specific prior written permission.

THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS"
AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE
IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE
DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE LIABLE
FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL
DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR
SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER
CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY,
OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE
OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.
)";
  // The title has lost its adornment and the clauses their numbers, which the HTML carries in the
  // list element and not in the text. The wording is otherwise the same as above, only wrapped at
  // other places.
  constexpr std::string_view kPlain = R"(BSD 3-Clause License
Copyright (c) 2021, Example Project Authors All rights reserved.
Redistribution and use in source and binary forms, with or without modification, are
permitted provided that the following conditions are met:
Redistributions of source code must retain the above copyright notice, this list of
conditions and the following disclaimer.
Redistributions in binary form must reproduce the above copyright notice, this list of
conditions and the following disclaimer in the documentation and/or other materials provided
with the distribution.
Neither the name of the copyright holder nor the names of its contributors may be used to
endorse or promote products derived from this software without specific prior written
permission.
THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS" AND ANY EXPRESS
OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF
MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE
COPYRIGHT HOLDER OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL,
EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE
GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND
ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING
NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED
OF THE POSSIBILITY OF SUCH DAMAGE.
)";
  // Both sides are squeezed because line breaks and widths differ. The comparison is therefore
  // about words, punctuation and their order, not about layout.
  EXPECT_EQ(squeeze(RestructuredText(kLicense)), squeeze(kPlain));
}

// States the final text itself, whereas the direct tests below only compare two routes with each
// other. An error shared by both routes would show up here.
TEST(RestructuredText, TextOfTheRenderedDocument) {
  // Like Case, but the expected value is plain text with its whitespace already squeezed; an entry
  // with a double blank or a line break could never match.
  struct TextCase {
    std::string_view name;
    std::string_view input;
    std::string_view text;
  };
  // "Usage" gains a full stop as a subheading, "Why?" keeps its own mark and the top-level
  // "Project" gets none. A link writes its URI before its text, but a text equal to the URI is
  // written once. The badge has no text at all, so the license URL is the only trace it leaves,
  // and that is what must survive.
  const std::vector<TextCase> cases = {
      {"empty", "", ""},
      {"subheadings end with a full stop, the top level does not",
       "Project\n=======\n\nUsage\n-----\n\nRun it.\n\nWhy?\n----\n",
       "Project Usage. Run it. Why?"},
      {"list items stay apart", "- one\n- two\n", "one two"},
      {"table cells stay apart", "=== ===\na   b\n=== ===\n", "a b"},
      {"a link whose text is its URI is written once", "See https://x.example now.",
       "See https://x.example now."},
      {"a named link writes URI and text", "`MIT <https://mit.example>`_",
       "https://mit.example MIT"},
      {"escaped specials come back as characters", "a < b & ``<c>``", "a < b & <c>"},
      {"a license badge leaves the license URL",
       "|lic|\n\n.. |lic| image:: https://b.example/mit.svg\n"
       "   :target: https://opensource.org/licenses/MIT\n",
       "https://opensource.org/licenses/MIT"},
      {"comments and targets leave no text", "x\n\n.. _t: https://t.example\n.. hidden\n", "x"},
  };
  for (const TextCase& c : cases) {
    // Only the converter's output is squeezed; c.text is compared as written.
    EXPECT_EQ(squeeze(RestructuredText(c.input)), c.text) << c.name;
  }
}

// Where the tokens of the HTML decide the text: text on both sides of a tag is two tokens, so a
// reference split by markup stays as written and a link's text is compared whole with its target.
TEST(RestructuredTextDirect, MatchesTheTextOfTheHtml) {
  // The html field stays empty, as only the two routes are compared. Some literals are split after
  // a byte such as "\xA0" because a hex escape takes in all hex digits that follow, and the "b" of
  // the next word would become part of it. The case with NUL needs the sv suffix, since a view
  // made from a plain literal would end at the first NUL.
  const std::vector<Case> cases = {
      {"a reference in the text is decoded once more", "a &amp; b &#65; &nbsp; &bogus;", ""},
      {"a reference split by markup is not", "&am*p*; and &amp*;*", ""},
      {"a reference across escaped specials", "&\\amp; &lt\\;", ""},
      {"no-break spaces become spaces",
       "a\xC2\xA0"
       "b and ``c\xC2\xA0"
       "d``",
       ""},
      {"a link whose text is its URI",
       "https://x.example and `https://y.example`__\n\n"
       "__ https://y.example\n",
       ""},
      {"a link whose text only starts as its URI",
       "`https://x.example *y*`_\n\n"
       ".. _https://x.example y: https://x.example\n",
       ""},
      {"a link whose text is its target and holds specials", "`a&b<c <a&b<c>`_", ""},
      {"a link followed by more text in the same token", "`a <b>`_ c", ""},
      {"a link whose text is markup", "`*b* <b>`_", ""},
      {"a link with no text after it", "`a <b>`_", ""},
      {"an image link has no text", ".. image:: i.png\n   :target: https://t.example\n\nafter\n",
       ""},
      {"an image link to an empty target",
       "|i|\n\n.. |i| image:: i.png\n   :target: t_\n\n"
       ".. _t:\n",
       ""},
      {"mailto links", "mail a@b.example or mailto:c@d.example", ""},
      {"NUL in text and in a link", "a\0b `x <http://a\0b>`_"sv, ""},
      {"a second byte order mark stays",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "text",
       ""},
      {"a byte order mark inside a literal block",
       "::\n\n  \xEF\xBB\xBF"
       "x\n",
       ""},
      {"quotes and angle brackets in a URI", "`t <http://a/\"<>&amp;>`_", ""},
      {"headings take a full stop unless punctuated",
       "A\n=\n\nB\n-\n\nC?\n--\n\nD *e*\n----\n\n`f <g>`_\n--------\n", ""},
      {"admonition labels", ".. danger:: x\n.. note:: y\n.. seealso:: z\n", ""},
      {"roles with text before the content", ":pep:`8` :rfc:`2119` :ref:`t <x>`", ""},
      {"tables and line blocks", "| a\n|\n| b\n\n=== ===\na   b\n=== ===\n", ""},
      {"invalid UTF-8", "\xFF\xFE *\x80*", ""},
  };
  // The case name is passed on so that a failure can be told apart; inputs with NUL or bad UTF-8
  // are hard to recognise in the printed text.
  for (const Case& c : cases) expectDirectMatchesHtml(c.input, c.name);
}

TEST(RestructuredTextDirect, MatchesOnTheBenchmarkDocuments) {
  // A document of about 1 MiB, in which many constructs meet at once, and far larger than the
  // handwritten cases.
  expectDirectMatchesHtml(testing::rst_samples::realisticDocument(size_t{1} << 20), "realistic");
  // Runs through the enumerators by number, which relies on their values being consecutive from
  // kBlankLines to kNestedAdmonitions. A new one placed outside these two would not be tested
  // here.
  for (int p = testing::rst_samples::kBlankLines; p <= testing::rst_samples::kNestedAdmonitions;
       ++p) {
    // Half a MiB is asked for each shape. The name carries the enumerator's number, as it has no
    // printable form here.
    expectDirectMatchesHtml(testing::rst_samples::pathologicalInput(
                                static_cast<testing::rst_samples::Pathology>(p), size_t{1} << 19),
                            "pathological " + std::to_string(p));
  }
}

// Documents assembled from whole constructs (titles, lists, tables, literal blocks, directives,
// targets and substitutions) with inline markup in their text.
TEST(RestructuredTextDirect, MatchesOnRandomDocuments) {
  // The pieces hold no line break, so a generated text always fits on the line where its block
  // puts it. Character references such as "&amp;" are included because the text route has to
  // decode them just as a reader of the HTML would. Several pieces refer to targets and
  // substitutions that exist only if the matching block is drawn.
  static constexpr std::string_view kInline[] = {"word",
                                                 "*em*",
                                                 "**strong**",
                                                 "``lit & <x>``",
                                                 "`cite`",
                                                 ":sup:`s`",
                                                 ":pep:`8`",
                                                 "x_",
                                                 "`x`_",
                                                 "anon__",
                                                 "|s|",
                                                 "|lnk|_",
                                                 "|img|",
                                                 "[1]_",
                                                 "[#n]_",
                                                 "&amp;",
                                                 "&lt;b&gt;",
                                                 "&nbsp;",
                                                 "&#169;",
                                                 "a & b",
                                                 "\\*not\\*",
                                                 "http://u.example/p?q=1&r=2",
                                                 "e@mail.example",
                                                 "`https://u.example`_",
                                                 "`t <https://v.example>`_",
                                                 "`t <x_>`_",
                                                 "\xC2\xA0",
                                                 "\xFF",
                                                 "<",
                                                 ">",
                                                 "\"",
                                                 "--"};
  // Each '@' stands for a place that receives fresh inline text. The tables are drawn for short
  // cells, so longer text crosses their borders and also brings up the handling of malformed
  // tables.
  static constexpr std::string_view kBlocks[] = {"Title\n=====\n",
                                                 "Sub\n---\n",
                                                 "===\nTop\n===\n",
                                                 "- @\n- @\n",
                                                 "#. @\n#. @\n",
                                                 "(a) @\n(b) @\n",
                                                 ":field: @\n:f2: @\n",
                                                 "term\n  @\n",
                                                 "@::\n\n  lit & <x>\n",
                                                 ">>> 1 & 2\n",
                                                 "| @\n| @\n",
                                                 "   @\n",
                                                 "=== ===\n@ b\n=== ===\n",
                                                 "+---+---+\n| @ | b |\n+---+---+\n",
                                                 "----------\n",
                                                 ".. note:: @\n",
                                                 ".. admonition:: @\n\n   @\n",
                                                 ".. code:: c\n\n   x < y\n",
                                                 ".. parsed-literal::\n\n   @\n",
                                                 ".. rubric:: @\n",
                                                 ".. topic:: @\n\n   @\n",
                                                 ".. csv-table::\n\n   @, \"b,c\"\n",
                                                 ".. _x: https://x.example/&\n",
                                                 "__ https://anon.example\n",
                                                 ".. _lnk: https://l.example\n",
                                                 ".. |s| replace:: @\n",
                                                 ".. |img| image:: i.png\n   :target: x_\n",
                                                 ".. [1] @\n",
                                                 ".. comment @\n",
                                                 ".. raw:: html\n\n   <b>x</b>\n",
                                                 "@\n"};
  uint64_t state = 2024;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>(state >> 33);
  };
  // Joins one to six inline pieces. About one time in five there is no blank between two of them,
  // which tests whether markup is recognised next to other markup or inside a word.
  auto text = [&] {
    std::string s;
    for (size_t k = next() % 6 + 1; k > 0; --k) {
      if (!s.empty()) s += next() % 5 == 0 ? "" : " ";
      s += kInline[next() % std::size(kInline)];
    }
    return s;
  };
  for (int iteration = 0; iteration < 2000; ++iteration) {
    std::string doc;
    for (size_t k = next() % 8 + 1; k > 0; --k) {
      std::string_view block = kBlocks[next() % std::size(kBlocks)];
      for (char c : block) {
        if (c == '@') {
          doc += text();
        } else {
          doc += c;
        }
      }
      // Each block already ends with a line break, so this one makes a blank line and the next
      // block starts afresh. An indented block can still become part of the one before it, such as
      // a note or a comment.
      doc += '\n';
    }
    // The states are fixed, so the same document fails again after a change; printing it is enough
    // to turn it into a case of its own.
    ASSERT_EQ(restructuredTextDirect(doc), HTML(renderRestructuredText(doc))) << "from:\n" << doc;
  }
}

// The converter keeps no shared state, so it runs without a lock on many threads at once.
TEST(RestructuredText, ConcurrentConversionsMatchSerialOnes) {
  std::vector<std::string> docs;
  for (int k = 0; k < 8; ++k) {
    // The number goes into the title, the substitution and a URI, so a mix-up of data between two
    // threads would change the result. The underline has seven characters, as wide as "Title 0".
    docs.push_back("Title " + std::to_string(k) + "\n=======\n\n|s| and x_ and y__\n\n" +
                   ".. |s| replace:: sub " + std::to_string(k) + "\n.. _x: https://x" +
                   std::to_string(k) + ".example\n__ https://y.example\n\n- a\n- b\n");
  }
  std::vector<std::string> serial;
  // The expected values are made on this thread before any other starts.
  for (const std::string& d : docs) serial.push_back(RestructuredText(d));
  // Sized in advance so that each thread writes only its own element and the vector never
  // reallocates while they run.
  std::vector<std::string> parallel(docs.size());
  {
    // A jthread joins when it is destroyed, so the end of this inner block waits for all
    // conversions. Without the block, the comparison below would read results that are still being
    // written.
    std::vector<std::jthread> threads;
    for (size_t k = 0; k < docs.size(); ++k) {
      // The index is captured by value because the loop goes on changing k while the thread runs.
      // The vectors are captured by reference and outlive the threads.
      threads.emplace_back([&, k] {
        // Many rounds make it likely that the threads really overlap. Each round overwrites the
        // last, so the comparison sees the result of the final one.
        for (int round = 0; round < 200; ++round) parallel[k] = RestructuredText(docs[k]);
      });
    }
  }
  EXPECT_EQ(parallel, serial);
}

}  // namespace
}  // namespace licensedb::internal::processors
