#include "licensedb/internal/shared_database.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace licensedb::internal {
namespace {

// Threads that race for the database before it exists all get the one record, and it is built
// once: in a child process with LICENSE_DEBUG set, the build's count line appears exactly once.
TEST(SharedDatabaseTest, RacingThreadsGetOneBuild) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    setenv("LICENSE_DEBUG", "1", 1);
    std::vector<const db::database*> seen(8);
    std::vector<std::thread> threads;
    for (auto& s : seen) threads.emplace_back([&s] { s = &sharedDatabase(); });
    for (auto& t : threads) t.join();
    for (auto* s : seen) {
      if (s != seen[0] || s->licenseTexts.empty()) _exit(3);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string err;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << err;
  size_t count = 0;
  for (size_t at = 0; (at = err.find("Number of supported licenses:", at)) != std::string::npos;
       ++at) {
    ++count;
  }
  EXPECT_EQ(count, 1u) << err;
}

}  // namespace
}  // namespace licensedb::internal
