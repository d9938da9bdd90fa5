// The cmark-gfm rendering of Markdown that the own parser replaced, compiled into the tests only.
// Thread-safe: cmark-gfm parses take turns on a process-wide lock.
#pragma once

#include <string>
#include <string_view>

namespace licensedb::internal::processors::testing {

// The text of `source` as cmark-gfm and the tree pass made it; with `throughHtml` the tree is
// rendered to HTML and read back by HTML(). `fromTree`, if given, tells whether the text came
// straight from the tree.
std::string referenceMarkdownText(std::string_view source, bool throughHtml, bool* fromTree);

}  // namespace licensedb::internal::processors::testing
