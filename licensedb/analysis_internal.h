// The pieces of Analyse and process that tests drive directly: the worker pool with a
// processor handed in, argument classification and the ordering of matches.
// Thread-safe: no shared mutable state.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "licensedb/analysis.h"
#include "licensedb/api/match.h"
#include "licensedb/internal/investigation.h"

namespace licensedb {

// The error of an argument that is neither an existing path nor a URL reference.
const api::Error& ErrInvalidArg();  // "arg should be a valid path or a URL"

using Processor = std::function<api::Expected<std::vector<Match>>(const std::string& arg)>;

// One Result per argument, at its index, computed by `workers` threads (the calling one
// included) taking arguments in turn. An exception escaping `process` becomes that argument's
// error.
std::vector<Result> analyseWith(const std::vector<std::string>& args, const Processor& process,
                                std::size_t workers);

// The number of workers Analyse uses for `args` arguments: a few per core, since clones wait on
// the network, capped, and never more than the arguments.
std::size_t poolSize(std::size_t args);

// process with the investigators and converters of `with`.
api::Expected<std::vector<Match>> processWith(const std::string& arg,
                                              const internal::Investigators& with);

// Whether `text` is a URL reference in the generic syntax of RFC 3986 (relative ones included).
bool isURLReference(std::string_view text);

// Whether `text` names a repository for the Git source: a URL reference, or the short SSH form
// "[user@]host:path" (a ":" after a non-empty host, with no "/" before it), which no URL
// reference holds when "@" or "." precede the ":".
bool isRepositoryAddress(std::string_view text);

// The merged records as matches, highest confidence first.
std::vector<Match> sortedMatches(const std::unordered_map<std::string, api::Match>& merged);

}  // namespace licensedb
