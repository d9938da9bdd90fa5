// A candidate license's stored text as the scorers compare with it: its words as symbols, their
// positions and which of them a file may leave out; the query sequence of a text against it and
// the bit-parallel common-subsequence bound. Candidate data is immutable once made, and the
// shared cache is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/word_index.h"

namespace licensedb::internal::db {

// A candidate's stored text cut into words and mapped to symbols, in order of first appearance.
// Depends only on the text, so it is made once per process and shared.
struct CandidateData {
  std::string text;  // the stored text; the views below point into it
  WordIndex symbolByWord;
  std::vector<std::string_view> wordBySymbol;
  std::vector<int32_t> sequence;
  std::vector<int32_t> symbolCounts;    // occurrences of each symbol in sequence
  std::vector<int32_t> requiredCounts;  // occurrences of each symbol outside the optional text
  int32_t required = 0;                 // the number of positions outside the optional text
  std::vector<uint8_t> optional;        // by position: 1 where a file may leave the word out
  std::vector<OptionalRange> ranges;    // the optional byte ranges the data was made with
  std::vector<int32_t> symbolStart;     // positions of symbol k: positions[symbolStart[k] ...]
  std::vector<int32_t> positions;       //   up to symbolStart[k + 1], ascending

  // One past the largest symbol: stands for every word the text lacks.
  int32_t missing() const { return static_cast<int32_t>(wordBySymbol.size()); }
};

// The candidate data of a stored text whose words that start inside `ranges` are optional.
std::shared_ptr<const CandidateData> makeCandidate(std::string_view text,
                                                   const std::vector<OptionalRange>& ranges);

// Candidate data by stored text and optional ranges, found by the text's content: licenses whose
// texts are the same byte for byte share one entry, so that a query scores them once. Made once
// per process and shared.
std::shared_ptr<const CandidateData> candidateFor(std::string_view text,
                                                  const std::vector<OptionalRange>& ranges);

// The query sequence of `t` against a candidate: each word's symbol, a run of words that the
// candidate lacks collapsed into one missing-word symbol.
std::vector<int32_t> querySequence(const CandidateData& c, std::string_view t);

// 1 - distance / queryLength.
float confidenceOf(int64_t distance, size_t queryLength);

// The length of the longest common subsequence of b and each prefix a[0, e) for e in `ends`
// (ascending). b has n symbols; those of symbol k stand at positions[symbolStart[k]] up to
// positions[symbolStart[k + 1]], ascending. A symbol of a beyond symbolStart matches nothing.
std::vector<int32_t> lcsOfPrefixes(std::span<const int32_t> a, std::span<const int32_t> ends,
                                   size_t n, std::span<const int32_t> symbolStart,
                                   std::span<const int32_t> positions);

}  // namespace licensedb::internal::db
