// Markdown conversion internals shared with the tests.
// Thread-safe, as Markdown() is.
#pragma once

#include <string>
#include <string_view>

namespace licensedb::internal::processors {

// Markdown(); with `through_html` the tree is always rendered to HTML and read back by HTML(),
// the reference that the direct walk over the tree must match. `direct`, if given, tells whether
// the text came from that walk.
std::string markdownText(std::string_view source, bool through_html, bool* direct);

}  // namespace licensedb::internal::processors
