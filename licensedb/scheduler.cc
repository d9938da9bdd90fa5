// The scheduler: the worker pool over the arguments and the fetch threads beside it that wait on
// the network for remote ones.

#include "licensedb/scheduler_internal.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

namespace licensedb {

namespace {

// Threads per core for the analysis: clones no longer wait on it, but a core can still use
// more than one thread while another waits on the disk.
constexpr std::size_t kWorkersPerCore = 4;
constexpr std::size_t kMaxWorkers = 256;
// Remote fetches that may wait on the network at once, each on its own thread outside the
// pool: a stalled peer holds one of these and no analysis slot.
constexpr std::size_t kMaxConcurrentFetches = 256;

template <class Work>
Result analyseOne(const std::string& arg, Work&& work) {
  Result result;
  result.Arg = ShownArgument(arg);
  try {
    auto matches = work();
    if (matches) {
      result.Matches = std::move(*matches);
    } else {
      result.ErrStr = matches.error().Text();
    }
  } catch (const std::exception& e) {
    result.Matches.clear();
    result.ErrStr = std::string("analysis failed: ") + e.what();
  } catch (...) {
    result.Matches.clear();
    result.ErrStr = "analysis failed: unknown exception";
  }
  return result;
}

}  // namespace

std::size_t poolSize(std::size_t args) {
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(std::min(cores * kWorkersPerCore, kMaxWorkers), 1,
                                 std::max<std::size_t>(args, 1));
}

std::size_t fetchPoolSize(std::size_t remoteArgs) {
  return std::min(remoteArgs, kMaxConcurrentFetches);
}

std::size_t streamRemoteBound() { return 2 * kMaxConcurrentFetches; }

namespace {

// The shared state of one analyseStream call. Every member is guarded by `mu_`; the reading of
// the source is serialised by `readMu_` instead, so that workers queue for the next argument on
// a mutex (one wakes at a time) rather than all on a condition. Workers wait on `cv_` only for
// fetched work or the end, fetch threads on `fetchCv_` for arguments to fetch.
class Stream {
 public:
  // Up to `workers` workers, the calling thread among them.
  Stream(const ArgumentSource& next, const ResultSink& done, const Stages& stages,
         std::size_t workers, std::size_t fetchers, std::size_t remoteBound)
      : next_(next),
        done_(done),
        stages_(stages),
        workers_(std::max<std::size_t>(workers, 1)),
        fetchers_(fetchers),
        remoteBound_(std::max<std::size_t>(remoteBound, 1)),
        idleRun_(!stages.Idle) {}

  // A worker's loop: fetched continuations first, then the next argument, until nothing is left.
  void work() noexcept {
    while (true) {
      {
        std::unique_lock lock(mu_);
        if (!fetched_.empty()) {
          auto [i, arg, rest] = std::move(fetched_.front());
          fetched_.pop_front();
          lock.unlock();
          hand(i, [&] { return analyseOne(arg, rest); });
          lock.lock();
          remoteDone();
          continue;
        }
        if (exhausted_ || remote_ + reserved_ >= remoteBound_) {
          if (exhausted_ && reserved_ == 0 && remote_ == 0) return;
          if (fetchThreads_ == 0 && !toFetch_.empty()) {
            // No fetch thread could be started: the workers fetch too.
            lock.unlock();
            fetchOne();
            continue;
          }
          if (!idleRun_ && remote_ > 0) {
            // Nothing to do while fetches wait on the network: the idle work, once.
            idleRun_ = true;
            lock.unlock();
            try {
              stages_.Idle();
            } catch (...) {
              // Only a head start: whatever it would have built is built when first needed.
            }
            continue;
          }
          cv_.wait(lock);
          continue;
        }
      }
      readOne();
    }
  }

  // Joins the worker threads, once the calling thread's work has returned: the last of them
  // may still start others, until the end is known.
  void joinWorkers() {
    while (true) {
      std::vector<std::thread> threads;
      {
        std::lock_guard lock(mu_);
        threads.swap(workerThreadList_);
      }
      if (threads.empty()) return;
      for (auto& t : threads) t.join();
    }
  }

