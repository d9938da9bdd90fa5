#include "cmd/verdaxis/progress.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "licensedb/api/log.h"

namespace verdaxis::cli {
namespace {

using namespace std::chrono_literals;

TEST(ProgressTextTest, CountsRateAndElapsed) {
  const struct {
    std::size_t done, read;
    bool allRead;
    std::chrono::steady_clock::duration elapsed;
    std::string text;
  } cases[] = {
      {3, 10, true, 2s, "3/10 projects, 1.5/s, 0:00:02"},
      {0, 2, true, 0s, "0/2 projects, 0.0/s, 0:00:00"},
      {7, 9, false, 3500ms, "7 projects, 9 read, 2.0/s, 0:00:03"},
      {1, 2, false, 1s, "1 project, 2 read, 1.0/s, 0:00:01"},
      {0, 1, true, 1s, "0/1 project, 0.0/s, 0:00:01"},
      {100000, 100000, true, 3725s, "100000/100000 projects, 26.8/s, 1:02:05"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressText(c.done, c.read, c.allRead, c.elapsed), c.text);
  }
}

// What the line writes: nothing for a single project or when disabled; otherwise redraws that
// each erase the line first, output kept apart from it, and a final state ending the line.
TEST(ProgressTest, WhatItDraws) {
  auto run = [](bool enabled, std::size_t projects) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    {
      // Destroyed at the end of this block, while the pipe is still open, so the destructor's
      // final drawing is captured too.
      Progress progress(fds[1], enabled, true);
      for (std::size_t i = 0; i < projects; ++i) progress.Read();
      progress.AllRead();
      progress.Done();
      progress.Around([&] { EXPECT_EQ(write(fds[1], "OUT", 3), 3); });
      for (std::size_t i = 1; i < projects; ++i) progress.Done();
    }
    // The loop below sees end of file only once this end is closed.
    close(fds[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    close(fds[0]);
    return got;
  };
  EXPECT_EQ(run(false, 3), "OUT");
  EXPECT_EQ(run(true, 1), "OUT");
  const std::string drawn = run(true, 3);
  EXPECT_TRUE(drawn.starts_with("\r\033[K1/3 projects, ")) << drawn;
  EXPECT_NE(drawn.find("\r\033[KOUT\r\033[K1/3 projects, "), std::string::npos) << drawn;
  // Drawings in between may be skipped by the redraw limit, so only the last one is checked for
  // 3/3.
  const auto last = drawn.rfind("\r\033[K");
  EXPECT_TRUE(drawn.substr(last).starts_with("\r\033[K3/3 projects, ")) << drawn;
  EXPECT_TRUE(drawn.ends_with("\n")) << drawn;
}

// A warning while the line is shown takes a line of its own: the progress line is erased before
// it and drawn again after it, never written into. After Finish the log is left alone.
TEST(ProgressTest, WarningsEraseAndRedrawTheLine) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int savedErr = dup(STDERR_FILENO);
  ASSERT_EQ(dup2(fds[1], STDERR_FILENO), STDERR_FILENO);
  {
    Progress progress(fds[1], true, false);
    progress.Read();
    progress.Read();
    progress.Done();
    licensedb::api::Warning("a: LICENSE: unreadable");
  }
  licensedb::api::Warning("after");
  dup2(savedErr, STDERR_FILENO);
  close(savedErr);
  close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  close(fds[0]);
  const auto warning = got.find(" warning: a: LICENSE: unreadable\n");
  ASSERT_NE(warning, std::string::npos) << got;
  // The line is erased right before the warning's time stamp ("2027/01/03 01:40:00") and drawn
  // again right after the warning.
  const auto erased = got.rfind("\r\033[K", warning);
  ASSERT_NE(erased, std::string::npos) << got;
  EXPECT_EQ(warning - (erased + 4), std::string_view("2027/01/03 01:40:00").size()) << got;
  EXPECT_TRUE(got.substr(warning).find("\n\r\033[K1 project, 2 read, ") != std::string::npos)
      << got;
  EXPECT_TRUE(got.ends_with(" warning: after\n")) << got;
  EXPECT_EQ(got.find("\r\033[K", got.rfind(" warning: after")), std::string::npos) << got;
}

}  // namespace
}  // namespace verdaxis::cli
