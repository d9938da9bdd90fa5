// Analyse and process: the worker pool over the arguments, the fetch threads beside it that
// wait on the network for remote ones, and the road of one argument.

#include "licensedb/analysis.h"

#include <malloc.h>
#include <nettle/sha1.h>
#include <sys/stat.h>
#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include "licensedb/analysis_internal.h"
#include "licensedb/filer/filer.h"
#include "licensedb/filer/git.h"
#include "licensedb/internal/copyright/copyright.h"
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

// The license database's investigators: of the licenses that the files hold, or with `all` of
// every candidate; with `differences`, saying where each license file departs from its licenses.
const internal::Investigators& database(bool all = false, bool differences = false) {
  static const internal::Investigators kDatabase;
  const auto make = [](bool every, bool where) {
    internal::Investigators with;
    with.LicenseText = [every, where](const std::string& content) {
      return internal::InvestigateLicenseText(content, every, where);
    };
    with.ReadmeText = [every](const std::string& content, const filer::Filer& filer) {
      return internal::InvestigateReadmeText(content, filer, every);
    };
    return with;
  };
  static const internal::Investigators kAll = make(true, false);
  static const internal::Investigators kDifferences = make(false, true);
  static const internal::Investigators kAllDifferences = make(true, true);
  if (differences) return all ? kAllDifferences : kDifferences;
  return all ? kAll : kDatabase;
}

// The matches of `options`: those at its least confidence or above.
std::vector<Match> keptMatches(std::vector<Match> matches, const Options& options) {
  std::erase_if(matches, [&](const Match& m) { return m.Confidence < options.MinConfidence; });
  return matches;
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

std::vector<Result> Analyse(const std::vector<std::string>& args) {
  return Analyse(args, Options{});
}

namespace {

Stages analysisStages(const Options& options) {
  Stages stages;
  stages.Remote = isRemote;
  stages.Fetch = [options](const std::string& arg) { return fetchRemote(arg, options); };
  stages.Local = [options](const std::string& arg) { return process(arg, options); };
  // The license database is made ready while the first clones wait on their servers.
  stages.Idle = [] { (void)internal::sharedDatabase(); };
  return stages;
}

}  // namespace

api::Expected<std::vector<Match>> AnalyseOne(const std::string& arg, const Options& options) {
  return process(arg, options);
}

std::vector<Result> Analyse(const std::vector<std::string>& args, const Options& options) {
  std::vector<Result> results(args.size());
  Analyse(
      args, [&](std::size_t i, Result result) { results[i] = std::move(result); }, options);
  return results;
}

void Analyse(const std::vector<std::string>& args, const ResultSink& done, const Options& options) {
  analyseAll(args, done, analysisStages(options), poolSize(args.size()),
             fetchPoolSize(args.size()));
}

void Analyse(const ArgumentSource& next, const ResultSink& done, const Options& options) {
  const std::size_t unknown = std::numeric_limits<std::size_t>::max();
  analyseStream(next, done, analysisStages(options), poolSize(unknown), fetchPoolSize(unknown),
                streamRemoteBound());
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

namespace {

// Licenses whose confidences differ by at most this much stand in the order of the project: a
// license in a file that says LICENSE first, then the one found earliest in its file.
constexpr float kTieMargin = 0.01f;

bool saysLicense(std::string_view path) {
  std::string name(path.substr(path.rfind('/') + 1));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name.find("licen") != std::string::npos;
}

Evidence evidenceOf(api::Evidence kind) {
  switch (kind) {
    case api::Evidence::Text:
      return Evidence::Text;
    case api::Evidence::Notice:
      return Evidence::Notice;
    case api::Evidence::Readme:
      return Evidence::Readme;
    case api::Evidence::Declared:
      return Evidence::Declared;
  }
  return Evidence::Text;
}

}  // namespace

std::vector<Match> sortedMatches(
    const std::unordered_map<std::string, api::LicenseEvidence>& merged) {
  struct Entry {
    Match match;
    std::size_t place;
  };
  std::vector<Entry> entries;
  entries.reserve(merged.size());
  for (const auto& [license, record] : merged) {
    Match match{license, record.Confidence, record.File};
    match.Modified = record.Modified;
    match.Differences = record.Differences;
    match.Files.reserve(record.Files.size());
    for (const auto& [path, confidence] : record.Files) match.Files.push_back({path, confidence});
    // Best first; the file that gave the license's confidence before others at that confidence,
    // then by path, so that the list reads the same on every run.
    std::sort(match.Files.begin(), match.Files.end(), [&](const FileMatch& a, const FileMatch& b) {
      if (a.Confidence != b.Confidence) return a.Confidence > b.Confidence;
      if ((a.File == record.File) != (b.File == record.File)) return a.File == record.File;
      return a.File < b.File;
    });
    match.Kind = evidenceOf(record.Kind);
    match.Unknown = record.Unknown;
    entries.push_back({std::move(match), record.Place});
  }
  // Highest confidence first; among equals, current identifiers before deprecated ones, then by
  // identifier, so that a report reads the same on every run.
  std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    const Match& a = x.match;
    const Match& b = y.match;
    if (a.Confidence != b.Confidence) return a.Confidence > b.Confidence;
    const bool aOld = a.License.starts_with("deprecated_");
    const bool bOld = b.License.starts_with("deprecated_");
    if (aOld != bOld) return bOld;
    return a.License < b.License;
  });
  // Then each run of licenses within the margin of the first of it in the project's order, where
  // it is known where each was found (every candidate, as --all gives them, keeps the order of
  // confidences). Declared licenses have no place in a text: they come after the others of their
  // run, in the order above.
  for (size_t i = 0; i < entries.size();) {
    size_t j = i + 1;
    while (j < entries.size() &&
           entries[i].match.Confidence - entries[j].match.Confidence <= kTieMargin) {
      ++j;
    }
    const bool placed =
        std::none_of(entries.begin() + static_cast<std::ptrdiff_t>(i),
                     entries.begin() + static_cast<std::ptrdiff_t>(j), [](const Entry& e) {
                       return e.place == api::kUnknownPlace && e.match.Kind != Evidence::Declared;
                     });
    if (!placed) {
      i = j;
      continue;
    }
    std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(i),
                     entries.begin() + static_cast<std::ptrdiff_t>(j),
                     [](const Entry& x, const Entry& y) {
                       const bool xd = x.match.Kind == Evidence::Declared;
                       const bool yd = y.match.Kind == Evidence::Declared;
                       if (xd || yd) return !xd && yd;
                       const bool a = saysLicense(x.match.File), b = saysLicense(y.match.File);
                       if (a != b) return a;
                       return x.place < y.place;
                     });
    i = j;
  }
  std::vector<Match> matches;
  matches.reserve(entries.size());
  for (Entry& e : entries) matches.push_back(std::move(e.match));
  return matches;
}

