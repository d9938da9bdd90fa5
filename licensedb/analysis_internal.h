// The pieces of Analyse and process that tests drive directly: the worker pool and the fetch
// threads with their stages handed in, argument classification and the ordering of matches.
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

namespace licensedb {

// The whole analysis of one argument: a local directory or a Git URL.
api::Expected<std::vector<Match>> process(const std::string& arg);
// process as `options` ask: every candidate or the licenses the files hold, and only the
// matches at their least confidence or above.
api::Expected<std::vector<Match>> process(const std::string& arg, const Options& options);

// The error of an argument that is neither an existing path nor a URL reference.
const api::Error& ErrInvalidArg();  // "arg should be a valid path or a URL"

using Processor = std::function<api::Expected<std::vector<Match>>(const std::string& arg)>;
// The part of a remote argument's analysis left once it has been fetched.
using Continuation = std::function<api::Expected<std::vector<Match>>()>;

// The stages of an argument's analysis. A remote argument is fetched by Fetch on a thread
// outside the worker pool and its Continuation runs on the pool; a local one runs Local on
// the pool.
struct Stages {
  std::function<bool(const std::string& arg)> Remote;  // null: every argument is local
  std::function<api::Expected<Continuation>(const std::string& arg)> Fetch;
  Processor Local;
  // Run once, by the first worker left with nothing to do while fetches wait on the network, so
  // that work every analysis needs (building the license database) overlaps them. May be null.
  std::function<void()> Idle;
};

// The streaming machinery under both forms of Analyse. Workers (up to `workers` threads, the
// calling one included, one more started as each argument is read until there are that many)
// read arguments from `next` one at a time and run the local ones; remote ones go to up
// to `fetchers` fetch threads, started as they are needed, and their continuations come back to
// the workers. Reading pauses while `remoteInFlight` remote arguments are read but not yet handed
// over, so that fetches waiting on the network bound what is held. Each Result goes to `done` as
// it is finished; a failed fetch is its argument's result; an exception escaping a stage becomes
// its error.
void analyseStream(const ArgumentSource& next, const ResultSink& done, const Stages& stages,
                   std::size_t workers, std::size_t fetchers, std::size_t remoteInFlight);

// analyseStream over `args`, which are all held already, so that reading never pauses for
// remote ones.
void analyseAll(const std::vector<std::string>& args, const ResultSink& done, const Stages& stages,
                std::size_t workers, std::size_t fetchers);

// One Result per argument, at its index: the local arguments and the continuations of fetched
// ones run on `workers` threads (the calling one included), while up to `fetchers` threads
// fetch the remote arguments, so that an argument waiting on the network holds no worker. A
// failed fetch is its argument's result; an exception escaping a stage becomes its error.
std::vector<Result> analyseWith(const std::vector<std::string>& args, const Stages& stages,
                                std::size_t workers, std::size_t fetchers);

// One Result per argument, at its index, computed by `workers` threads (the calling one
// included) taking arguments in turn. An exception escaping `process` becomes that argument's
// error.
std::vector<Result> analyseWith(const std::vector<std::string>& args, const Processor& process,
                                std::size_t workers);

// The number of workers Analyse uses for `args` arguments: a few per core, capped, never more
// than the arguments and at least one. Fetched arguments are analysed on the same workers.
std::size_t poolSize(std::size_t args);
// The number of fetch threads for `remoteArgs` remote arguments: one each, up to a fixed bound
// on fetches waiting on the network at once.
std::size_t fetchPoolSize(std::size_t remoteArgs);
// Remote arguments that the streaming Analyse holds at once: every fetch thread busy and as many
// clones again waiting for a worker.
std::size_t streamRemoteBound();

// Whether `arg` goes to the Git filer: nothing exists at the path and the text names a
// repository.
bool isRemote(const std::string& arg);
// Clones the remote `arg` with the settings of `options`; the continuation analyses the clone.
api::Expected<Continuation> fetchRemote(const std::string& arg, const Options& options);

// process with the investigators and converters of `with`; with `digests`, each file of the
// matches' Files gets its SHA-1 (addDigests); with `copyrights`, each match the copyright
// statements of its files (addCopyrights).
api::Expected<std::vector<Match>> processWith(const std::string& arg,
                                              const internal::Investigators& with,
                                              bool digests = false, bool copyrights = false);

// The SHA-1 of the file at `path` in lower-case hex, read through `filer` up to
// filer::kReadLimit bytes; empty when it cannot be read or holds more.
std::string fileSHA1(const filer::Filer& filer, const std::string& path);
// Fills FileMatch::SHA1 of every file of `matches`, reading each file once.
void addDigests(std::vector<Match>& matches, const filer::Filer& filer);
// Fills Match::Copyrights of `matches` from the statements of their Files, reading each file once;
// a file that cannot be read gives none.
void addCopyrights(std::vector<Match>& matches, const filer::Filer& filer);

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
