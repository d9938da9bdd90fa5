// Word-level diff of the diff-match-patch kind on sequences of integer symbols, and the
// Levenshtein count of its edit script. Pure functions; safe to call from any number of threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace licensedb::internal::db {

enum class Operation : uint8_t { kDelete, kInsert, kEqual };

// One run of an edit script. `pos1` and `pos2` are the positions in the first and the second
// sequence where the run stands; a deletion covers first[pos1, pos1 + len), an insertion
// second[pos2, pos2 + len), an equality both (they hold the same symbols).
struct Edit {
  Operation op;
  int32_t pos1;
  int32_t pos2;
  int32_t len;

  friend bool operator==(const Edit&, const Edit&) = default;
};

using Deadline = std::chrono::steady_clock::time_point;

// The bisection steps a diff may take for each symbol of its two sequences. Diffs of license
// texts, however different, take at most about 1,400; the bound keeps a diff of adversarial
// sequences to work in proportion to their length, the same on every machine.
inline constexpr int64_t kDiffStepsPerSymbol = 4096;

// The edit script that turns `first` into `second`: common prefix and suffix, the one-side-empty,
// contained and single-symbol cases, the half-match split, then Myers' bisection, followed by the
// merge clean-up. Once `deadline` has passed, or the bisections have taken `stepsPerSymbol` times
// the length of both sequences in steps, the bisection gives up on the sub-sequences at hand and
// answers with one deletion and one insertion; the script stays valid, only coarser.
std::vector<Edit> DiffSymbols(std::span<const int32_t> first, std::span<const int32_t> second,
                              Deadline deadline, int64_t stepsPerSymbol = kDiffStepsPerSymbol);

// DiffSymbols with a deadline one second from now.
std::vector<Edit> DiffSymbols(std::span<const int32_t> first, std::span<const int32_t> second);

// The merge clean-up of a script of `first` against `second`, in place: each run of
// deletions and insertions between equalities becomes at most one deletion and one insertion,
// their common prefix and suffix moving into the equalities around them; adjacent equalities
// join; a single edit between two equalities shifts sideways where that removes one of them.
void CleanupMerge(std::span<const int32_t> first, std::span<const int32_t> second,
                  std::vector<Edit>& script);

// Walks the script summing inserted and deleted symbols since the last equality; at each equality
// and at the end adds the larger of the two sums, so that a deletion beside an insertion counts as
// substitutions.
int64_t Levenshtein(std::span<const Edit> script);

// Levenshtein with the symbols that the script inserts at positions of the second sequence where
// `freeInserted` is non-zero, and those it deletes at positions of the first where
// `freeDeleted` is, left out of the count: optional text of the second sequence that the first
// lacks, say, costs nothing. Positions beyond either count.
int64_t Levenshtein(std::span<const Edit> script, std::span<const uint8_t> freeInserted,
                    std::span<const uint8_t> freeDeleted = {});

}  // namespace licensedb::internal::db