std::string fileSHA1(const filer::Filer& filer, const std::string& path) {
  auto content = filer.ReadFile(path, filer::kReadLimit);
  if (!content || content->Cut) return {};
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, content->Data.size(),
              reinterpret_cast<const std::uint8_t*>(content->Data.data()));
  std::uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (std::uint8_t b : digest) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 0xF]);
  }
  return hex;
}

void addDigests(std::vector<Match>& matches, const filer::Filer& filer) {
  // A file that showed several licenses is read once.
  std::unordered_map<std::string, std::string> digests;
  for (Match& match : matches) {
    for (FileMatch& file : match.Files) {
      auto [it, added] = digests.try_emplace(file.File);
      if (added) it->second = fileSHA1(filer, file.File);
      file.SHA1 = it->second;
    }
  }
}

void addCopyrights(std::vector<Match>& matches, const filer::Filer& filer) {
  // A file that showed several licenses is read once.
  std::unordered_map<std::string, std::vector<Copyright>> statements;
  for (Match& match : matches) {
    for (const FileMatch& file : match.Files) {
      auto [it, added] = statements.try_emplace(file.File);
      if (added) {
        auto content = filer.ReadFile(file.File, filer::kReadLimit);
        if (!content) continue;
        for (auto& s : internal::copyright::CopyrightStatements(content->Data)) {
          it->second.push_back(
              {std::move(s.text), std::move(s.years), std::move(s.holder), file.File, s.line});
        }
      }
      match.Copyrights.insert(match.Copyrights.end(), it->second.begin(), it->second.end());
    }
  }
}

bool isRemote(const std::string& arg) {
  if (arg.find('\0') == std::string::npos) {
    struct stat st;
    if (::stat(arg.c_str(), &st) == 0 || errno != ENOENT) return false;
  }
  return isRepositoryAddress(arg);
}

// Whether the C library's allocator is the one in use: the sanitizers replace it, and its trim
// then reads arenas that were never set up.
constexpr bool kLibcAllocator =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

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
  if constexpr (kLibcAllocator) ::malloc_trim(0);
  std::shared_ptr<filer::Filer> shared(std::move(*source));
  return Continuation([shared, options, arg]() -> api::Expected<std::vector<Match>> {
    auto merged = Detect(*shared, database(options.AllCandidates, options.Differences), arg);
    if (!merged) return api::Fail(merged.error());
    auto matches = keptMatches(sortedMatches(*merged), options);
    if (options.FileDigests) addDigests(matches, *shared);
    if (options.Copyrights) addCopyrights(matches, *shared);
    return matches;
  });
}

api::Expected<std::vector<Match>> processWith(const std::string& arg,
                                              const internal::Investigators& with, bool digests,
                                              bool copyrights) {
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
  auto matches = sortedMatches(*merged);
  if (digests) addDigests(matches, **source);
  if (copyrights) addCopyrights(matches, **source);
  return matches;
}

api::Expected<std::vector<Match>> process(const std::string& arg) {
  return processWith(arg, database());
}

api::Expected<std::vector<Match>> process(const std::string& arg, const Options& options) {
  auto matches = processWith(arg, database(options.AllCandidates, options.Differences),
                             options.FileDigests, options.Copyrights);
  if (!matches) return api::Fail(matches.error());
  return keptMatches(std::move(*matches), options);
}

}  // namespace licensedb
