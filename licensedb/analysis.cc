// Analyse and process: the worker pool over the arguments, the fetch threads beside it that
// wait on the network for remote ones, and the road of one argument.

#include "licensedb/analysis.h"

#include <malloc.h>
#include <sys/stat.h>
#include <uriparser/Uri.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "licensedb/analysis_internal.h"
#include "licensedb/filer/filer.h"
#include "licensedb/filer/git.h"
#include "licensedb/internal/git/url.h"
#include "licensedb/internal/shared_database.h"
#include "licensedb/licensedb_internal.h"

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

const internal::Investigators& database() {
  static const internal::Investigators kDatabase;
  return kDatabase;
}

}  // namespace

const api::Error& ErrInvalidArg() {
  static const api::Error err = api::Error::Sentinel("arg should be a valid path or a URL");
  return err;
}

std::size_t poolSize(std::size_t args) {
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(std::min(cores * kWorkersPerCore, kMaxWorkers), 1,
                                 std::max<std::size_t>(args, 1));
}

std::size_t fetchPoolSize(std::size_t remoteArgs) {
  return std::min(remoteArgs, kMaxConcurrentFetches);
}

std::vector<Result> analyseWith(const std::vector<std::string>& args, const Stages& stages,
                                std::size_t workers, std::size_t fetchers) {
  std::vector<Result> results(args.size());
  std::vector<std::size_t> local, remote;
  for (std::size_t i = 0; i < args.size(); ++i) {
    bool far = false;
    try {
      far = stages.Remote && stages.Remote(args[i]);
    } catch (...) {
      // Left to the local stage, which records whatever goes wrong.
    }
    (far ? remote : local).push_back(i);
  }

  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::pair<std::size_t, Continuation>> fetched;  // waiting for a worker
  std::size_t nextLocal = 0, nextRemote = 0, fetching = remote.size();
  std::size_t fetchThreads = 0;
  bool idleRun = !stages.Idle;

  // Claims the next remote argument and fetches it; false when none is left.
  auto fetchOne = [&]() noexcept -> bool {
    std::size_t i;
    {
      std::lock_guard lock(mu);
      if (nextRemote == remote.size()) return false;
      i = remote[nextRemote++];
    }
    std::optional<Continuation> rest;
    try {
      Result failed = analyseOne(args[i], [&]() -> api::Expected<std::vector<Match>> {
        auto next = stages.Fetch(args[i]);
        if (!next) return api::Fail(next.error());
        rest = std::move(*next);
        return std::vector<Match>{};
      });
      if (!rest) results[i] = std::move(failed);
    } catch (...) {
      // Even the error could not be recorded (memory is short): leave what the slot holds.
    }
    std::lock_guard lock(mu);
    try {
      if (rest) fetched.emplace_back(i, std::move(*rest));
    } catch (...) {
    }
    --fetching;
    cv.notify_all();
    return true;
  };

  auto work = [&]() noexcept {
    while (true) {
      std::unique_lock lock(mu);
      if (!fetched.empty()) {
        auto [i, rest] = std::move(fetched.front());
        fetched.pop_front();
        lock.unlock();
        try {
          results[i] = analyseOne(args[i], rest);
        } catch (...) {
        }
        continue;
      }
      if (nextLocal < local.size()) {
        std::size_t i = local[nextLocal++];
        lock.unlock();
        try {
          results[i] = analyseOne(args[i], [&] { return stages.Local(args[i]); });
        } catch (...) {
        }
        continue;
      }
      if (fetching == 0) return;
      if (fetchThreads == 0) {
        // No fetch thread could be started: the pool fetches too.
        lock.unlock();
        if (!fetchOne()) {
          lock.lock();
          cv.wait(lock, [&] { return fetching == 0 || !fetched.empty(); });
        }
        continue;
      }
      if (!idleRun) {
        idleRun = true;
        lock.unlock();
        try {
          stages.Idle();
        } catch (...) {
          // Only a head start: whatever it would have built is built again when first needed.
        }
        continue;
      }
      cv.wait(lock, [&] { return fetching == 0 || !fetched.empty(); });
    }
  };

  std::vector<std::thread> threads;
  try {
    fetchers = std::min(fetchers, remote.size());
    threads.reserve(fetchers);
    for (std::size_t t = 0; t < fetchers; ++t) {
      threads.emplace_back([&] {
        while (fetchOne()) {
        }
      });
      std::lock_guard lock(mu);
      ++fetchThreads;
    }
  } catch (...) {
    // Fewer fetch threads than asked for: those running, or the pool, fetch the rest.
  }
  workers = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(args.size(), 1));
  try {
    threads.reserve(threads.size() + workers - 1);
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  } catch (...) {
    // Fewer threads than asked for could be started: the ones running, and this one, do the rest.
  }
  work();
  for (auto& t : threads) t.join();
  return results;
}

