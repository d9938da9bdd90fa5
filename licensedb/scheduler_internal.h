// The scheduler under every form of Analyse: worker threads that run the local arguments and the
// continuations of fetched ones, and fetch threads beside them that wait on the network for the
// remote ones, with the stages of an argument's analysis handed in. Thread-safe: each call keeps
// its state to itself; the stages it is given must be safe to call from several threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "licensedb/analysis.h"
#include "licensedb/api/error.h"

namespace licensedb {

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

}  // namespace licensedb
