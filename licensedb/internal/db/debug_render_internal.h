// The debug output of the text query: items written raw to standard error, and the rendering of
// a word diff against a candidate. debugWrite may be called from any thread: items of concurrent
// queries never mix.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "licensedb/internal/db/candidate_internal.h"
#include "licensedb/internal/db/diff.h"

namespace licensedb::internal::db {

// Writes one debug item to standard error unbuffered.
void debugWrite(std::string_view item);

// The diff of the query sequence `q` against candidate `c` with each symbol as its word ("!" for
// the missing-word symbol), deletions in red and insertions in green, ending in a line feed.
std::string renderDiff(const CandidateData& c, std::span<const int32_t> q,
                       std::span<const Edit> script);

}  // namespace licensedb::internal::db
