// The cmark-gfm rendering of Markdown that the own parser replaced, compiled into the tests only.
// Thread-safe: cmark-gfm parses take turns on a process-wide lock.
#pragma once

#include <string>
#include <string_view>

namespace licensedb::internal::processors {

// The text of `source` as cmark-gfm and the tree pass made it; with `through_html` the tree is
// rendered to HTML and read back by HTML(). `from_tree`, if given, tells whether the text came
// straight from the tree.
std::string referenceMarkdownText(std::string_view source, bool through_html, bool* from_tree);

}  // namespace licensedb::internal::processors
