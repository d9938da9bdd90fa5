#include "cmd/verdaxis/json.h"

#include <gtest/gtest.h>

namespace verdaxis::cli {
namespace {

std::string Quoted(std::string_view text) {
  std::string out;
  AppendJSONString(out, text);
  return out;
}

// U+202F is e2 80 af and shares its first two bytes with U+2028, so its row depends on the test of
// the third byte.
TEST(JSONStringTest, Escaping) {
  // The text with a zero byte needs its explicit length of 5, or it would end at once. One literal
  // is split before b, which would otherwise be read as a further hex digit.
  const struct {
    std::string in, out;
  } cases[] = {
      {"", R"("")"},
      {"LICENSE.md", R"("LICENSE.md")"},
      {"a&b", R"("a\u0026b")"},
      {"<x>", R"("\u003cx\u003e")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\0\x01\x1f\b\f", 5), R"("\u0000\u0001\u001f\u0008\u000c")"},
      {"\x7f/'", "\"\x7f/'\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       R"("a\u2028b\u2029")"},
      {"\xe2\x80\xaf", "\"\xe2\x80\xaf\""},  // U+202F is not a line separator
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD stays as it is
      // Each byte that is not part of a valid sequence is replaced on its own.
      {"a\xff", R"("a\ufffd")"},
      {"\xc3", R"("\ufffd")"},
      {"\xe2\x82x", R"("\ufffd\ufffdx")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong "/"
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\x80\xe2\x80\xa8", R"("\ufffd\u2028")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(Quoted(c.in), c.out);
  }
}

}  // namespace
}  // namespace verdaxis::cli
