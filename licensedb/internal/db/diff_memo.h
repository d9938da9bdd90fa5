// The scripts of the word diffs of one query, remembered so that the same two sequences are
// diffed once however many scorers ask: a file's whole text, its parts and the rereading of its
// regions often compare the same words with the same stored text, and licenses whose stored
// texts are the same words share one diff. Per thread: a scope opened on a thread serves the
// diffs that thread asks for until it closes; nothing is shared between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "licensedb/internal/db/diff.h"

namespace licensedb::internal::db {

// While one lives on a thread, MemoDiff on that thread remembers its scripts; they are forgotten
// when the outermost scope on the thread closes. Scopes nest.
class DiffMemoScope {
 public:
  DiffMemoScope();
  ~DiffMemoScope();
  DiffMemoScope(const DiffMemoScope&) = delete;
  DiffMemoScope& operator=(const DiffMemoScope&) = delete;
};

// DiffSymbols(first, second): the script remembered in the thread's open scope for the same two
// sequences (by content), else the one a new diff gives, remembered there if a scope is open and
// the scope's memory bound (some 4 M symbols a thread) leaves room.
std::vector<Edit> MemoDiff(std::span<const int32_t> first, std::span<const int32_t> second);

// Called on the calling thread with the two sequences of every diff that MemoDiff runs (not of
// those it remembers), while set; for tests and benchmarks that count diffs. Null clears it.
using DiffObserver = std::function<void(std::span<const int32_t>, std::span<const int32_t>)>;
void SetDiffObserver(DiffObserver observer);

}  // namespace licensedb::internal::db
