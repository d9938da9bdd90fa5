/*
 * Checks how errors chain: wrapping joins texts with ": " and keeps the cause and its errno
 * reachable, and Is matches a sentinel by identity, not by text. The errors are built in memory,
 * so no file named LICENSE is opened.
 */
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
  // The wrapper was given no errno of its own, so ENOENT must come up from the cause.
  EXPECT_EQ(outer.Errno(), ENOENT);
  EXPECT_EQ(Error("plain").Errno(), 0);
}

TEST(ErrorTest, IsFindsSentinelAnywhereInChainByIdentity) {
  const Error sentinel = Error::Sentinel("not a directory");
  // Identity has to survive copying, as Wrap is handed the sentinel below.
  const Error copy = sentinel;
  EXPECT_TRUE(copy.Is(sentinel));
  EXPECT_TRUE(Error::Wrap("ctx", Error::Wrap("inner", sentinel)).Is(sentinel));
  // The same text is not the same error: neither a plain error nor another sentinel.
  EXPECT_FALSE(Error("not a directory").Is(sentinel));
  EXPECT_FALSE(Error::Sentinel("not a directory").Is(sentinel));
  EXPECT_FALSE(sentinel.Is(Error("not a directory")));
  EXPECT_EQ(Error::Wrap("ctx", sentinel).Text(), "ctx: not a directory");
}

}  // namespace
}  // namespace licensedb::api
