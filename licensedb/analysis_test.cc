#include "licensedb/analysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "licensedb/analysis_internal.h"
#include "licensedb/filer/testing/temp_dir.h"

namespace licensedb {
namespace {

using namespace std::chrono_literals;

TEST(IsURLReference, Table) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"word", true},
      {"no/such/dir", true},
      {"../x", true},
      {"/abs/path", true},
      {"https://github.com/owner/repo.git", true},
      {"http://[::1]:8080/r", true},
      {"//host/path", true},
      {"a:b", true},  // a scheme and a path
      {"%41", true},
      {"?q#f", true},
      {"%zz", false},
      {"%4", false},
      {"a%2", false},
      {":x", false},
      {"1a:b", false},  // no scheme, and a colon in the first segment
      {"a\x01"
       "b",
       false},
      {"x\x7f", false},
      {"tab\there", false},
      {std::string("nul\0byte", 8), false},
      {"a b", false},
      {"git@host:owner/repo.git", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isURLReference(c.text), c.valid) << c.text;
}

TEST(IsRepositoryAddress, ShortSshFormBesideUrlReferences) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"git@host:owner/repo.git", true},
      {"github.com:owner/repo", true},
      {"[::1]:repo.git", true},
      {"https://github.com/owner/repo.git", true},
      {"no/such/dir", true},
      {"dir/%zz:c", false},  // a "/" before the ":": a path, and no URL reference
      {"git@host:", false},
      {":x", false},
      {"git@host:a b", false},
      {"%zz", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isRepositoryAddress(c.text), c.valid) << c.text;
}

TEST(Process, ErrorsOfEachKind) {
  filer::testing::TempDir dir;
  dir.write("file", "x");
  dir.mkdir("empty");
  dir.symlink(dir.at("missing"), "dangling");
  // Clone errors are matched up to the Git client's own reason.
  const std::string clone = "could not clone repo from ";
  struct Case {
    std::string arg;
    std::string err;
    bool prefix = false;
  };
  const Case cases[] = {
      {dir.at("file"), "not a directory"},
      {dir.at("file/x"), "stat " + dir.at("file/x") + ": not a directory"},
      {dir.at("no/such/dir"), clone + dir.at("no/such/dir") + ": ", true},
      {dir.at("dangling"), clone + dir.at("dangling") + ": ", true},
      {"", clone + ": ", true},
      {dir.at("bad%zz"), "arg should be a valid path or a URL"},
      {":nothing-here", "arg should be a valid path or a URL"},
      {dir.at("ctl\x01"), "arg should be a valid path or a URL"},
      {dir.path() + std::string("\0/empty", 7), "arg should be a valid path or a URL"},
      {dir.at("empty"), "no license file was found"},
      // The short SSH form reaches the Git filer, which refuses a host read as an option.
      {"git@-host:repo.git", clone + "git@-host:repo.git: ", true},
      // Too long to be a path: the status query's error, with the credentials hidden.
      {"https://user:s3cret@" + std::string(5000, 'h') + "/r.git",
       "stat https://<redacted>@" + std::string(5000, 'h') + "/r.git: file name too long"},
  };
  for (const auto& c : cases) {
    auto got = process(c.arg);
    ASSERT_FALSE(got) << c.arg;
    EXPECT_EQ(got.error().Text().find("s3cret"), std::string::npos) << got.error().Text();
    if (c.prefix) {
      EXPECT_TRUE(got.error().Text().starts_with(c.err)) << got.error().Text();
      EXPECT_GT(got.error().Text().size(), c.err.size());
    } else {
      EXPECT_EQ(got.error().Text(), c.err);
    }
  }
}

TEST(Process, SortsMatchesByConfidence) {
  filer::testing::TempDir dir;
  dir.write("LICENSE", std::string(200, 'x'));
  dir.write("COPYING", std::string(200, 'y'));
  internal::Investigators with;
  with.LicenseText = [](const std::string& content) -> internal::Confidences {
    if (content[0] == 'x') return {{"MIT", 0.5f}, {"Apache-2.0", 0.9f}, {"ISC", 0.7f}};
    return {{"MIT", 0.95f}};
  };
  auto got = processWith(dir.path(), with);
  ASSERT_TRUE(got) << got.error().Text();
  const std::vector<std::pair<std::string, std::string>> want = {
      {"MIT", "COPYING"}, {"Apache-2.0", "LICENSE"}, {"ISC", "LICENSE"}};
  ASSERT_EQ(got->size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*got)[i].License, want[i].first);
    EXPECT_EQ((*got)[i].File, want[i].second);
  }
  EXPECT_FLOAT_EQ((*got)[0].Confidence, 0.95f);
}

