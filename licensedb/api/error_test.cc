#include "licensedb/api/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace licensedb::api {
namespace {

TEST(ErrorTest, WrapChainsTextCauseAndErrno) {
  Error inner = Error::FromErrno("open LICENSE", ENOENT);
  Error outer = Error::Wrap("cannot read file LICENSE", inner);
  EXPECT_EQ(inner.Text(), "open LICENSE: no such file or directory");
  EXPECT_EQ(outer.Text(), "cannot read file LICENSE: open LICENSE: no such file or directory");
  ASSERT_NE(outer.Cause(), nullptr);
  EXPECT_EQ(outer.Cause()->Text(), inner.Text());
  EXPECT_EQ(outer.Errno(), ENOENT);
  EXPECT_EQ(Error("plain").Errno(), 0);
}

TEST(ErrorTest, IsFindsSentinelAnywhereInChain) {
  const Error sentinel("not a directory");
  EXPECT_TRUE(Error("not a directory").Is(sentinel));
  EXPECT_TRUE(Error::Wrap("ctx", Error("not a directory")).Is(sentinel));
  EXPECT_FALSE(Error("not a directory!").Is(sentinel));
}

}  // namespace
}  // namespace licensedb::api
