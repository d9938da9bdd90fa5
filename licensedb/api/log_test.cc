#include "licensedb/api/log.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace licensedb::api {
namespace {

TEST(OneLine, EscapesWhatCouldBreakTheLine) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"LICENSE: cut", "LICENSE: cut"},
      {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
      {"\x1b[31mred", "\\x1b[31mred"},  // a terminal escape is shown, not obeyed
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"back\\slash", "back\\x5cslash"},  // so an escape in the text cannot pose as one
      {"\xc2\x9b"
       "2J",
       "\\u009b2J"},                               // a C1 control character
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // other characters pass through
      {"\xff\xc3", "\\xff\\xc3"},                  // invalid and truncated bytes
  };
  for (const auto& c : cases) EXPECT_EQ(OneLine(c.in), c.want) << c.in;
}

// Lines far longer than a pipe's atomic write, from many threads at once, arrive whole.
TEST(Warning, ConcurrentLinesDoNotInterleave) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(::dup2(fds[1], STDERR_FILENO), 0);
  ::close(fds[1]);
  std::string received;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) received.append(buf, n);
  });
  constexpr int kThreads = 8, kLines = 20;
  constexpr size_t kLength = 20000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      const std::string body(kLength, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) Warning(body);
    });
  }
  for (auto& w : writers) w.join();
  ::dup2(saved, STDERR_FILENO);  // closes the pipe's last write end, so the reader ends
  ::close(saved);
  reader.join();
  ::close(fds[0]);

  int lines = 0;
  for (size_t start = 0; start < received.size(); ++lines) {
    const size_t end = received.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = received.substr(start, end - start);
    const size_t body = line.find(" warning: ");
    ASSERT_NE(body, std::string::npos) << line.substr(0, 40);
    const std::string text = line.substr(body + 10);
    ASSERT_EQ(text.size(), kLength);
    EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
    start = end + 1;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
}  // namespace licensedb::api