// Every file that showed a license is listed, best first; with digests asked for, each carries
// the SHA-1 of its bytes, read once, and a file cut at the read limit carries none.
TEST(Process, ListsEveryFileOfALicenseWithItsDigest) {
  filer::testing::TempDir dir;
  dir.write("LICENSE", "abc");
  dir.write("COPYING", "b" + std::string(200, 'y'));
  dir.mkdir("LICENSES");
  dir.write("LICENSES/MIT.txt", "c" + std::string(filer::kReadLimit, 'z'));
  internal::Investigators with;
  with.LicenseText = [](const std::string& content) -> internal::Confidences {
    if (content[0] == 'a') return {{"MIT", 0.9f}};
    if (content[0] == 'b') return {{"MIT", 0.9f}, {"ISC", 0.5f}};
    return {{"MIT", 1.0f}};
  };
  for (bool digests : {false, true}) {
    SCOPED_TRACE(digests);
    auto got = processWith(dir.path(), with, digests);
    ASSERT_TRUE(got) << got.error().Text();
    ASSERT_EQ(got->size(), 2u);
    const Match& mit = (*got)[0];
    EXPECT_EQ(mit.File, "LICENSES/MIT.txt");
    std::vector<std::tuple<std::string, float, std::string>> files;
    for (const FileMatch& f : mit.Files) files.emplace_back(f.File, f.Confidence, f.SHA1);
    // LICENSE and COPYING tie: by path. The digests are those of sha1sum.
    const std::string abc = digests ? "a9993e364706816aba3e25717850c26c9cd0d89d" : "";
    const std::string copying = digests ? "f3ec97ee66fdfc7322c6d8749e70bfc478e47610" : "";
    EXPECT_EQ(
        files,
        (std::vector<std::tuple<std::string, float, std::string>>{
            {"LICENSES/MIT.txt", 1.0f, ""}, {"COPYING", 0.9f, copying}, {"LICENSE", 0.9f, abc}}));
    ASSERT_EQ((*got)[1].Files.size(), 1u);
    EXPECT_EQ((*got)[1].Files[0].SHA1, copying);
  }
}

TEST(SortedMatches, EqualConfidencesPutCurrentIdentifiersFirstThenByName) {
  const std::unordered_map<std::string, api::Match> merged = {
      {"deprecated_GPL-3.0", {{}, 1.0f, "COPYING"}},
      {"GPL-3.0-or-later", {{}, 1.0f, "COPYING"}},
      {"GPL-3.0-only", {{}, 1.0f, "COPYING"}},
      {"AGPL-3.0-only", {{}, 0.87f, "COPYING"}},
      {"deprecated_AGPL-3.0", {{}, 0.87f, "COPYING"}}};
  std::vector<std::string> order;
  for (const Match& m : sortedMatches(merged)) order.push_back(m.License);
  EXPECT_EQ(order,
            (std::vector<std::string>{"GPL-3.0-only", "GPL-3.0-or-later", "deprecated_GPL-3.0",
                                      "AGPL-3.0-only", "deprecated_AGPL-3.0"}));
}

// Licenses within 0.01 of one another stand in the project's order: one in a file that says
// LICENSE first, then the one found earliest in its file; a license further below stays below.
TEST(SortedMatches, NearTiesGoInTheProjectsOrder) {
  const std::unordered_map<std::string, api::Match> merged = {
      {"BSD-2-Clause", {{}, 1.0f, "LICENSE", 900}},
      {"MIT", {{}, 0.995f, "LICENSE", 0}},
      {"Apache-2.0", {{}, 1.0f, "COPYING", 0}},
      {"ISC", {{}, 0.98f, "LICENSE", 0}}};
  std::vector<std::string> order;
  for (const Match& m : sortedMatches(merged)) order.push_back(m.License);
  EXPECT_EQ(order, (std::vector<std::string>{"MIT", "BSD-2-Clause", "Apache-2.0", "ISC"}));
}

