// A candidate license's stored text as the scorers compare with it: its words as symbols, their
// positions, what its markup lets a file leave out or replace; the query sequence of a text
// against it, the distance under the markup and the bit-parallel common-subsequence bound.
// Candidate data is immutable once made, and the shared cache is safe from any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "licensedb/internal/db/candidate_table.h"
#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/diff.h"
#include "licensedb/internal/db/image_table.h"
#include "licensedb/internal/db/template.h"
#include "licensedb/internal/db/word_index.h"

namespace licensedb::internal::db {

// The byte range of one query symbol in the text it was cut from: a word, or the run of words
// that one missing-word symbol stands for.
struct Extent {
  int32_t begin = 0;
  int32_t end = 0;
};

// The words of a candidate by symbol: views of its text.
class WordList {
 public:
  WordList() = default;
  WordList(std::string_view text, std::span<const TextRef> refs) : text_(text), refs_(refs) {}
  size_t size() const { return refs_.size(); }
  bool empty() const { return refs_.empty(); }
  // An empty word where a damaged reference lies outside the text.
  std::string_view operator[](size_t k) const {
    const TextRef r = refs_[k];
    if (r.offset > text_.size() || r.size > text_.size() - r.offset) return {};
    return text_.substr(r.offset, r.size);
  }

 private:
  std::string_view text_;
  std::span<const TextRef> refs_;
};

// A candidate's stored text cut into words and mapped to symbols, in order of first appearance;
// words that the matching rules treat as the same word share a symbol. Depends only on the text
// and its markup, so it is made once per process and shared: read in place from the database
// image for a stored text (see candidate_table.h), or made by makeCandidate, which then holds
// the arrays that the views below point into. Neither copied nor moved.
struct CandidateData {
  CandidateData() = default;
  CandidateData(const CandidateData&) = delete;
  CandidateData& operator=(const CandidateData&) = delete;

  std::string_view text;  // the stored text
  WordList wordBySymbol;
  std::span<const int32_t> sequence;
  std::span<const int32_t> symbolCounts;     // occurrences of each symbol in sequence
  std::span<const int32_t> requiredCounts;   // occurrences of each symbol outside every span
  int32_t required = 0;                      // the number of positions outside every span
  std::span<const uint8_t> optional;         // by position: 1 where a file may leave the word out
  std::span<const Replaceable> replaceable;  // ascending by first position
  bool ownTitle = false;                     // a title span begins the text
  // The most query symbols that the replaceable stretches can take in together.
  int32_t freeDeletions = 0;
  TemplateSpans spans;                   // the markup the data was made with
  std::span<const int32_t> symbolStart;  // positions of symbol k: positions[symbolStart[k] ...]
  std::span<const int32_t> positions;    //   up to symbolStart[k + 1], ascending
  std::span<const TextRef> keyBySymbol;  // each symbol's canonical word (see kExtraKey)
  std::string_view extraKeys;            // canonical words that are not views of `text`
  std::span<const SymbolSlot> slots;     // the table of symbolOf

  // The symbol of a canonical word (canonicalWord), or -1.
  int32_t symbolOf(std::string_view key) const;
  // The canonical word of symbol k.
  std::string_view keyOf(size_t k) const;
  // One past the largest symbol: stands for every word the text lacks.
  int32_t missing() const { return static_cast<int32_t>(wordBySymbol.size()); }
  // The length that a confidence is measured against: the words a file must hold.
  size_t length() const { return static_cast<size_t>(std::max(required, 1)); }

  // What the views point into where makeCandidate made the data.
  struct Owned {
    std::string text;
    std::string extraKeys;
    std::vector<int32_t> ints;  // sequence, symbolCounts, requiredCounts, symbolStart, positions
    std::vector<uint8_t> optional;
    std::vector<Replaceable> replaceable;
    std::vector<TextRef> refs;  // wordBySymbol, then keyBySymbol
    std::vector<SymbolSlot> slots;
  };
  Owned owned;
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

struct CandidateSource;

// The candidate data of an index key's source: the image's record of it where the database has
// one, else candidateFor.
std::shared_ptr<const CandidateData> candidateOf(const database& db, const CandidateSource& source);

// Whether the views of `c` fit together: every symbol, position, stretch and slot within the
// arrays it indexes, so that no scorer reads outside them.
bool consistent(const CandidateData& c);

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
