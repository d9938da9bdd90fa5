#include "licensedb/internal/fastlog/fastlog.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

namespace licensedb::internal::fastlog {
namespace {

// Expected bit patterns were computed outside C++, by emulating each 32-bit float operation in
// order (every intermediate rounded to the nearest float); any reordering, contraction into a
// fused multiply-add or a changed constant shows up as a different pattern.
TEST(FastLog, BitExactValues) {
  struct Case {
    float x;
    uint32_t log2;
    uint32_t log;
  };
  const Case cases[] = {
      {0.0f, 0xc2fe0000, 0xc2b00f34},    // Log2(0) = -127 exactly, Log(0) about -88.03
      {1.0f, 0xb6200000, 0xb5ddce9e},    // Log(1) about -1.65e-06, not 0
      {2.0f, 0x3f7fffd8, 0x3f3171fc},    //
      {0.5f, 0xbf800014, 0xbf317234},    //
      {10.0f, 0x4054996e, 0x40135cd5},   //
      {530.0f, 0x4110cbd2, 0x40c8bae9},  // ndocs of the license database
      {1e-10f, 0xc204e0ab, 0xc1b8351d},  //
      {3e38f, 0x42ffa2dd, 0x42b13189},   //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(std::bit_cast<uint32_t>(Log2(c.x)), c.log2);
    EXPECT_EQ(std::bit_cast<uint32_t>(Log(c.x)), c.log);
  }
  EXPECT_EQ(Log2(0.0f), -127.0f);
  EXPECT_LT(Log(1.0f), 0.0f);
  EXPECT_NEAR(Log(1.0f), -1.65e-06f, 0.01e-06f);
}

// The approximation stays within about 1e-4 of the exact natural logarithm over the range of
// weights and ratios that the hasher and tf-idf feed it.
TEST(FastLog, CloseToExactLogarithm) {
  for (float x = 1e-6f; x < 1e6f; x *= 1.37f) {
    const double exact = std::log(static_cast<double>(x));
    EXPECT_NEAR(Log(x), exact, 1.5e-4) << x;
  }
}

}  // namespace
}  // namespace licensedb::internal::fastlog