// Declared licenses, which stand at no place of a text, keep the texts' project order and come
// after them in their run; each match says how it was shown.
TEST(SortedMatches, DeclaredLicensesComeAfterTheTextsOfTheirRun) {
  api::Match declared{{}, 1.0f, "package.json"};
  declared.Kind = api::Evidence::Declared;
  api::Match unknown = declared;
  unknown.Unknown = true;
  api::Match notice{{}, 0.995f, "LICENSE", 0};
  notice.Kind = api::Evidence::Notice;
  const std::unordered_map<std::string, api::Match> merged = {
      {"BSD-2-Clause", {{}, 1.0f, "LICENSE", 900}},
      {"Apache-2.0", notice},
      {"ISC", declared},
      {"BSD", unknown},
      {"Zlib", {{}, 0.5f, "COPYING", 0}}};
  std::vector<std::string> order;
  std::vector<Evidence> kinds;
  for (const Match& m : sortedMatches(merged)) {
    order.push_back(m.License + (m.Unknown ? "?" : ""));
    kinds.push_back(m.Kind);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Apache-2.0", "BSD-2-Clause", "BSD?", "ISC", "Zlib"}));
  EXPECT_EQ(kinds, (std::vector<Evidence>{Evidence::Notice, Evidence::Text, Evidence::Declared,
                                          Evidence::Declared, Evidence::Text}));
}

// A result names its argument without the credentials of a repository URL, so that no report
// gives a secret away; the work itself gets the argument as written.
TEST(Analyse, ResultsHideCredentials) {
  std::vector<std::string> seen;
  std::mutex mu;
  auto fake = [&](const std::string& arg) -> api::Expected<std::vector<Match>> {
    std::lock_guard lock(mu);
    seen.push_back(arg);
    return api::Fail("failed");
  };
  const std::vector<std::string> args = {"https://user:s3cret@example.com/x.git",
                                         "ssh://git:pw@example.com/x.git", "./dir@local"};
  const auto results = analyseWith(args, fake, 1);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].Arg, "https://<redacted>@example.com/x.git");
  EXPECT_EQ(results[1].Arg.find("pw"), std::string::npos) << results[1].Arg;
  EXPECT_EQ(results[2].Arg, "./dir@local");
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"./dir@local", "https://user:s3cret@example.com/x.git",
                                            "ssh://git:pw@example.com/x.git"}));
}

TEST(Analyse, OrderFailuresAndRepeats) {
  // "slow" finishes only after "fast", a later argument, has finished.
  std::mutex mu;
  std::condition_variable cv;
  bool fastDone = false;
  std::atomic<int> calls{0};
  auto fake = [&](const std::string& arg) -> api::Expected<std::vector<Match>> {
    ++calls;
    if (arg == "slow") {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return fastDone; });
      return std::vector<Match>{{"MIT", 1, "LICENSE"}};
    }
    if (arg == "fast") {
      std::lock_guard lock(mu);
      fastDone = true;
      cv.notify_all();
      return std::vector<Match>{{"ISC", 0.5f, "COPYING"}};
    }
    if (arg == "oom") throw std::bad_alloc();
    if (arg == "throws") throw 42;
    return api::Fail("failed " + arg);
  };
  const std::vector<std::string> args = {"slow", "oom", "fast", "x", "throws", "x"};
  auto results = analyseWith(args, fake, 2);
  ASSERT_EQ(results.size(), args.size());
  EXPECT_EQ(calls.load(), 6);
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(results[i].Arg, args[i]);
  ASSERT_EQ(results[0].Matches.size(), 1u);
  EXPECT_EQ(results[0].Matches[0].License, "MIT");
  EXPECT_EQ(results[0].ErrStr, "");
  EXPECT_EQ(results[1].ErrStr, "analysis failed: std::bad_alloc");
  EXPECT_TRUE(results[1].Matches.empty());
  ASSERT_EQ(results[2].Matches.size(), 1u);
  EXPECT_EQ(results[2].Matches[0].File, "COPYING");
  EXPECT_EQ(results[3].ErrStr, "failed x");
  EXPECT_EQ(results[4].ErrStr, "analysis failed: unknown exception");
  EXPECT_EQ(results[5].ErrStr, "failed x");
}