  // Joins the fetch threads, once every worker has returned.
  void joinFetchers() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      threads.swap(fetchThreadList_);
      fetchCv_.notify_all();
    }
    for (auto& t : threads) t.join();
  }

 private:
  // Reads the next argument, if the bound and the end allow, and runs it when it is local.
  void readOne() {
    std::unique_lock reading(readMu_);
    std::size_t i;
    {
      std::lock_guard lock(mu_);
      if (exhausted_ || remote_ + reserved_ >= remoteBound_) return;  // changed while queued
      ++reserved_;                                                    // this argument may be remote
      i = index_;
    }
    std::optional<std::string> arg;
    try {
      arg = next_();
    } catch (...) {
      arg.reset();  // a failing source ends the reading
    }
    if (!arg) {
      std::lock_guard lock(mu_);
      exhausted_ = true;
      --reserved_;
      wakeAll();
      return;
    }
    {
      std::lock_guard lock(mu_);
      ++index_;
      // The argument still counts as reserved, so no worker takes the end for known before
      // the new one runs.
      startWorkerIfNeeded();
    }
    reading.unlock();
    bool far = false;
    try {
      far = stages_.Remote && stages_.Remote(*arg);
    } catch (...) {
      // Left to the local stage, which records whatever goes wrong.
    }
    {
      std::lock_guard lock(mu_);
      --reserved_;
      // A worker may wait for room under the bound (no system call when none does).
      cv_.notify_all();
      if (far) {
        try {
          toFetch_.emplace_back(i, *arg);
          ++remote_;
          startFetcherIfNeeded();
          fetchCv_.notify_one();
          return;
        } catch (...) {
          // No room to queue it: it runs here instead.
        }
      }
      if (exhausted_ && reserved_ == 0) fetchCv_.notify_all();  // the end may now be known
    }
    hand(i, [&] { return analyseOne(*arg, [&] { return stages_.Local(*arg); }); });
  }

  // Counts a remote argument handed over; called with `mu_` held.
  void remoteDone() {
    --remote_;
    // A worker may wait for room under the bound, or for the end.
    cv_.notify_all();
  }

  // Wakes every waiting worker and fetch thread; called with `mu_` held.
  void wakeAll() {
    cv_.notify_all();
    fetchCv_.notify_all();
  }

  // Starts one more worker, as each argument is read, until the pool is full: a run of one
  // argument starts one helper, not the whole pool. Called with `mu_` held.
  void startWorkerIfNeeded() {
    if (startedWorkers_ >= workers_) return;
    try {
      workerThreadList_.emplace_back([this] { work(); });
      ++startedWorkers_;
    } catch (...) {
      // Fewer workers than asked for: those running do the rest.
      startedWorkers_ = workers_;
    }
  }

  // Starts one more fetch thread when more arguments wait than idle fetch threads can take; called
  // with `mu_` held.
  void startFetcherIfNeeded() {
    if (toFetch_.size() <= idleFetchers_ || fetchThreads_ >= fetchers_) return;
    try {
      fetchThreadList_.emplace_back([this] { fetchLoop(); });
      ++fetchThreads_;
    } catch (...) {
      // The running fetch threads, or the workers, fetch this one.
    }
  }

  void fetchLoop() noexcept {
    std::unique_lock lock(mu_);
    while (true) {
      if (!toFetch_.empty()) {
        lock.unlock();
        fetchOne();
        lock.lock();
        continue;
      }
      // No remote argument can come any more once reading is over.
      if (exhausted_ && reserved_ == 0) return;
      ++idleFetchers_;
      fetchCv_.wait(lock);
      --idleFetchers_;
    }
  }

