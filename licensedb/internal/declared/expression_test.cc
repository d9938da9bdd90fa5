/*
 * Drives parseExpression with tables of inputs and compares what comes back. Accepted inputs are
 * checked through the normalized text, the grouped form of the tree and the license and exception
 * lists; rejected ones through a fragment of the error message. Two further tests walk the node
 * vector directly and probe the depth and length limits from both sides. The tests share no state,
 * so they can run in any order.
 */
#include "licensedb/internal/declared/expression.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace licensedb::internal::declared {
namespace {

using testing::ElementsAreArray;
using testing::HasSubstr;

// Keeps `text` and `grouped` apart on purpose: `text` retains redundant parentheses while
// `grouped` derives them from the tree. So "( (MIT))" gives "((MIT))" as text but plain "MIT" as
// grouped.
TEST(ParseExpression, Valid) {
  const struct {
    std::string input;
    std::string text;     // normalized
    std::string grouped;  // the tree
    std::vector<std::string> licenses;
    std::vector<std::string> exceptions;
  } cases[] = {
      {"MIT", "MIT", "MIT", {"MIT"}, {}},
      {"  mit  ", "mit", "mit", {"mit"}, {}},
      {"MIT OR Apache-2.0 AND BSD-3-Clause",
       "MIT OR Apache-2.0 AND BSD-3-Clause",
       "MIT OR (Apache-2.0 AND BSD-3-Clause)",
       {"MIT", "Apache-2.0", "BSD-3-Clause"},
       {}},
      {"MIT AND Apache-2.0 OR BSD-3-Clause",
       "MIT AND Apache-2.0 OR BSD-3-Clause",
       "(MIT AND Apache-2.0) OR BSD-3-Clause",
       {"MIT", "Apache-2.0", "BSD-3-Clause"},
       {}},
      {"(MIT OR Apache-2.0) AND BSD-3-Clause",
       "(MIT OR Apache-2.0) AND BSD-3-Clause",
       "(MIT OR Apache-2.0) AND BSD-3-Clause",
       {"MIT", "Apache-2.0", "BSD-3-Clause"},
       {}},
      {"a or b OR c", "a OR b OR c", "a OR b OR c", {"a", "b", "c"}, {}},
      {"GPL-2.0-only WITH Classpath-exception-2.0 OR MIT",
       "GPL-2.0-only WITH Classpath-exception-2.0 OR MIT",
       "GPL-2.0-only WITH Classpath-exception-2.0 OR MIT",
       {"GPL-2.0-only", "MIT"},
       {"Classpath-exception-2.0"}},
      {"MIT AND GPL-2.0+ with Bison-exception-2.2",
       "MIT AND GPL-2.0+ WITH Bison-exception-2.2",
       "MIT AND GPL-2.0+ WITH Bison-exception-2.2",
       {"MIT", "GPL-2.0+"},
       {"Bison-exception-2.2"}},
      {"GPL-2.0+", "GPL-2.0+", "GPL-2.0+", {"GPL-2.0+"}, {}},
      {"LicenseRef-my-license AND DocumentRef-spdx-tool-1.2:LicenseRef-MIT-Style-2",
       "LicenseRef-my-license AND DocumentRef-spdx-tool-1.2:LicenseRef-MIT-Style-2",
       "LicenseRef-my-license AND DocumentRef-spdx-tool-1.2:LicenseRef-MIT-Style-2",
       {"LicenseRef-my-license", "DocumentRef-spdx-tool-1.2:LicenseRef-MIT-Style-2"},
       {}},
      {"( (MIT))", "((MIT))", "MIT", {"MIT"}, {}},
      {"(MIT\tOR\nISC)and(Zlib)",
       "(MIT OR ISC) AND (Zlib)",
       "(MIT OR ISC) AND Zlib",
       {"MIT", "ISC", "Zlib"},
       {}},
  };
  for (const auto& c : cases) {
    auto e = parseExpression(c.input);
    // An assertion rather than an expectation, because the lines below dereference `e`, which is
    // undefined when it holds an error. The first row that fails to parse therefore ends the whole
    // test.
    ASSERT_TRUE(e.has_value()) << c.input << ": " << e.error().Text();
    EXPECT_EQ(e->text, c.text) << c.input;
    EXPECT_EQ(e->grouped(), c.grouped) << c.input;
    EXPECT_THAT(e->licenses, ElementsAreArray(c.licenses)) << c.input;
    EXPECT_THAT(e->exceptions, ElementsAreArray(c.exceptions)) << c.input;
    // The normalized text reads back as the same expression.
    auto again = parseExpression(e->text);
    ASSERT_TRUE(again.has_value()) << e->text;
    // Equal text shows that normalizing is idempotent. The grouped comparison below guards the
    // structure: if "(MIT OR ISC) AND Zlib" lost its parentheses, it would group as "MIT OR (ISC
    // AND Zlib)".
    EXPECT_EQ(again->text, e->text);
    EXPECT_EQ(again->grouped(), e->grouped());
  }
}

// The input uses all three precedence levels without parentheses, so the tree must be Or(A, And(B,
// With(C))) with X held as the value of the With node rather than as a child.
TEST(ParseExpression, TreeShape) {
  auto e = parseExpression("A OR B AND C WITH X");
  ASSERT_TRUE(e.has_value());
  const ExpressionNode& root = e->nodes[e->root];
  EXPECT_EQ(e->root, e->nodes.size() - 1);
  ASSERT_EQ(root.kind, ExpressionNode::Kind::Or);
  ASSERT_EQ(root.children.size(), 2U);
  // Children are indices, not nodes, so each step down goes back through `e->nodes`.
  const ExpressionNode& right = e->nodes[root.children[1]];
  ASSERT_EQ(right.kind, ExpressionNode::Kind::And);
  const ExpressionNode& with = e->nodes[right.children[1]];
  EXPECT_EQ(with.kind, ExpressionNode::Kind::With);
  EXPECT_EQ(with.value, "X");
  EXPECT_EQ(e->nodes[with.children[0]].value, "C");
}

// Messages are matched by substring, so a row pins only the part it lists. Offsets are zero-based:
// in "MIT WITH X WITH Y" the second WITH starts at byte 11. Where two operators meet, as in "MIT
// AND OR ISC", the expected message blames the first one for its missing operand.
TEST(ParseExpression, Errors) {
  const struct {
    std::string input;
    std::string error;
  } cases[] = {
      {"", "empty expression"},
      {"   \n", "empty expression"},
      {"(MIT", "'(' at byte 0 is not closed"},
      {"((MIT) OR ISC", "'(' at byte 0 is not closed"},
      {"MIT)", "')' at byte 3 closes nothing"},
      {")", "')' at byte 0 closes nothing"},
      {"()", "empty parentheses"},
      {"MIT AND", "AND at byte 4 without an operand after it"},
      {"OR MIT", "OR at byte 0 without an operand before it"},
      {"MIT AND OR ISC", "AND at byte 4 without an operand after it"},
      {"(MIT OR)", "OR at byte 5 without an operand after it"},
      {"MIT WITH", "WITH at byte 4 without an operand after it"},
      {"MIT Apache-2.0", "no operator between MIT and Apache-2.0"},
      {"The MIT License", "no operator between The and MIT"},
      {"MIT (ISC)", "no operator between MIT and ("},
      {"MIT, Apache-2.0", "unexpected character ','"},
      {"MIT/X11", "unexpected character '/'"},
      {"MIT\x01", "unexpected character '\\x01'"},
      {"+MIT", "\"+\" after no identifier"},
      {"MIT++", "\"+\" after no identifier"},
      {"LicenseRef-", "malformed identifier"},
      {"LicenseRef-x+", "\"+\" after a reference"},
      {"DocumentRef-x:MIT", "names no LicenseRef"},
      {"DocumentRef-:LicenseRef-x", "malformed document reference"},
      {"a:b", "malformed identifier"},
      {"(MIT OR ISC) WITH X", "WITH at byte 13 after no single license"},
      {"MIT WITH X WITH Y", "WITH at byte 11 after no single license"},
      {"MIT WITH LicenseRef-x:y", "malformed"},
      {"MIT WITH (X)", "malformed exception"},
  };
  for (const auto& c : cases) {
    auto e = parseExpression(c.input);
    // The streamed message is evaluated only when the assertion fails, which is when `e` does hold
    // a value, so reading `e->text` is valid there.
    ASSERT_FALSE(e.has_value()) << c.input << " parsed as " << e->text;
    EXPECT_THAT(e.error().Text(), HasSubstr(c.error)) << c.input;
  }
}

TEST(ParseExpression, Bounds) {
  const auto nested = [](size_t depth) {
    return std::string(depth, '(') + "MIT" + std::string(depth, ')');
  };
  // The depth limit is inclusive: 64 nested parentheses parse and 65 are refused.
  EXPECT_TRUE(parseExpression(nested(kMaxExpressionDepth)).has_value());
  auto deep = parseExpression(nested(kMaxExpressionDepth + 1));
  ASSERT_FALSE(deep.has_value());
  EXPECT_THAT(deep.error().Text(), HasSubstr("nested deeper than 64"));
  // Far deeper input fails the same way, without recursing into it.
  EXPECT_FALSE(parseExpression(std::string(kMaxExpressionLength, '(')).has_value());

  // Starts at 1 byte and adds 5 per round, so 1638 rounds give 8191 bytes and 1639 operands; one
  // more round would pass 8192.
  std::string longest = "A";
  while (longest.size() + 5 <= kMaxExpressionLength) longest += " OR A";
  auto e = parseExpression(longest);
  ASSERT_TRUE(e.has_value());
  // A chain of one operator is a single node, so the root holds every operand directly instead of
  // a ladder of pairs.
  EXPECT_EQ(e->nodes[e->root].children.size(), e->licenses.size());
  // The padding is only spaces, which normalizing would drop, so this shows that the limit applies
  // to the raw input.
  auto tooLong = parseExpression(longest + std::string(kMaxExpressionLength, ' '));
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_THAT(tooLong.error().Text(), HasSubstr("longer than 8192 bytes"));
}

}  // namespace
}  // namespace licensedb::internal::declared