// Remote arguments are fetched beside the pool: with one worker, every local argument is done
// while all fetches still wait, and the fetched ones are then analysed on the pool.
TEST(Analyse, LocalArgumentsNeverWaitBehindFetches) {
  std::mutex mu;
  std::condition_variable cv;
  int localsDone = 0, fetchesWaiting = 0;
  bool fetchTimedOut = false;
  std::atomic<int> continuations{0};
  const std::vector<std::string> args = {"remote-a",      "1", "remote-b", "2", "3", "remote-fails",
                                         "remote-throws", "4"};
  Stages stages;
  stages.Remote = [](const std::string& arg) { return arg.starts_with("remote"); };
  stages.Fetch = [&](const std::string& arg) -> api::Expected<Continuation> {
    std::unique_lock lock(mu);
    ++fetchesWaiting;
    cv.notify_all();
    if (!cv.wait_for(lock, 10s, [&] { return localsDone == 4; })) fetchTimedOut = true;
    if (arg == "remote-fails") return api::Fail("unreachable");
    if (arg == "remote-throws") throw std::runtime_error("boom");
    return Continuation([&, arg]() -> api::Expected<std::vector<Match>> {
      ++continuations;
      return std::vector<Match>{{"MIT", 1, arg}};
    });
  };
  stages.Local = [&](const std::string& arg) -> api::Expected<std::vector<Match>> {
    std::lock_guard lock(mu);
    ++localsDone;
    cv.notify_all();
    return std::vector<Match>{{"ISC", 1, arg}};
  };
  auto results = analyseWith(args, stages, 1, 4);
  EXPECT_FALSE(fetchTimedOut);
  EXPECT_EQ(fetchesWaiting, 4);
  EXPECT_EQ(continuations.load(), 2);
  ASSERT_EQ(results.size(), args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    SCOPED_TRACE(args[i]);
    EXPECT_EQ(results[i].Arg, args[i]);
    if (args[i] == "remote-fails") {
      EXPECT_EQ(results[i].ErrStr, "unreachable");
    } else if (args[i] == "remote-throws") {
      EXPECT_EQ(results[i].ErrStr, "analysis failed: boom");
    } else {
      ASSERT_EQ(results[i].Matches.size(), 1u);
      EXPECT_EQ(results[i].Matches[0].License, args[i].starts_with("remote") ? "MIT" : "ISC");
      EXPECT_EQ(results[i].Matches[0].File, args[i]);
    }
  }
}

// The idle work runs once, while fetches still wait, and not at all without remote arguments.
TEST(Analyse, IdleWorkOverlapsTheFetches) {
  for (std::size_t workers : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(workers);
    std::mutex mu;
    std::condition_variable cv;
    int idle = 0;
    bool fetchTimedOut = false;
    Stages stages;
    stages.Remote = [](const std::string& arg) { return arg.starts_with("remote"); };
    stages.Fetch = [&](const std::string&) -> api::Expected<Continuation> {
      std::unique_lock lock(mu);
      if (!cv.wait_for(lock, 10s, [&] { return idle > 0; })) fetchTimedOut = true;
      return api::Fail("unreachable");
    };
    stages.Local = [](const std::string&) -> api::Expected<std::vector<Match>> {
      return std::vector<Match>{};
    };
    stages.Idle = [&] {
      std::lock_guard lock(mu);
      ++idle;
      cv.notify_all();
    };
    auto results = analyseWith({"remote-a", "1", "remote-b", "2"}, stages, workers, 2);
    EXPECT_FALSE(fetchTimedOut);
    EXPECT_EQ(idle, 1);
    EXPECT_EQ(results[0].ErrStr, "unreachable");
    EXPECT_EQ(results[2].ErrStr, "unreachable");
    idle = 0;
    analyseWith({"1", "2"}, stages, workers, 2);
    EXPECT_EQ(idle, 0);
  }
}

