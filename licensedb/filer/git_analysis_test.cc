// End to end: a repository served by git daemon and git http-backend is analysed by URL.

#include <gtest/gtest.h>

#include <memory>

#include "licensedb/analysis.h"
#include "licensedb/internal/git/testserver_internal.h"

namespace licensedb {
namespace {

namespace gt = internal::git::testing;

constexpr const char* kMIT =
    "MIT License\n\nCopyright (c) 2024 Example Authors\n\n"
    "Permission is hereby granted, free of charge, to any person obtaining a copy\n"
    "of this software and associated documentation files (the \"Software\"), to deal\n"
    "in the Software without restriction, including without limitation the rights\n"
    "to use, copy, modify, merge, publish, distribute, sublicense, and/or sell\n"
    "copies of the Software, and to permit persons to whom the Software is\n"
    "furnished to do so, subject to the following conditions:\n\n"
    "The above copyright notice and this permission notice shall be included in all\n"
    "copies or substantial portions of the Software.\n\n"
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR\n"
    "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,\n"
    "FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE\n"
    "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER\n"
    "LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,\n"
    "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE\n"
    "SOFTWARE.\n";

TEST(GitAnalysisTest, LicenseOfARepositoryGivenByURL) {
  gt::ScratchDir dir;
  // The license is reached through a link, and an older commit held another text.
  gt::MakeRepository(
      dir.path(), "project", "develop",
      "echo 'All rights reserved.' > COPYING.txt && git add -A && git commit -qm one && "
      "cat > COPYING.txt <<'END'\n" +
          std::string(kMIT) +
          "END\n"
          "ln -s COPYING.txt LICENSE && echo '# project' > README.md && "
          "git add -A && git commit -qm two");
  gt::GitDaemon daemon(dir.path());
  gt::HTTPBackend http(dir.path());
  const std::vector<std::string> args = {daemon.URL("project.git"), http.URL("project.git"),
                                         daemon.URL("missing.git")};
  auto results = Analyse(args);
  ASSERT_EQ(results.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(args[i]);
    EXPECT_EQ(results[i].Arg, args[i]);
    EXPECT_EQ(results[i].ErrStr, "");
    ASSERT_FALSE(results[i].Matches.empty());
    EXPECT_EQ(results[i].Matches[0].License, "MIT");
    EXPECT_GT(results[i].Matches[0].Confidence, 0.9f);
  }
  EXPECT_TRUE(results[2].Matches.empty());
  EXPECT_EQ(results[2].ErrStr, "could not clone repo from " + args[2] +
                                   ": remote error: no such repository: /missing.git");
}

// Stalled servers hold neither the pool nor the run: with a short clone time limit, many silent
// peers end together while a local directory and a good repository are analysed.
TEST(GitAnalysisTest, StalledPeersEndTogetherAndHoldNothingUp) {
  gt::ScratchDir dir;
  gt::MakeRepository(
      dir.path(), "project", "main",
      "cat > LICENSE <<'END'\n" + std::string(kMIT) + "END\ngit add -A && git commit -qm one");
  gt::Sh(dir.path(), "mkdir local && cat > local/LICENSE <<'END'\n" + std::string(kMIT) + "END\n");
  gt::GitDaemon daemon(dir.path());
  std::vector<std::unique_ptr<gt::SilentPeer>> silent;
  std::vector<std::string> args = {dir.path() + "/local", daemon.URL("project.git")};
  for (int i = 0; i < 40; ++i) {
    silent.push_back(std::make_unique<gt::SilentPeer>());
    args.push_back(silent.back()->URL());
  }
  Options options;
  options.CloneTimeLimit = std::chrono::seconds(2);
  auto results = Analyse(args, options);
  ASSERT_EQ(results.size(), args.size());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(args[i]);
    EXPECT_EQ(results[i].ErrStr, "");
    ASSERT_FALSE(results[i].Matches.empty());
    EXPECT_EQ(results[i].Matches[0].License, "MIT");
  }
  for (std::size_t i = 2; i < args.size(); ++i) {
    EXPECT_EQ(results[i].ErrStr,
              "could not clone repo from " + args[i] + ": the clone's time limit ran out");
  }
}

}  // namespace
}  // namespace licensedb
