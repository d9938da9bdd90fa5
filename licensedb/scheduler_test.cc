#include "licensedb/scheduler_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace licensedb {
namespace {

using namespace std::chrono_literals;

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
