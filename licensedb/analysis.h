// The library's public face: Analyse tells the licenses of each project argument, AnalyseOne those
// of one. Both may be called from any thread; Analyse runs the arguments concurrently on bounded
// pools, AnalyseOne its argument on the calling thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"
#include "licensedb/api/export.h"
#include "licensedb/difference.h"

namespace licensedb {

// How a license of the report was shown.
enum class Evidence {
  Text,      // a license's text in a license file
  Notice,    // a license's official notice, which points to the text
  Readme,    // a README's statement
  Declared,  // a manifest, an SPDX-License-Identifier line, a REUSE or Debian copyright file
};

// How a match was shown, as the reports name it: "text", "notice", "readme" or "declared".
constexpr std::string_view EvidenceName(Evidence kind) {
  switch (kind) {
    case Evidence::Text:
      return "text";
    case Evidence::Notice:
      return "notice";
    case Evidence::Readme:
      return "readme";
    case Evidence::Declared:
      return "declared";
  }
  return "text";
}

// One file that showed a license, with the confidence it showed it at.
struct FileMatch {
  std::string File;  // path relative to the project root, "/"-separated
  float Confidence = 0;
  // The SHA-1 of the file's bytes in lower-case hex, where Options::FileDigests asked for it and
  // the file could be read whole (up to filer::kReadLimit bytes); empty otherwise.
  std::string SHA1{};
};

// A copyright statement of a file that showed a license: whom its notice names.
struct Copyright {
  std::string Statement;  // as written, on one line ("Copyright (c) 2019-2024 Jane Doe")
  std::string Years;      // as written ("2019-2024", "1995, 1998"); empty when it gives none
  std::string Holder;     // as written, without the years or "All rights reserved."
  std::string File;       // path relative to the project root, "/"-separated
  int Line = 0;           // 1-based line of File where the statement starts

  bool operator==(const Copyright&) const = default;
};

// One license found in a project.
struct Match {
  std::string License;  // SPDX identifier as the database knows it
  float Confidence = 0;
  std::string File;                // path relative to the project root, "/"-separated
  Evidence Kind = Evidence::Text;  // how File showed the license
  // File adds or removes words that the license's text neither holds nor allows.
  bool Modified = false;
  std::vector<FileMatch> Files{};  // every file that showed the license, best first
  // With Options::Differences, where File departs from the license's text, in its order.
  std::vector<Difference> Differences{};
  // With Options::Copyrights, the copyright statements of Files, in their order and each file's.
  std::vector<Copyright> Copyrights{};
  // A declared license that is no identifier of the list, kept as written ("BSD", "GPLv2+").
  bool Unknown = false;
  // A declared license's SPDX expression, as normalized, where the declaration joins several
  // licenses or adds an exception ("MIT OR Apache-2.0" gives a match each for MIT and
  // Apache-2.0, both with this expression); empty otherwise.
  std::string Expression{};
};

// The outcome for one argument.
struct Result {
  std::string Arg;             // the argument, credentials of a repository URL redacted
  std::vector<Match> Matches;  // highest confidence first; empty on error
  std::string ErrStr;          // empty on success
};

// Settings of a run.
struct Options {
  // How long the clone of one Git repository may take in all, however steadily its server
  // sends; a server that stalls is given up on sooner.
  std::chrono::milliseconds CloneTimeLimit = std::chrono::minutes(10);
  // Every license whose text resembles a file's, the other readings of a region that a better
  // license explains included, instead of only the licenses that the files hold.
  bool AllCandidates = false;
  // Matches below this confidence (0 to 1) are left out.
  float MinConfidence = 0;
  // Each match says where its file departs from the license's text (Match::Differences).
  bool Differences = false;
  // Each file of Match::Files is read once more after the analysis and its SHA-1 recorded, for
  // reports that carry checksums (SBOMs).
  bool FileDigests = false;
  // Each file of Match::Files is read once more after the analysis for its copyright statements
  // (Match::Copyrights).
  bool Copyrights = false;
};

// One Result per argument, at the argument's index. Remote repositories are fetched on
// threads of their own, a bounded number at once, so that local arguments never wait behind
// them; the analysis itself runs on a pool of a few threads per core.
VERDAXIS_EXPORT std::vector<Result> Analyse(const std::vector<std::string>& args);
VERDAXIS_EXPORT std::vector<Result> Analyse(const std::vector<std::string>& args,
                                            const Options& options);

// The analysis of one argument, a local directory or a Git repository URL, on the calling thread:
// the matches that Analyse gives it, highest confidence first, or the error that its Result would
// hold as text (ErrNoLicenseFound() of licensedb.h when the project shows no license).
VERDAXIS_EXPORT api::Expected<std::vector<Match>> AnalyseOne(const std::string& arg,
                                                             const Options& options = {});

// Where the streaming Analyse reads its arguments: each call gives the next one, or nothing once
// there are no more. Called by one thread at a time, and never again after it gave nothing.
using ArgumentSource = std::function<std::optional<std::string>()>;
// Where the streaming Analyse hands each result over, with the index of its argument in the order
// the source gave them. Calls never overlap; they must not throw.
using ResultSink = std::function<void(std::size_t index, Result result)>;

// Analyses `args` and hands each argument's Result to `done` as soon as it is finished, in
// completion order, with the argument's index; returns when all have been handed over.
VERDAXIS_EXPORT void Analyse(const std::vector<std::string>& args, const ResultSink& done,
                             const Options& options = {});

// Reads the arguments of `next` as they are needed and hands each argument's Result to `done` as
// soon as it is finished, in completion order; returns when every argument read has been handed
// over. Only a bounded number of arguments is in flight at once (read but not handed over), so
// memory follows that bound, not the number of arguments. A source that throws ends the reading.
VERDAXIS_EXPORT void Analyse(const ArgumentSource& next, const ResultSink& done,
                             const Options& options = {});

// The argument as a Result holds it: a repository URL with its credentials redacted (a password,
// or an HTTP token written as the user), so that a report in a CI log gives away no secret. Other
// arguments come back unchanged.
VERDAXIS_EXPORT std::string ShownArgument(std::string_view arg);

}  // namespace licensedb
