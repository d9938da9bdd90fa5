// Text normalization: reduces a license text to a canonical form so that copies differing only
// in layout, typography, spelling or copyright lines compare equal. All functions are pure and
// thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace licensedb::internal::normalize {

// The main normalization of UTF-8 `text` at `level` 0, 1 or 2 (below 0 acts as 0, above 2 as 2).
std::string LicenseText(std::string_view text, int level);

// Further folding of a normalized text to plain lower-case ASCII words.
std::string Relax(std::string_view text);

// The whole text first, then, when the text has separator lines, the pieces between them.
std::vector<std::string> Split(std::string_view text);

}  // namespace licensedb::internal::normalize
