#include "licensedb/internal/nlp/names.h"

#include <re2/re2.h>

#include <functional>
#include <map>

#include "licensedb/api/text.h"

namespace licensedb::internal::nlp {
namespace {

// A run of ASCII lower-case letters or a run of ASCII digits.
const re2::RE2& namePiecePattern() {
  static const re2::RE2 pattern("([a-z]+)|([0-9]+)");
  return pattern;
}

// Matches any text that contains one of these words, also inside a longer word.
const re2::RE2& nameStopPattern() {
  static const re2::RE2 pattern("clause|or|only|deprecated|later");
  return pattern;
}

// Bytes that are not valid UTF-8 become spaces: like every other character outside [a-z0-9]
// they only separate pieces.
std::string lowerCase(std::string_view text) {
  return api::LowerCase(text, api::InvalidByte::Space);
}

// The patterns live in function-local statics, so that no other start-up code can see them
// unbuilt, and are all built here, before main.
[[maybe_unused]] const bool patternsBuilt =
    namePiecePattern().ok() && nameStopPattern().ok() && numberPattern().ok();

}  // namespace

const re2::RE2& numberPattern() {
  static const re2::RE2 pattern("[0-9]+");
  return pattern;
}

std::vector<substring> splitLicenseName(std::string_view name) {
  const std::string lower = lowerCase(name);
  std::vector<std::string_view> runs;
  const re2::StringPiece text(lower);
  re2::StringPiece match;
  for (std::size_t pos = 0;
       pos < lower.size() &&
       namePiecePattern().Match(text, pos, lower.size(), re2::RE2::UNANCHORED, &match, 1);) {
    runs.emplace_back(match.data(), match.size());
    pos = static_cast<std::size_t>(match.data() - lower.data()) + match.size();
  }

  std::map<std::string, int, std::greater<>> counts;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::string_view run = runs[i];
    if (run.back() == 'v' && i + 1 < runs.size() &&
        re2::RE2::PartialMatch(runs[i + 1], numberPattern())) {
      if (run.size() == 1) continue;
      run.remove_suffix(1);  // "gplv" before "3" is "gpl"
    }
    if (re2::RE2::PartialMatch(run, nameStopPattern())) continue;
    if (run == "simplified") run = "2";
    ++counts[std::string(run)];
  }

  std::vector<substring> pieces;
  pieces.reserve(counts.size());
  for (auto& [value, count] : counts) pieces.push_back({value, count});
  return pieces;
}

}  // namespace licensedb::internal::nlp
