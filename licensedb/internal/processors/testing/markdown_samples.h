// Realistic Markdown documents of any size, shared by the Markdown benchmark and tests.
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace licensedb::internal::processors::testing::markdown_samples {

inline std::string repeat(std::string_view unit, std::size_t size) {
  std::string s;
  s.reserve(size + unit.size());
  while (s.size() < size) s += unit;
  return s;
}

// A README with its license section: headings, prose with emphasis, links and quotes, lists,
// code, a small table, repeated up to the size.
inline std::string realisticReadme(std::size_t size) {
  const std::string section = R"(## Installation {#install}

Install the package with `pip install example` or build it from source. The *recommended* way
is to use a virtual environment -- see the [packaging guide](https://packaging.python.org/)
for details... It's "simple" and takes about 1/2 minute.

```sh
git clone https://github.com/example/example.git
cd example && make install
```

### Options

- `--verbose`: print every step;
- `--jobs N`: run N builds at once (default: the number of CPUs);
- **`--prefix DIR`**: install under DIR instead of /usr/local.

| Platform | Status |
|----------|--------|
| Linux    | tested |

## License

Copyright (c) 2014-2020 Example Authors. Licensed under the Apache License, Version 2.0 (the
"License"); you may not use this file except in compliance with the License. You may obtain a
copy of the License at https://www.apache.org/licenses/LICENSE-2.0

Unless required by applicable law or agreed to in writing, software distributed under the
License is distributed on an "AS IS" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either
express or implied. See the License for the specific language governing permissions and
limitations under the License.

)";
  return repeat(section, size);
}

// The same README under a block of HTML badges, as many projects open theirs.
inline std::string realisticReadmeWithHtml(std::size_t size) {
  std::string s = R"(<p align="center">
  <a href="https://ci.example.org/example"><img src="https://ci.example.org/badge.svg" alt="CI"></a>
  <a href="LICENSE"><img src="https://img.shields.io/badge/license-Apache--2.0-blue.svg"></a>
</p>

)";
  s += realisticReadme(size - s.size());
  return s;
}

// A LICENSE.md: a title, a copyright line and long paragraphs of license prose.
inline std::string realisticLicense(std::size_t size) {
  const std::string license = R"(# The MIT License (MIT)

Copyright (c) 2015-2020 **Example Corp.** and [contributors](https://github.com/example/graphs)

Permission is hereby granted, free of charge, to any person obtaining a copy of this software
and associated documentation files (the "Software"), to deal in the Software without
restriction, including without limitation the rights to use, copy, modify, merge, publish,
distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the
Software is furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all copies or
substantial portions of the Software.

THE SOFTWARE IS PROVIDED *"AS IS"*, WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED,
INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR
PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR
ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE,
ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.

)";
  return repeat(license, size);
}

// Fragments of block and inline markup without raw HTML, drawn at random into soups by the tests
// and the fuzz target that compare renderings.
inline const std::vector<std::string>& markupFragments() {
  static const std::vector<std::string> fragments = {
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
  return fragments;
}

// Fragments of raw HTML with some markup around them, for the same soups.
inline const std::vector<std::string>& rawHtmlFragments() {
  static const std::vector<std::string> fragments = {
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
  return fragments;
}

inline  // The text with every run of whitespace made one space and none at either end.
    std::string
    collapseWhitespace(std::string_view s) {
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

}  // namespace licensedb::internal::processors::testing::markdown_samples