// Fetches wait side by side, as many as the fetch bound allows and never more.
TEST(Analyse, FetchesRunSideBySideUpToTheirBound) {
  for (std::size_t bound : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
    SCOPED_TRACE(bound);
    std::mutex mu;
    std::condition_variable cv;
    std::size_t active = 0, most = 0;
    Stages stages;
    stages.Remote = [](const std::string&) { return true; };
    stages.Fetch = [&](const std::string&) -> api::Expected<Continuation> {
      std::unique_lock lock(mu);
      most = std::max(most, ++active);
      cv.notify_all();
      cv.wait_for(lock, 300ms, [&] { return active >= bound; });
      --active;
      return api::Fail("stalled");
    };
    auto results = analyseWith(std::vector<std::string>(8, "remote"), stages, 2, bound);
    EXPECT_EQ(most, bound);
    for (const auto& r : results) EXPECT_EQ(r.ErrStr, "stalled");
  }
  EXPECT_EQ(fetchPoolSize(0), 0u);
  EXPECT_EQ(fetchPoolSize(5), 5u);
  EXPECT_LE(fetchPoolSize(100000), 256u);
}

TEST(Analyse, ThousandsOfArguments) {
  filer::testing::TempDir dir;
  dir.mkdir("empty");
  std::vector<std::string> args;
  for (int i = 0; i < 5000; ++i) {
    args.push_back(i % 2 == 0 ? dir.at("empty") : dir.at("missing-" + std::to_string(i)));
  }
  auto results = Analyse(args);
  ASSERT_EQ(results.size(), args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    ASSERT_EQ(results[i].Arg, args[i]);
    if (i % 2 == 0) {
      ASSERT_EQ(results[i].ErrStr, "no license file was found");
    } else {
      ASSERT_TRUE(results[i].ErrStr.starts_with("could not clone repo from " + args[i] + ": "))
          << results[i].ErrStr;
    }
  }
  EXPECT_TRUE(Analyse({}).empty());
}

// The streaming form reads no further ahead than its bound on remote arguments in flight, hands
// every result over once with its argument's index, and never reads again after the end.
TEST(AnalyseStream, ReadsOnlyAsFarAsTheBoundOfRemoteArgumentsInFlight) {
  constexpr std::size_t kBound = 3, kArgs = 12;
  std::mutex mu;
  std::condition_variable cv;
  std::size_t reads = 0, handed = 0, mostAhead = 0;
  bool readAfterEnd = false, fetchTimedOut = false;
  std::vector<int> seen(kArgs, 0);
  ArgumentSource next = [&]() -> std::optional<std::string> {
    std::lock_guard lock(mu);
    if (reads > kArgs) readAfterEnd = true;
    if (reads == kArgs) {
      ++reads;
      return std::nullopt;
    }
    mostAhead = std::max(mostAhead, reads + 1 - handed);  // the one read now included
    cv.notify_all();
    return "remote-" + std::to_string(reads++);
  };
  Stages stages;
  stages.Remote = [](const std::string& arg) { return arg.starts_with("remote"); };
  stages.Fetch = [&](const std::string& arg) -> api::Expected<Continuation> {
    {
      // The first fetches hold on until reading has gone as far as it may.
      std::unique_lock lock(mu);
      if (!cv.wait_for(lock, 10s, [&] { return reads >= kBound; })) fetchTimedOut = true;
    }
    if (arg.ends_with("1")) return api::Fail("unreachable " + arg);
    return Continuation([arg]() -> api::Expected<std::vector<Match>> {
      return std::vector<Match>{{"MIT", 1, arg}};
    });
  };
  ResultSink done = [&](std::size_t i, Result result) {
    std::lock_guard lock(mu);
    ++handed;
    ASSERT_LT(i, kArgs);
    ++seen[i];
    const std::string arg = "remote-" + std::to_string(i);
    EXPECT_EQ(result.Arg, arg);
    if (arg.ends_with("1")) {
      EXPECT_EQ(result.ErrStr, "unreachable " + arg);
    } else {
      ASSERT_EQ(result.Matches.size(), 1u);
      EXPECT_EQ(result.Matches[0].File, arg);
    }
  };
  analyseStream(next, done, stages, 1, 8, kBound);
  EXPECT_FALSE(fetchTimedOut);
  EXPECT_FALSE(readAfterEnd);
  EXPECT_EQ(mostAhead, kBound);
  EXPECT_EQ(seen, std::vector<int>(kArgs, 1));
}

