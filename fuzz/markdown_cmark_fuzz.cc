// Markdown against cmark-gfm, the parser it replaced, on the soups of fragments the unit tests
// draw: the first byte picks the soup (plain markup or raw HTML), each further byte a fragment,
// up to 40. The two texts must agree once runs of whitespace are collapsed, and the direct walk
// must equal the route through HTML exactly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "licensedb/internal/processors/markdown_internal.h"
#include "licensedb/internal/processors/markdown_reference.h"

namespace processors = licensedb::internal::processors;

namespace {

const std::vector<std::string> kMarkup = {
    "*",
    "**",
    "_",
    "__",
    "[",
    "]",
    "(",
    ")",
    "![",
    "](",
    "](u)",
    "`",
    "```\n",
    "~~~ x\n",
    "\n",
    "\n\n",
    "\r\n",
    "\r",
    "# ",
    "## ",
    "### ",
    "- ",
    "* ",
    "+ ",
    "1. ",
    "2) ",
    "> ",
    "    ",
    "\t",
    "|",
    "|-|-|\n",
    "-|:-:\n",
    ": ",
    "{#id}",
    "\\",
    "&amp;",
    "&lt;",
    "&copy;",
    "&#65;",
    "&",
    ";",
    "(c)",
    "(TM)",
    "1/2",
    "--",
    "---\n",
    "***\n",
    "...",
    "'",
    "\"",
    "a",
    "word ",
    "Term\n",
    "https://x.y/z ",
    "www.a.b ",
    "a@b.c ",
    "~~",
    "~",
    "=\n",
    "\u00A0",
    "\xEF\xBF\xBD",
    "\xFF",
    "[r]: /url\n",
    "[r] ",
};

const std::vector<std::string> kRawHtml = {
    "<b>",
    "</b>",
    "<a href=\"u\">",
    "<a href=\"x&amp;y\">",
    "</a>",
    "<br>",
    "<hr/>",
    "<h2>",
    "</h2>",
    "<!-- c -->",
    "<!--",
    "-->",
    "<?p ?>",
    "<!X y>",
    "<![CDATA[ z ]]>",
    "<script>",
    "</script>",
    "<head>",
    "<title>",
    "<textarea>",
    "<div>\n",
    "</div>\n",
    "<p align=\"center\">",
    "<img src=x alt=\"y\">",
    "<a title=\"x>",
    "<x-end-of-fragment>",
    "&amp",
    "&not",
    "&#169",
    "in;",
    ";",
    "u",
    "x",
    "a",
    "word ",
    "\n",
    "\n\n",
    "\r\n",
    "> ",
    "- ",
    "*",
    "`",
    "[l](v)",
    "https://w.x/y ",
    "&copy;",
    "&amp;copy;",
    "<",
    ">",
    "\"",
    "'",
    "=",
    "|",
    "|-|\n",
    "## ",
};

constexpr std::size_t kMaxFragments = 40;

// The text with every run of whitespace made one space and none at either end.
std::string CollapseWhitespace(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxFragments + 1) return 0;
  const std::vector<std::string>& fragments = data[0] % 2 == 0 ? kMarkup : kRawHtml;
  std::string md;
  for (std::size_t i = 1; i < size; ++i) md += fragments[data[i] % fragments.size()];
  const std::string text = processors::markdownText(md, false, nullptr);
  verdaxis::fuzz::CheckEqual(text, processors::markdownText(md, true, nullptr),
                             "Markdown equals its text through HTML");
  verdaxis::fuzz::CheckEqual(
      CollapseWhitespace(text),
      CollapseWhitespace(processors::referenceMarkdownText(md, false, nullptr)),
      "Markdown equals cmark-gfm up to whitespace");
  return 0;
}
