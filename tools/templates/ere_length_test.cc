/*
 * Table-driven checks of the length analysis: valid patterns with their bounds, malformed ones
 * with the exact error text, and the wrapper's fallback to unbounded. The table loops trace each
 * pattern, so a failure names the case it came from.
 */
#include "tools/templates/ere_length.h"

#include <gtest/gtest.h>

#include <string>

namespace verdaxis::tools::templates {
namespace {

struct LengthCase {
  const char* ere;
  int64_t min;
  int64_t max;
};

// In "((a|bc)d){2}" the inner group gives {1, 2}, the d makes it {2, 3}, and doubling gives {4,
// 6}. In the last case four levels reach 10^12, still below 2^40; the fifth would be 10^15 and
// saturates, for the least as well as the most.
TEST(EreLength, Bounds) {
  const LengthCase cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"are|is", 2, 3},
      {"Lesser|Library|()", 0, 7},
      {"GNU GENERAL PUBLIC LICENSE|", 0, 26},
      {"EXPRESS(ED)?", 7, 9},
      {".+", 1, kUnbounded},
      {".*", 0, kUnbounded},
      {"x*", 0, kUnbounded},
      {"-{1,2}", 1, 2},
      {".{54,64}", 54, 64},
      {"a{3}", 3, 3},
      {"a{2,}", 2, kUnbounded},
      {"(ab){2,3}c?", 4, 7},
      {"((a|bc)d){2}", 4, 6},
      {"[.,]*", 0, kUnbounded},
      {"[^.]+\\.", 2, kUnbounded},
      {"[]a]", 1, 1},           // ']' first is a member
      {"[[:alpha:]-]x", 2, 2},  // a class, then a literal '-'
      {"CeCILL[¹1]?", 6, 7},    // a two-byte character is one
      {"Ê?", 0, 1},
      {"CC-[ \\t\\r\\n\\f]{0,10}licensed", 11, 21},
      {"name\\(s\\)|name", 4, 7},
      {"Ce[\\[\\(]a[\\]\\)]", 5, 5},  // escapes inside brackets
      {"\\s+", 1, kUnbounded},
      {"\\bword\\b", 4, 4},
      {"^a$", 1, 1},
      {"(?i:abc)d", 4, 4},
      {"(?i)abc", 3, 3},
      {"a{b", 3, 3},  // a brace without a count is a literal
      {"(([0-9]+)\\.([0-9]+)\\.([0-9]+))?", 0, kUnbounded},
      {"(a{1000}){1000}", 1000000, 1000000},
      {"((((a{1000}){1000}){1000}){1000}){1000}", int64_t{1} << 40, int64_t{1} << 40},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.ere);
    auto got = EreLength(c.ere);
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(*got, (LengthBounds{c.min, c.max}));
  }
}

// "a|+" fails although a character precedes the plus, because each alternative starts afresh.
TEST(EreLength, Errors) {
  const std::pair<const char*, const char*> cases[] = {
      {"(ab", "unbalanced ("},      {"ab)", "unbalanced )"},
      {"[ab", "unterminated ["},    {"[[:alpha]", "unterminated ["},
      {"a{2", "bad repetition {2"}, {"a{3,1}", "bad repetition {3,1}"},
      {"*a", "nothing to repeat"},  {"a|+", "nothing to repeat"},
      {"ab\\", "trailing \\"},      {"(?=a)", "unsupported group (?"},
  };
  for (const auto& [ere, message] : cases) {
    SCOPED_TRACE(ere);
    auto got = EreLength(ere);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Text(), message);
  }
}

// 1000 and 1001 lie on either side of kMaxBoundedLength, which is itself still allowed. Past the
// limit the least of 1 survives, whereas an unreadable expression falls back to 0.
TEST(AltBounds, UnboundedWhenTooLongOrUnreadable) {
  std::string note;
  EXPECT_EQ(AltBounds("Ty Coon|Moe Ghoul", note), (LengthBounds{7, 9}));
  EXPECT_EQ(note, "");
  EXPECT_EQ(AltBounds(".{1,1000}", note), (LengthBounds{1, 1000}));
  EXPECT_EQ(note, "");
  EXPECT_EQ(AltBounds(".{1,1001}", note), (LengthBounds{1, kUnbounded}));
  EXPECT_EQ(note, "matches up to 1001 characters");
  EXPECT_EQ(AltBounds("(abc", note), (LengthBounds{0, kUnbounded}));
  EXPECT_EQ(note, "cannot analyse: unbalanced (");
}

}  // namespace
}  // namespace verdaxis::tools::templates
