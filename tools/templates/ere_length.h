// The least and most characters that a POSIX extended regular expression of an SPDX <alt> can
// match, found from its syntax alone. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "licensedb/api/error.h"

namespace verdaxis::tools::templates {

// Bounds on the characters (code points) of a match; max is kUnbounded when there is none.
struct LengthBounds {
  int64_t min = 0;
  int64_t max = 0;

  friend bool operator==(const LengthBounds&, const LengthBounds&) = default;
};

inline constexpr int64_t kUnbounded = -1;

// A larger most is written as unbounded: no alt of the list stands for that much text.
inline constexpr int64_t kMaxBoundedLength = 1000;

// The bounds of `ere`: alternation, groups (with "(?flags:" and "(?flags)" prefixes), the
// quantifiers ? * + {m} {m,} {m,n}, bracket expressions (backslash escapes inside them too),
// escapes (\s \w \d and the like are one character, \b \B \< \> none), "." and the anchors.
// Errors: "unbalanced (", "unbalanced )", "unterminated [", "bad repetition {...}", "nothing
// to repeat", "trailing \".
licensedb::api::Expected<LengthBounds> EreLength(std::string_view ere);

// The bounds written for an <alt>: EreLength's, with max unbounded when the expression cannot be
// analysed or its most exceeds kMaxBoundedLength. `note` is left empty, or says why the most is
// unbounded although the expression does not say so.
LengthBounds AltBounds(std::string_view ere, std::string& note);

}  // namespace verdaxis::tools::templates
