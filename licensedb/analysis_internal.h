// The pieces of Analyse and process that tests drive directly: argument classification, the
// stages that Analyse gives the scheduler (scheduler_internal.h) and the ordering of matches.
// Thread-safe: no shared mutable state.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "licensedb/analysis.h"
#include "licensedb/api/license_evidence.h"
#include "licensedb/internal/investigation.h"
#include "licensedb/scheduler_internal.h"

namespace licensedb {

// The whole analysis of one argument: a local directory or a Git URL.
api::Expected<std::vector<Match>> process(const std::string& arg);
// process as `options` ask: every candidate or the licenses the files hold, and only the
// matches at their least confidence or above.
api::Expected<std::vector<Match>> process(const std::string& arg, const Options& options);

// The error of an argument that is neither an existing path nor a URL reference.
const api::Error& ErrInvalidArg();  // "arg should be a valid path or a URL"

// Whether `arg` goes to the Git filer: nothing exists at the path and the text names a
// repository.
bool isRemote(const std::string& arg);
// Clones the remote `arg` with the settings of `options`; the continuation analyses the clone.
api::Expected<Continuation> fetchRemote(const std::string& arg, const Options& options);

// process with the investigators and converters of `with`; with `digests`, each file of the
// matches' Files gets its SHA-1 and with `copyrights` each match the copyright statements of its
// files (addFileFacts).
api::Expected<std::vector<Match>> processWith(const std::string& arg,
                                              const internal::Investigators& with,
                                              bool digests = false, bool copyrights = false);

// The SHA-1 of `data` in lower-case hex.
std::string sha1Hex(std::string_view data);
// Reads each file of `matches`' Files once (up to filer::kReadLimit bytes) for what is asked:
// with `digests` its FileMatch::SHA1 (empty for a file that cannot be read or holds more), with
// `copyrights` its statements into Match::Copyrights (none for a file that cannot be read).
void addFileFacts(std::vector<Match>& matches, const filer::Filer& filer, bool digests,
                  bool copyrights);

// Whether `text` is a URL reference in the generic syntax of RFC 3986 (relative ones included).
bool isURLReference(std::string_view text);

// Whether `text` names a repository for the Git filer: a URL reference, or the short SSH form
// "[user@]host:path" (a ":" after a non-empty host, with no "/" before it), which no URL
// reference holds when "@" or "." precede the ":".
bool isRepositoryAddress(std::string_view text);

// The merged records as matches, highest confidence first; licenses within 0.01 of one another
// that all have places stand in the project's order (a file that says LICENSE first, then the
// earliest place).
std::vector<Match> sortedMatches(
    const std::unordered_map<std::string, api::LicenseEvidence>& merged);

}  // namespace licensedb
