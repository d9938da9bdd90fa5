// Analyse and process: the stages of an argument's analysis for the scheduler (scheduler.cc),
// the classification of arguments, and the road of one argument.

#include "licensedb/analysis.h"

#include <malloc.h>
#include <nettle/sha1.h>
#include <sys/stat.h>
#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>

#include "licensedb/analysis_internal.h"
#include "licensedb/filer/filer.h"
#include "licensedb/filer/git.h"
#include "licensedb/internal/copyright/copyright.h"
#include "licensedb/internal/git/url.h"
#include "licensedb/internal/shared_database.h"
#include "licensedb/licensedb_internal.h"

namespace licensedb {

namespace {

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
    match.Expression = record.Expression;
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

std::string sha1Hex(std::string_view data) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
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

void addFileFacts(std::vector<Match>& matches, const filer::Filer& filer, bool digests,
                  bool copyrights) {
  if (!digests && !copyrights) return;
  struct Facts {
    std::string sha1;
    std::vector<Copyright> statements;
  };
  // A file that showed several licenses is read once, for both.
  std::unordered_map<std::string, Facts> known;
  for (Match& match : matches) {
    for (FileMatch& file : match.Files) {
      auto [it, added] = known.try_emplace(file.File);
      if (added) {
        auto content = filer.ReadFile(file.File, filer::kReadLimit);
        if (content) {
          if (digests && !content->Cut) it->second.sha1 = sha1Hex(content->Data);
          if (copyrights) {
            for (auto& s : internal::copyright::CopyrightStatements(content->Data)) {
              it->second.statements.push_back(
                  {std::move(s.text), std::move(s.years), std::move(s.holder), file.File, s.line});
            }
          }
        }
      }
      if (digests) file.SHA1 = it->second.sha1;
      match.Copyrights.insert(match.Copyrights.end(), it->second.statements.begin(),
                              it->second.statements.end());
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
  auto opened = filer::FromGitURL(arg, clone);
  if (!opened) return api::Fail(opened.error());
  // A filtered clone fetches the files the analysis reads first here, on the fetch thread.
  (void)ListCandidates(**opened);
  // The clone's transient buffers (the download, inflated deltas) were freed into this fetch
  // thread's allocator arena, which the analysis on a pool thread does not reuse: they go back
  // to the system before the analysis adds its own.
  if constexpr (kLibcAllocator) ::malloc_trim(0);
  std::shared_ptr<filer::Filer> shared(std::move(*opened));
  return Continuation([shared, options, arg]() -> api::Expected<std::vector<Match>> {
    auto merged = Detect(*shared, database(options.AllCandidates, options.Differences), arg);
    if (!merged) return api::Fail(merged.error());
    auto matches = keptMatches(sortedMatches(*merged), options);
    addFileFacts(matches, *shared, options.FileDigests, options.Copyrights);
    return matches;
  });
}

api::Expected<std::vector<Match>> processWith(const std::string& arg,
                                              const internal::Investigators& with, bool digests,
                                              bool copyrights) {
  api::Expected<std::unique_ptr<filer::Filer>> opened = api::Fail("");
  struct stat st;
  // A NUL byte would cut the path short; such a text is no path, and no URL either.
  const bool nul = arg.find('\0') != std::string::npos;
  if (!nul && ::stat(arg.c_str(), &st) == 0) {
    opened = filer::FromDirectory(arg);
  } else if (nul || errno == ENOENT) {
    if (!isRepositoryAddress(arg)) return api::Fail(ErrInvalidArg());
    opened = filer::FromGitURL(arg);
  } else {
    // The text may be a URL too long for a path: its credentials stay hidden here as well.
    return api::Fail(api::Error::FromErrno("stat " + internal::git::RedactedURL(arg), errno));
  }
  if (!opened) return api::Fail(opened.error());
  auto merged = Detect(**opened, with, arg);
  if (!merged) return api::Fail(merged.error());
  auto matches = sortedMatches(*merged);
  addFileFacts(matches, **opened, digests, copyrights);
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
