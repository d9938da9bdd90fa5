// Markdown and reStructuredText to plain text: the text HTML() would give of the rendered HTML,
// written straight through HTML()'s per-token writer. Thread-safe; never fail.
#pragma once

#include <string>
#include <string_view>

namespace licensedb::internal::processors {

// Renders Markdown (GitHub flavour with the extras licenses and READMEs use) and returns its text.
std::string Markdown(std::string_view source);

// Renders reStructuredText and returns its text.
std::string RestructuredText(std::string_view source);

}  // namespace licensedb::internal::processors
