// End to end: a repository served by git daemon and git http-backend is analysed by URL.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>

#include "licensedb/analysis.h"
#include "licensedb/filer/git.h"
#include "licensedb/internal/git/testing/testserver.h"
#include "licensedb/licensedb_internal.h"

namespace licensedb {
namespace {

namespace gt = internal::git::testing;
using namespace std::chrono_literals;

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

// The fixture repositories of the Git tests and the project's test data, served by every kind of
// server: filtering allowed, with and without fetches of any object by id, and forbidden.
class FilteredCloneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new gt::ScratchDir();
    const std::string base = dir_->path();
    const std::string data =
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "testdata").string();
    const std::string mit = "cat > COPYING.txt <<'END'\n" + std::string(kMIT) + "END\n";
    struct Fixture {
      std::string name, script;
    } fixtures[] = {
        // A link to the license; an older commit held another text.
        {"linked",
         "echo 'All rights reserved.' > COPYING.txt && git add -A && git commit -qm one && " + mit +
             "ln -s COPYING.txt LICENSE && echo '# project' > README.md"},
        // A pointer file to a Markdown license in a sub-directory, beside a large file that is
        // never read and a tree of sources.
        {"pointer", "mkdir -p docs src/a/b && cp " + data +
                        "/markup/LICENSE.md docs/COPYING.md && printf 'docs/COPYING.md\\n' > "
                        "LICENSE && seq 1 200000 > data.txt && echo x > src/a/b/x.c"},
        // License directories, one of them named in upper case, with a sub-directory; markup.
        {"licensedir", "mkdir -p LICENSES/old legal && " + mit +
                           "mv COPYING.txt LICENSES/MIT.txt && cp " + data +
                           "/markup/LICENSE.rst legal/COPYING.rst && cp " + data +
                           "/markup/LICENSE.html LICENSES/old/LICENSE.html && echo n > NOTES"},
        {"markup", "cp " + data + "/markup/* ."},
        // Links that lead nowhere, out of the tree and to a directory; a submodule; modes.
        {"odd",
         mit + "chmod +x COPYING.txt && ln -s missing LICENSE && ln -s ../out COPYING && "
               "mkdir LICENSES && ln -s LICENSES LICENSE.dir && "
               "git add -A && git commit -qm one && "
               "git update-index --add --cacheinfo 160000,$(git rev-parse HEAD),LICENSE.sub && "
               "git commit -qm last"},
        // Only READMEs: stated licenses, a URL, a file that the README names.
        {"readme-mit", "cp -r " + data + "/readme/mit/. ."},
        {"readme-apache", "cp -r " + data + "/readme/apache/. ."},
        {"readme-url", "cp -r " + data + "/readme/url/. ."},
        {"readme-reference", "cp -r " + data + "/readme/reference/. ."},
        // Nothing to find.
        {"none", "echo hello > README && echo x > main.c"},
    };
    for (const auto& f : fixtures) {
      const bool committed = f.script.ends_with("-qm last");
      gt::MakeRepository(base, f.name, "main",
                         committed ? f.script : f.script + " && git add -A && git commit -qm last");
      names_.push_back(f.name);
    }
  }
  static void TearDownTestSuite() { delete dir_; }

  static gt::ScratchDir* dir_;
  static std::vector<std::string> names_;
};
gt::ScratchDir* FilteredCloneTest::dir_ = nullptr;
std::vector<std::string> FilteredCloneTest::names_;

