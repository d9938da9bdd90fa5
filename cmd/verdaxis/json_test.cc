/*
 * Holds both encoders to exact output with tables of inputs. The text cases cover escapes, valid
 * characters that stay raw and broken UTF-8. The float cases include values on both sides of the
 * points where the notation changes, and the failure cases check that nothing is appended.
 */
#include "cmd/verdaxis/json.h"

#include <cmath>
#include <limits>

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

// The expected digits are the fewest that read back as the same float: 1/3 needs eight,
// 0.33333334. 1e-6 and 1e20 are still plain, while the next float below 1e-6 and 1e21 itself use
// an exponent.
TEST(JSONFloatTest, ShortestRoundTrip) {
  const struct {
    float in;
    std::string out;
  } cases[] = {
      {0.95f, "0.95"},
      {0.845f, "0.845"},
      {1.0f, "1"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {-0.5f, "-0.5"},
      {0.1f, "0.1"},
      {1.0f / 3.0f, "0.33333334"},
      {123456.79f, "123456.79"},
      {1e-6f, "0.000001"},
      {1.5e-5f, "0.000015"},
      {std::nextafter(1e-6f, 0.0f), "9.999999e-7"},  // just below the switch
      {1e-7f, "1e-7"},
      {-2.5e-10f, "-2.5e-10"},
      {1e-45f, "1e-45"},
      {1e20f, "100000000000000000000"},
      {1.5e20f, "150000000000000000000"},
      {1e21f, "1e+21"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::string out;
    ASSERT_TRUE(AppendJSONFloat(out, c.in).has_value());
    EXPECT_EQ(out, c.out);
  }
}

TEST(JSONFloatTest, NonFiniteFails) {
  const struct {
    float in;
    std::string message;
  } cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), "unsupported value: NaN"},
      {std::numeric_limits<float>::infinity(), "unsupported value: +Inf"},
      {-std::numeric_limits<float>::infinity(), "unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    // Filled beforehand, so that a partly written number would show.
    std::string out = "x";
    auto ok = AppendJSONFloat(out, c.in);
    ASSERT_FALSE(ok.has_value());
    EXPECT_EQ(ok.error().Text(), c.message);
    EXPECT_EQ(out, "x");
  }
}

}  // namespace
}  // namespace verdaxis::cli
