// A candidate license's stored text as the scorers compare with it: its words as symbols, their
// positions, what its markup lets a file leave out or replace; the query sequence of a text
// against it, the distance under the markup and the bit-parallel common-subsequence bound.
// Candidate data is immutable once made, and the shared cache is safe from any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/diff.h"
#include "licensedb/internal/db/template.h"
#include "licensedb/internal/db/word_index.h"

namespace licensedb::internal::db {

// The byte range of one query symbol in the text it was cut from: a word, or the run of words
// that one missing-word symbol stands for.
struct Extent {
  int32_t begin = 0;
  int32_t end = 0;
};

// A stretch of a candidate where a file may write words of its own: positions [first, end) of
// its sequence, and how many bytes of normalized text may stand there.
struct Replaceable {
  int32_t first = 0;
  int32_t end = 0;
  int32_t minBytes = 0;
  int32_t maxBytes = 0;
};

// A candidate's stored text cut into words and mapped to symbols, in order of first appearance;
// words that the matching rules treat as the same word share a symbol. Depends only on the text
// and its markup, so it is made once per process and shared.
struct CandidateData {
  std::string text;        // the stored text; the views below point into it or into `canonical`
  WordIndex symbolByWord;  // by canonical word (canonicalWord)
  std::vector<std::string_view> wordBySymbol;
  std::vector<int32_t> sequence;
  std::vector<int32_t> symbolCounts;     // occurrences of each symbol in sequence
  std::vector<int32_t> requiredCounts;   // occurrences of each symbol outside every span
  int32_t required = 0;                  // the number of positions outside every span
  std::vector<uint8_t> optional;         // by position: 1 where a file may leave the word out
  std::vector<Replaceable> replaceable;  // ascending by first position
  bool ownTitle = false;                 // a title span begins the text
  // The most query symbols that the replaceable stretches can take in together.
  int32_t freeDeletions = 0;
  TemplateSpans spans;                // the markup the data was made with
  std::vector<int32_t> symbolStart;   // positions of symbol k: positions[symbolStart[k] ...]
  std::vector<int32_t> positions;     //   up to symbolStart[k + 1], ascending
  std::deque<std::string> canonical;  // canonical forms that are not views of `text`

  // One past the largest symbol: stands for every word the text lacks.
  int32_t missing() const { return static_cast<int32_t>(wordBySymbol.size()); }
  // The length that a confidence is measured against: the words a file must hold.
  size_t length() const { return static_cast<size_t>(std::max(required, 1)); }
};

// The word that `word` counts as when texts are compared: varietal spellings that normalization
// leaves apart, and "https:" URLs as "http:" ones. Either `word` itself, a constant, or a view of
// `scratch`, which it may overwrite.
std::string_view canonicalWord(std::string_view word, std::string& scratch);

// The words of a normalized text as the matching rules compare them: each canonical, empty words
// left out, joined by single spaces. Texts that give the same cannot be told apart.
std::string comparableWords(std::string_view normalized);

// The candidate data of a stored text with its markup.
std::shared_ptr<const CandidateData> makeCandidate(std::string_view text,
                                                   const TemplateSpans& spans);

// Candidate data by stored text and markup, found by the text's content: licenses whose texts
// are the same byte for byte share one entry, so that a query scores them once. Made once per
// process and shared.
std::shared_ptr<const CandidateData> candidateFor(std::string_view text,
                                                  const TemplateSpans& spans);

// The query sequence of `t` against a candidate: each word's symbol, a run of words that the
// candidate lacks collapsed into one missing-word symbol; with the byte range of each symbol.
struct QuerySequence {
  std::vector<int32_t> symbols;
  std::vector<Extent> extents;
};
QuerySequence querySequence(const CandidateData& c, std::string_view t);

// The distance of a query against candidate `c`, given the edit script of the query's symbols
// (first) against the candidate's sequence (second), the byte ranges of the query's symbols and
// the normalized text they index: the Levenshtein count of the script less what the matching
// rules disregard. Empty words (the layout of blank lines and spaces) never count. Candidate
// words that may be left out and that the query lacks cost nothing; where the query's words in
// the place of a replaceable stretch (between the candidate words matched around it) fit its
// byte bounds, those words and the stretch's own cost nothing either. A candidate without a
// title of its own may be preceded by one: a short line or two naming a license.
// With `matched`, also gives the bytes of `text` from the first to the last query word that the
// script matches with the candidate (empty where it matches none).
int64_t templateDistance(std::span<const Edit> script, const CandidateData& c,
                         std::span<const Extent> extents, std::string_view text,
                         TextPart* matched = nullptr);

// What the rules of templateDistance let the script leave out of its count: by candidate
// position (`freeInserted`) and by query symbol (`freeDeleted`), 1 where the script's insertion
// or deletion there costs nothing. Levenshtein(script, freeInserted, freeDeleted) is
// templateDistance(script, c, extents, text).
void templateFreedom(std::span<const Edit> script, const CandidateData& c,
                     std::span<const Extent> extents, std::string_view text,
                     std::vector<uint8_t>& freeInserted, std::vector<uint8_t>& freeDeleted);

// 1 - distance / length.
float confidenceOf(int64_t distance, size_t length);

// The confidence of candidate `c` at `distance` from a query of `queryLength` symbols:
// 1 - distance / c.length(), and at most 0 where the query differs from the candidate in as many
// words as it has, so that a text much shorter than a license shows nothing of it.
float scoreOf(int64_t distance, size_t queryLength, const CandidateData& c);

// The length of the longest common subsequence of b and each prefix a[0, e) for e in `ends`
// (ascending). b has n symbols; those of symbol k stand at positions[symbolStart[k]] up to
// positions[symbolStart[k + 1]], ascending. A symbol of a beyond symbolStart matches nothing.
std::vector<int32_t> lcsOfPrefixes(std::span<const int32_t> a, std::span<const int32_t> ends,
                                   size_t n, std::span<const int32_t> symbolStart,
                                   std::span<const int32_t> positions);

}  // namespace licensedb::internal::db