TEST_F(FilteredCloneTest, ReportsAreThoseOfTheWholeClone) {
  const gt::ServerConfig whole = {{"uploadpack.allowFilter", "false"}};
  const gt::ServerConfig kinds[] = {
      {{"uploadpack.allowFilter", "true"}},
      {{"uploadpack.allowFilter", "true"}, {"uploadpack.allowAnySHA1InWant", "true"}},
      {{"uploadpack.allowFilter", "true"},
       {"uploadpack.allowReachableSHA1InWant", "false"},
       {"uploadpack.allowAnySHA1InWant", "false"}},
      // Trees to depth 0 only: the root tree's filter is refused, the tree filter serves.
      {{"uploadpack.allowFilter", "true"}, {"uploadpackfilter.tree.maxDepth", "0"}},
      // Filtering, but not by tree depth: both tree filters are refused and the whole pack comes.
      {{"uploadpack.allowFilter", "true"},
       {"uploadpackfilter.allow", "false"},
       {"uploadpackfilter.blob:none.allow", "true"}},
  };
  gt::GitDaemon wholeDaemon(dir_->path(), true, whole);
  gt::HTTPBackend wholeHTTP(dir_->path(), true, whole);
  std::vector<std::string> wholeArgs;
  for (const auto& name : names_) {
    wholeArgs.push_back(wholeDaemon.URL(name + ".git"));
    wholeArgs.push_back(wholeHTTP.URL(name + ".git"));
  }
  const auto expected = Analyse(wholeArgs);
  // Every fixture has a report of its own; only "none" finds nothing.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(wholeArgs[i]);
    EXPECT_EQ(expected[i].ErrStr.empty(), wholeArgs[i].find("/none.git") == std::string::npos)
        << expected[i].ErrStr;
  }
  const std::size_t wholeBytes = wholeHTTP.BytesSent();
  for (const auto& config : kinds) {
    gt::GitDaemon daemon(dir_->path(), true, config);
    gt::HTTPBackend http(dir_->path(), true, config);
    std::vector<std::string> args;
    for (const auto& name : names_) {
      args.push_back(daemon.URL(name + ".git"));
      args.push_back(http.URL(name + ".git"));
    }
    const auto got = Analyse(args);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(args[i] + " with " + config.back().first + "=" + config.back().second);
      EXPECT_EQ(got[i].ErrStr, expected[i].ErrStr);
      ASSERT_EQ(got[i].Matches.size(), expected[i].Matches.size());
      for (std::size_t m = 0; m < got[i].Matches.size(); ++m) {
        EXPECT_EQ(got[i].Matches[m].License, expected[i].Matches[m].License);
        EXPECT_EQ(got[i].Matches[m].Confidence, expected[i].Matches[m].Confidence);
        EXPECT_EQ(got[i].Matches[m].File, expected[i].Matches[m].File);
      }
    }
    // Filtered, the large file and the sources never travel; refused, everything does.
    if (config.back().first != "uploadpackfilter.blob:none.allow") {
      EXPECT_LT(http.BytesSent() * 3, wholeBytes);
    } else {
      EXPECT_GT(http.BytesSent(), wholeBytes);
    }
  }
}

// Each listing's candidates come in one request: the reference list (asked for at once, without
// the capability advertisement), the commit with its root tree, then the license directories
// with the root's license files, then the files of those directories, and one request for each
// pointer file's target. A server that refuses the root tree's filter costs that refusal and a
// request for the root tree by id; one that filters only blobs, two refusals and then the whole
// pack; one that does not filter, the same.
TEST_F(FilteredCloneTest, OneRequestPerListingOverOneConnection) {
  gt::HTTPBackend root(dir_->path(), true, {{"uploadpack.allowFilter", "true"}});
  gt::HTTPBackend trees(
      dir_->path(), true,
      {{"uploadpack.allowFilter", "true"}, {"uploadpackfilter.tree.maxDepth", "0"}});
  gt::HTTPBackend blobs(dir_->path(), true,
                        {{"uploadpack.allowFilter", "true"},
                         {"uploadpackfilter.allow", "false"},
                         {"uploadpackfilter.blob:none.allow", "true"}});
  gt::HTTPBackend plain(dir_->path(), true);
  struct Case {
    std::string name;
    std::size_t root, trees, blobs, plain;  // requests to each server
  } cases[] = {
      {"linked", 3, 5, 4, 4},      // the link and its target are both license files at the root
      {"pointer", 5, 7, 4, 4},     // the target's directory, then the target
      {"licensedir", 4, 6, 4, 4},  // LICENSES/old is not listed
      {"markup", 3, 5, 4, 4},
      {"readme-mit", 3, 5, 4, 4},  // no license file: the READMEs come in their own request
  };
  for (const auto& c : cases) {
    for (auto [server, requests] : {std::pair{&root, c.root}, std::pair{&trees, c.trees},
                                    std::pair{&blobs, c.blobs}, std::pair{&plain, c.plain}}) {
      SCOPED_TRACE(c.name + " " + std::to_string(requests));
      const std::size_t before = server->Requests(), connections = server->Connections();
      auto results = Analyse({server->URL(c.name + ".git")});
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].ErrStr, "");
      EXPECT_EQ(server->Requests() - before, requests);
      // All of them over one connection, refusals included.
      EXPECT_EQ(server->Connections() - connections, 1u);
    }
  }
}