std::vector<Result> analyseWith(const std::vector<std::string>& args, const Processor& process,
                                std::size_t workers) {
  return analyseWith(args, Stages{nullptr, nullptr, process}, workers, 0);
}

std::vector<Result> Analyse(const std::vector<std::string>& args) { return Analyse(args, {}); }

std::vector<Result> Analyse(const std::vector<std::string>& args, const Options& options) {
  Stages stages;
  stages.Remote = isRemote;
  stages.Fetch = [&](const std::string& arg) { return fetchRemote(arg, options); };
  stages.Local = [](const std::string& arg) { return process(arg); };
  // The database is built while the first clones wait on their servers.
  stages.Idle = [] { (void)internal::sharedDatabase(); };
  return analyseWith(args, stages, poolSize(args.size()), fetchPoolSize(args.size()));
}

bool isURLReference(std::string_view text) {
  UriUriA uri;
  const char* errorPos = nullptr;
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) !=
      URI_SUCCESS) {
    return false;
  }
  uriFreeUriMembersA(&uri);
  return true;
}

bool isRepositoryAddress(std::string_view text) {
  if (isURLReference(text)) return true;
  const std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos || colon + 1 == text.size()) return false;
  if (text.find('/') < colon) return false;
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

std::string ShownArgument(std::string_view arg) { return internal::git::RedactedURL(arg); }

std::vector<Match> sortedMatches(const std::unordered_map<std::string, api::Match>& merged) {
  std::vector<Match> matches;
  matches.reserve(merged.size());
  for (const auto& [license, record] : merged) {
    matches.push_back(Match{license, record.Confidence, record.File});
  }
  // Highest confidence first; among equals, current identifiers before deprecated ones, then by
  // identifier, so that a report reads the same on every run.
  std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    if (a.Confidence != b.Confidence) return a.Confidence > b.Confidence;
    const bool aOld = a.License.starts_with("deprecated_");
    const bool bOld = b.License.starts_with("deprecated_");
    if (aOld != bOld) return bOld;
    return a.License < b.License;
  });
  return matches;
}

bool isRemote(const std::string& arg) {
  if (arg.find('\0') == std::string::npos) {
    struct stat st;
    if (::stat(arg.c_str(), &st) == 0 || errno != ENOENT) return false;
  }
  return isRepositoryAddress(arg);
}

api::Expected<Continuation> fetchRemote(const std::string& arg, const Options& options) {
  internal::git::CloneOptions clone;
  clone.TimeLimit = options.CloneTimeLimit;
  auto source = filer::FromGitURL(arg, clone);
  if (!source) return api::Fail(source.error());
  // A filtered clone fetches the files the analysis reads first here, on the fetch thread.
  (void)ListCandidates(**source);
  // The clone's transient buffers (the download, inflated deltas) were freed into this fetch
  // thread's allocator arena, which the analysis on a pool thread does not reuse: they go back
  // to the system before the analysis adds its own.
  ::malloc_trim(0);
  std::shared_ptr<filer::Filer> shared(std::move(*source));
  return Continuation([shared]() -> api::Expected<std::vector<Match>> {
    auto merged = Detect(*shared, database());
    if (!merged) return api::Fail(merged.error());
    return sortedMatches(*merged);
  });
}

api::Expected<std::vector<Match>> processWith(const std::string& arg,
                                              const internal::Investigators& with) {
  api::Expected<std::unique_ptr<filer::Filer>> source = api::Fail("");
  struct stat st;
  // A NUL byte would cut the path short; such a text is no path, and no URL either.
  const bool nul = arg.find('\0') != std::string::npos;
  if (!nul && ::stat(arg.c_str(), &st) == 0) {
    source = filer::FromDirectory(arg);
  } else if (nul || errno == ENOENT) {
    if (!isRepositoryAddress(arg)) return api::Fail(ErrInvalidArg());
    source = filer::FromGitURL(arg);
  } else {
    // The text may be a URL too long for a path: its credentials stay hidden here as well.
    return api::Fail(api::Error::FromErrno("stat " + internal::git::RedactedURL(arg), errno));
  }
  if (!source) return api::Fail(source.error());
  auto merged = Detect(**source, with, arg);
  if (!merged) return api::Fail(merged.error());
  return sortedMatches(*merged);
}

api::Expected<std::vector<Match>> process(const std::string& arg) {
  return processWith(arg, database());
}

}  // namespace licensedb
