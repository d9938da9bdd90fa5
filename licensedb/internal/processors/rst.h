// The reStructuredText renderer behind RestructuredText(): a document as an HTML fragment, or as
// the text of that fragment made directly. Thread-safe: each call keeps all of its state to itself.
#pragma once

#include <string>
#include <string_view>

namespace licensedb::internal::processors {

// Renders reStructuredText `source` as an HTML fragment (no document head): section titles as
// h1..h6 by order of first appearance of each adornment style, paragraphs, bullet, enumerated,
// definition and field lists, literal blocks, block quotes, simple and grid tables, inline markup,
// hyperlink references resolved against the document's targets, substitutions and the text of
// admonitions and code directives; comments and other directives leave no text. Never fails:
// malformed or unterminated markup keeps its text, invalid UTF-8 passes through as bytes, and the
// time taken is linear in the size of the input.
std::string renderRestructuredText(std::string_view source);

// The text that HTML() takes from renderRestructuredText(source), byte for byte, made without
// building the HTML: the renderer's tags and text go straight to the writer behind HTML().
std::string restructuredTextDirect(std::string_view source);

}  // namespace licensedb::internal::processors