// What the analysis of a repository gave: the licenses found, and the warnings said.
struct Analysed {
  std::string Licenses;  // space-separated, or the error
  std::vector<std::string> Warnings;
};

Analysed analyse(const std::string& url, const internal::git::CloneOptions& options) {
  Analysed out;
  auto source = filer::FromGitURL(url, options);
  if (!source) {
    out.Licenses = source.error().Text();
    return out;
  }
  internal::Investigators with;
  with.Warn = [&](const std::string& message) { out.Warnings.push_back(message); };
  auto merged = Detect(**source, with, "p");
  if (!merged) {
    out.Licenses = merged.error().Text();
    return out;
  }
  for (const auto& [license, match] : *merged) {
    out.Licenses += (out.Licenses.empty() ? "" : " ") + license;
  }
  return out;
}

// However a server holds the fetches of the files its README names (it says nothing, it
// trickles, or it starts each pack and stalls), the clone and every later fetch end by the
// clone's time limit: the fetches that would start after it are not made, and each file is
// unreadable, with one warning. Each of the 12 fetches had a time limit of its own before.
TEST(GitBoundsTest, LaterFetchesEndByTheClonesTimeLimit) {
  constexpr int kNames = 12;
  struct Case {
    const char* name;
    gt::NamingPeer::Later later;
    std::chrono::milliseconds stall;
    const char* error;  // what each warning ends with, or a stall
  } cases[] = {
      {"silent", gt::NamingPeer::Later::Silent, 60s, "the clone's time limit ran out"},
      {"trickling", gt::NamingPeer::Later::Trickle, 60s, "the clone's time limit ran out"},
      {"stalled", gt::NamingPeer::Later::Stall, 1s, "the clone's time limit ran out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gt::NamingPeer peer(kNames, kMIT, c.later);
    internal::git::CloneOptions options;
    options.TimeLimit = 2s;
    options.Fetch.Timeouts.Stall = c.stall;
    const auto started = std::chrono::steady_clock::now();
    const Analysed got = analyse(peer.URL(), options);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(got.Licenses, "no license file was found");
    // The limit, and the time to see it: 12 fetches of 2 s, or of a 1 s stall, take far longer.
    EXPECT_LT(elapsed, 8s);
    EXPECT_LE(peer.LaterFetches(), 3);
    ASSERT_EQ(got.Warnings.size(), static_cast<std::size_t>(kNames));
    for (int i = 0; i < kNames; ++i) {
      const std::string& w = got.Warnings[static_cast<std::size_t>(i)];
      EXPECT_TRUE(w.starts_with("p: cannot find file d" + std::to_string(i + 1) + "/LICENSE: "))
          << w;
      EXPECT_TRUE(w.ends_with(c.error) || w.ends_with("peer stalled")) << w;
    }
  }
}

// What a child process reports of the analysis of a URL: its peak memory above what it held when
// it was forked (which is where its peak starts), and what the analysis gave.
struct ChildRun {
  long GrownKiB = -1;
  Analysed Got;
};

// A child process forked while the test has no other thread (before the server it will talk to
// starts), so that it inherits no lock another thread held; Run hands it the URL to analyse.
class ChildAnalysis {
 public:
  explicit ChildAnalysis(const internal::git::CloneOptions& options) {
    int in[2], out[2];
    if (::pipe(in) != 0) return;
    if (::pipe(out) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(in[1]);
      ::close(out[0]);
      std::string url;
      char c;
      while (::read(in[0], &c, 1) == 1 && c != '\n') url += c;
      rusage start{}, end{};
      ::getrusage(RUSAGE_SELF, &start);
      const Analysed got = analyse(url, options);
      ::getrusage(RUSAGE_SELF, &end);
      std::string report = std::to_string(end.ru_maxrss - start.ru_maxrss) + "\n" + got.Licenses;
      for (const auto& w : got.Warnings) report += "\n" + w;
      for (std::size_t at = 0; at < report.size();) {
        const ssize_t n = ::write(out[1], report.data() + at, report.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::_exit(0);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ChildAnalysis(const ChildAnalysis&) = delete;
  ChildAnalysis& operator=(const ChildAnalysis&) = delete;
  ~ChildAnalysis() {
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  ChildRun Run(const std::string& url) {
    ChildRun run;
    if (pid_ <= 0) return run;
    const std::string line = url + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return run;
    std::string report;
    char buf[4096];
    for (ssize_t n; (n = ::read(from_, buf, sizeof buf)) > 0;) report.append(buf, n);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
    std::istringstream lines(report);
    std::string got;
    if (std::getline(lines, got)) run.GrownKiB = std::stol(got);
    std::getline(lines, run.Got.Licenses);
    while (std::getline(lines, got)) run.Got.Warnings.push_back(got);
    return run;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// The sanitizers' allocator keeps freed memory in quarantine (256 MB by default) for a while.
constexpr long kQuarantineKiB =
#if defined(__SANITIZE_ADDRESS__)
    256 << 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    256 << 10;
#else
    0;
#endif
#else
    0;
#endif

// A server that adds trees nothing names to every later pack but the README's, whole or as
// deltas on one another and new ones each time: they are dropped as they are parsed, so that the
// repository holds what it asked for, and they count toward its inflation limit, so that junk
// past it ends the repository's fetches. The 4 directories and their files come in 8 packs, whose
// junk was all held before: 8 x 144 MB.
TEST(GitBoundsTest, JunkInLaterPacksIsDroppedAndCounted) {
  constexpr int kNames = 4;
  constexpr std::size_t kJunk = 48 << 20;
  struct Case {
    const char* name;
    gt::NamingPeer::Later later;
    std::uint64_t inflateLimit;
    const char* licenses;
    int fetches;  // later fetches made, the README's not counted
  } cases[] = {
      {"whole trees", gt::NamingPeer::Later::Junk, internal::git::kMaxInflatedTotal, "MIT", 8},
      {"deltas", gt::NamingPeer::Later::JunkDeltas, internal::git::kMaxInflatedTotal, "MIT", 8},
      // The first directory's pack holds 144 MB of junk, its file's passes 200 MB, and nothing
      // is fetched after it.
      {"past the limit", gt::NamingPeer::Later::Junk, 200 << 20, "no license file was found", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    internal::git::CloneOptions options;
    options.Pack.MaxInflatedTotal = c.inflateLimit;
    ChildAnalysis child(options);
    gt::NamingPeer peer(kNames, kMIT, c.later, kJunk);
    const ChildRun run = child.Run(peer.URL());
    ASSERT_GE(run.GrownKiB, 0) << "the child failed";
    EXPECT_EQ(run.Got.Licenses, c.licenses);
    EXPECT_EQ(peer.LaterFetches(), c.fetches);
    EXPECT_LT(run.GrownKiB, (256 << 10) + kQuarantineKiB) << "KiB of peak memory grown";
    if (c.fetches < 2 * kNames) {
      ASSERT_EQ(run.Got.Warnings.size(), static_cast<std::size_t>(kNames));
      for (const auto& w : run.Got.Warnings) {
        EXPECT_TRUE(w.ends_with("objects inflate beyond the limit")) << w;
      }
    } else {
      EXPECT_TRUE(run.Got.Warnings.empty());
    }
  }
}

}  // namespace
}  // namespace licensedb
