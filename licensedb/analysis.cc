// Analyse and process: the worker pool over the arguments and the road of one argument.

#include "licensedb/analysis.h"

#include <sys/stat.h>
#include <uriparser/Uri.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <thread>

#include "licensedb/analysis_internal.h"
#include "licensedb/filer/filer.h"
#include "licensedb/licensedb.h"

namespace licensedb {

namespace {

// Threads per core: most of a task's time can be spent waiting on a clone.
constexpr std::size_t kWorkersPerCore = 4;
constexpr std::size_t kMaxWorkers = 256;

Result analyseOne(const std::string& arg, const Processor& process) {
  Result result;
  result.Arg = arg;
  try {
    auto matches = process(arg);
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

const api::Error& ErrInvalidArg() {
  static const api::Error err("arg should be a valid path or a URL");
  return err;
}

std::size_t poolSize(std::size_t args) {
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(std::min(cores * kWorkersPerCore, kMaxWorkers), 1,
                                 std::max<std::size_t>(args, 1));
}

std::vector<Result> analyseWith(const std::vector<std::string>& args, const Processor& process,
                                std::size_t workers) {
  std::vector<Result> results(args.size());
  std::atomic<std::size_t> next{0};
  auto work = [&]() noexcept {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < args.size();) {
      try {
        results[i] = analyseOne(args[i], process);
      } catch (...) {
        // Even the error could not be recorded (memory is short): leave what the slot holds.
      }
    }
  };
  workers = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(args.size(), 1));
  std::vector<std::thread> threads;
  try {
    threads.reserve(workers - 1);
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  } catch (...) {
    // Fewer threads than asked for could be started: the ones running, and this one, do the rest.
  }
  work();
  for (auto& t : threads) t.join();
  return results;
}

std::vector<Result> Analyse(const std::vector<std::string>& args) {
  return analyseWith(
      args, [](const std::string& arg) { return process(arg); }, poolSize(args.size()));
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

std::vector<Match> sortedMatches(const std::unordered_map<std::string, api::Match>& merged) {
  std::vector<Match> matches;
  matches.reserve(merged.size());
  for (const auto& [license, record] : merged) {
    matches.push_back(Match{license, record.Confidence, record.File});
  }
  std::sort(matches.begin(), matches.end(),
            [](const Match& a, const Match& b) { return a.Confidence > b.Confidence; });
  return matches;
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
    return api::Fail(api::Error::FromErrno("stat " + arg, errno));
  }
  if (!source) return api::Fail(source.error());
  auto merged = Detect(**source, with, arg);
  if (!merged) return api::Fail(merged.error());
  return sortedMatches(*merged);
}

api::Expected<std::vector<Match>> process(const std::string& arg) {
  static const internal::Investigators kDatabase;
  return processWith(arg, kDatabase);
}

}  // namespace licensedb
