// The escaping of text in the HTML that the Markdown and reStructuredText converters write for
// html2text to read. Pure inline functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace licensedb::internal::processors {

// Whether appendEscaped writes a double quote as "&quot;" (attribute values, Markdown's text) or
// as it is (reStructuredText's text).
enum class Quotes { Escaped, Kept };

// Appends `s` to `out` with "&", "<", ">" and, unless `quotes` keeps them, '"' written as
// character references.
inline void appendEscaped(std::string_view s, std::string& out, Quotes quotes = Quotes::Escaped) {
  std::size_t seg = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    std::string_view reference;
    switch (s[k]) {
      case '&':
        reference = "&amp;";
        break;
      case '<':
        reference = "&lt;";
        break;
      case '>':
        reference = "&gt;";
        break;
      case '"':
        if (quotes == Quotes::Kept) continue;
        reference = "&quot;";
        break;
      default:
        continue;
    }
    out.append(s.substr(seg, k - seg));
    out.append(reference);
    seg = k + 1;
  }
  out.append(s.substr(seg));
}

}  // namespace licensedb::internal::processors
