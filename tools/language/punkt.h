// Sentence splitting of the Punkt kind: abbreviations, collocations, frequent sentence starters
// and orthographic contexts learnt from raw text decide which periods end a sentence.
// Pure functions; a PunktParameters is read-only once built, so any thread may use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace licensedb::internal::nlp {

// Where a word type was seen with which case: at a sentence start, inside a sentence, or where
// neither was known.
enum OrthoFlag : std::uint8_t {
  kOrthoBegUpper = 1 << 1,
  kOrthoMidUpper = 1 << 2,
  kOrthoUnkUpper = 1 << 3,
  kOrthoBegLower = 1 << 4,
  kOrthoMidLower = 1 << 5,
  kOrthoUnkLower = 1 << 6,
};
inline constexpr std::uint8_t kOrthoUpper = kOrthoBegUpper | kOrthoMidUpper | kOrthoUnkUpper;
inline constexpr std::uint8_t kOrthoLower = kOrthoBegLower | kOrthoMidLower | kOrthoUnkLower;

// What the splitter learnt. Types are lower-cased words without their final period; numbers are
// the type "##number##".
struct PunktParameters {
  std::unordered_set<std::string> abbreviations;
  // "type1 type2": a period-final type1 followed by type2 that does not end a sentence.
  std::unordered_set<std::string> collocations;
  std::unordered_set<std::string> sentenceStarters;
  std::unordered_map<std::string, std::uint8_t> orthoContext;

  bool operator==(const PunktParameters&) const = default;
};

// The sentences of `text`, as views into it, in order; white space between sentences is left
// out. A blank line always ends a sentence. A text without any sentence break is one sentence;
// an empty or blank text gives none.
std::vector<std::string_view> splitSentences(std::string_view text, const PunktParameters& params);

// Learns the parameters from running text (sentences separated by spaces, paragraphs by blank
// lines). Deterministic.
PunktParameters trainPunkt(std::string_view text);

}  // namespace licensedb::internal::nlp