// Results come out in completion order, a throwing source ends the reading, and what was read
// before it is still analysed.
TEST(AnalyseStream, CompletionOrderAndAFailingSource) {
  // "slow" finishes only once the results of the two arguments read after it have been handed
  // over.
  std::mutex mu;
  std::condition_variable cv;
  int handed = 0;
  const std::vector<std::string> args = {"slow", "fast", "x"};
  std::size_t reads = 0;
  ArgumentSource next = [&]() -> std::optional<std::string> {
    if (reads == args.size()) throw std::runtime_error("read error");
    return args[reads++];
  };
  auto fake = [&](const std::string& arg) -> api::Expected<std::vector<Match>> {
    std::unique_lock lock(mu);
    if (arg == "slow") cv.wait(lock, [&] { return handed == 2; });
    return api::Fail("done " + arg);
  };
  std::vector<std::pair<std::size_t, std::string>> order;
  ResultSink done = [&](std::size_t i, Result result) {
    order.emplace_back(i, result.Arg + ": " + result.ErrStr);
    std::lock_guard lock(mu);
    ++handed;
    cv.notify_all();
  };
  analyseStream(next, done, Stages{nullptr, nullptr, fake, nullptr}, 2, 0, 1);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order.back(), (std::pair<std::size_t, std::string>{0, "slow: done slow"}));
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order[1], (std::pair<std::size_t, std::string>{1, "fast: done fast"}));
  EXPECT_EQ(order[2], (std::pair<std::size_t, std::string>{2, "x: done x"}));
}

// The public streaming form gives, argument for argument, what the all-at-once form gives.
TEST(AnalyseStream, SameResultsAsAnalyse) {
  filer::testing::TempDir dir;
  dir.mkdir("empty");
  dir.write("file", "");
  const std::string markup = VERDAXIS_TESTDATA "/markup";
  std::vector<std::string> args;
  for (int i = 0; i < 300; ++i) {
    const std::string kinds[] = {dir.at("empty"), markup, dir.at("missing") + std::to_string(i),
                                 dir.at("file")};
    args.push_back(kinds[i % 4]);
  }
  const auto expected = Analyse(args);
  std::size_t read = 0;
  std::vector<Result> streamed(args.size());
  std::vector<int> calls(args.size(), 0);
  Analyse(
      [&]() -> std::optional<std::string> {
        if (read == args.size()) return std::nullopt;
        return args[read++];
      },
      [&](std::size_t i, Result result) {
        ++calls[i];
        streamed[i] = std::move(result);
      });
  EXPECT_EQ(calls, std::vector<int>(args.size(), 1));
  for (std::size_t i = 0; i < args.size(); ++i) {
    ASSERT_EQ(streamed[i].Arg, expected[i].Arg);
    ASSERT_EQ(streamed[i].ErrStr, expected[i].ErrStr);
    ASSERT_EQ(streamed[i].Matches.size(), expected[i].Matches.size()) << args[i];
    for (std::size_t m = 0; m < expected[i].Matches.size(); ++m) {
      EXPECT_EQ(streamed[i].Matches[m].License, expected[i].Matches[m].License);
      EXPECT_EQ(streamed[i].Matches[m].File, expected[i].Matches[m].File);
    }
  }
}

TEST(Analyse, PoolIsBounded) {
  EXPECT_EQ(poolSize(0), 1u);
  EXPECT_EQ(poolSize(1), 1u);
  EXPECT_LE(poolSize(3), 3u);
  EXPECT_GE(poolSize(100000), 1u);
  EXPECT_LE(poolSize(100000), 256u);
  // Far more workers than arguments asked for: each argument is still processed once.
  std::atomic<int> calls{0};
  auto results = analyseWith(
      {"a", "b"},
      [&](const std::string& arg) -> api::Expected<std::vector<Match>> {
        ++calls;
        return std::vector<Match>{{arg, 1, arg}};
      },
      1000);
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(results[1].Matches[0].License, "b");
}

}  // namespace
}  // namespace licensedb