  // Takes the next argument to fetch, if any, and fetches it: its continuation goes to the
  // workers, or its failure is handed over at once.
  void fetchOne() noexcept {
    std::size_t i;
    std::string arg;
    {
      std::lock_guard lock(mu_);
      if (toFetch_.empty()) return;
      i = toFetch_.front().first;
      arg = std::move(toFetch_.front().second);
      toFetch_.pop_front();
    }
    std::optional<Continuation> rest;
    std::optional<Result> failed;
    try {
      Result result = analyseOne(arg, [&]() -> api::Expected<std::vector<Match>> {
        auto next = stages_.Fetch(arg);
        if (!next) return api::Fail(next.error());
        rest = std::move(*next);
        return std::vector<Match>{};
      });
      if (!rest) failed = std::move(result);
    } catch (...) {
      // Even the error could not be recorded (memory is short).
    }
    std::unique_lock lock(mu_);
    if (rest) {
      try {
        fetched_.emplace_back(i, std::move(arg), std::move(*rest));
        cv_.notify_one();
        return;
      } catch (...) {
        failed.reset();
      }
    }
    lock.unlock();
    if (failed) {
      deliver(i, std::move(*failed));
    } else {
      Result lost;
      lost.Arg = ShownArgument(arg);
      lost.ErrStr = "analysis failed: out of memory";
      deliver(i, std::move(lost));
    }
    lock.lock();
    remoteDone();
  }

  // Hands over the Result that `make` computes for argument `i`.
  template <class Make>
  void hand(std::size_t i, Make&& make) noexcept {
    try {
      deliver(i, make());
    } catch (...) {
      // Even the error could not be recorded (memory is short): the result is lost.
    }
  }

  void deliver(std::size_t i, Result result) noexcept {
    std::lock_guard lock(doneMu_);
    try {
      done_(i, std::move(result));
    } catch (...) {
      // The sink broke its promise not to throw; the other results still go to it.
    }
  }

  const ArgumentSource& next_;
  const ResultSink& done_;
  const Stages& stages_;
  const std::size_t workers_, fetchers_, remoteBound_;

  std::mutex readMu_;  // held while the source is read
  std::mutex mu_;
  std::condition_variable cv_, fetchCv_;
  std::mutex doneMu_;  // serialises the calls of done_
  bool exhausted_ = false;
  std::size_t index_ = 0;     // the index of the next argument read
  std::size_t reserved_ = 0;  // being read or classified: not yet known to be local or remote
  std::size_t remote_ = 0;    // remote arguments read and not yet handed over
  bool idleRun_;              // Stages::Idle has run, or there is none
  std::deque<std::pair<std::size_t, std::string>> toFetch_;
  std::deque<std::tuple<std::size_t, std::string, Continuation>> fetched_;  // waiting for a worker
  std::vector<std::thread> workerThreadList_;
  std::size_t startedWorkers_ = 1;  // the calling thread is the first
  std::vector<std::thread> fetchThreadList_;
  std::size_t fetchThreads_ = 0, idleFetchers_ = 0;
};

}  // namespace

void analyseStream(const ArgumentSource& next, const ResultSink& done, const Stages& stages,
                   std::size_t workers, std::size_t fetchers, std::size_t remoteInFlight) {
  Stream stream(next, done, stages, workers, stages.Fetch ? fetchers : 0, remoteInFlight);
  stream.work();
  stream.joinWorkers();
  stream.joinFetchers();
}

void analyseAll(const std::vector<std::string>& args, const ResultSink& done, const Stages& stages,
                std::size_t workers, std::size_t fetchers) {
  std::size_t read = 0;
  ArgumentSource next = [&]() -> std::optional<std::string> {
    if (read == args.size()) return std::nullopt;
    return args[read++];
  };
  analyseStream(next, done, stages,
                std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(args.size(), 1)),
                fetchers, std::numeric_limits<std::size_t>::max());
}

std::vector<Result> analyseWith(const std::vector<std::string>& args, const Stages& stages,
                                std::size_t workers, std::size_t fetchers) {
  std::vector<Result> results(args.size());
  analyseAll(
      args, [&](std::size_t i, Result result) { results[i] = std::move(result); }, stages, workers,
      fetchers);
  return results;
}

std::vector<Result> analyseWith(const std::vector<std::string>& args, const Processor& process,
                                std::size_t workers) {
  return analyseWith(args, Stages{nullptr, nullptr, process, nullptr}, workers, 0);
}

}  // namespace licensedb
