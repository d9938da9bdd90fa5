#include "licensedb/internal/nlp/names.h"

#include <re2/re2.h>
#include <utf8proc.h>

#include <functional>
#include <map>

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

// Unicode simple lower-case mapping of UTF-8 `text`. Bytes that are not valid UTF-8 become
// spaces: like every other character outside [a-z0-9] they only separate pieces.
std::string lowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      out += ' ';
      n = 1;
    } else {
      utf8proc_uint8_t buf[4];
      const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
    }
    p += n;
    left -= n;
  }
  return out;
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
