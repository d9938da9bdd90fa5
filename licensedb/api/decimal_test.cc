/*
 * Checks the decimal writer against tables of exact strings, with finite values in one test and
 * refused ones in the other.
 */
#include "licensedb/api/decimal.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace licensedb::api {
namespace {

// The rows around 1e-6 and 1e21 pin where the notation switches: 1e-6 itself stays plain, while
// 1e21 already takes an exponent. Negative zero must keep its sign.
TEST(ShortestDecimalTest, ShortestRoundTrip) {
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
    ASSERT_TRUE(AppendShortestDecimal(out, c.in).has_value());
    EXPECT_EQ(out, c.out);
  }
}

TEST(ShortestDecimalTest, NonFiniteFails) {
  const struct {
    float in;
    std::string message;
  } cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), "unsupported value: NaN"},
      {std::numeric_limits<float>::infinity(), "unsupported value: +Inf"},
      {-std::numeric_limits<float>::infinity(), "unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    // The output starts non-empty, so a failing call that appended to it or cleared it would show.
    std::string out = "x";
    auto ok = AppendShortestDecimal(out, c.in);
    ASSERT_FALSE(ok.has_value());
    EXPECT_EQ(ok.error().Text(), c.message);
    EXPECT_EQ(out, "x");
  }
}

}  // namespace
}  // namespace licensedb::api
