/*
 * Finds phrases by running a regular expression over part-of-speech tags instead of words. Tags
 * are laid end to end at four characters each, so a match's character offsets divide back into
 * word indexes.
 */
#include "tools/language/chunker.h"

namespace licensedb::internal::nlp {
namespace {

RE2::Options longestMatch() {
  RE2::Options options;
  options.set_longest_match(true);
  return options;
}

// Calling the function here compiles the pattern during static initialization, not at the first
// search.
[[maybe_unused]] const RE2& startupPattern = namedEntityPattern();

}  // namespace

const RE2& namedEntityPattern() {
  static const RE2 pattern("((CD__)*(NNP.)+(CD__|NNP.)*)+((IN__)*(CD__)*(NNP.)+(CD__|NNP.)*)*",
                           longestMatch());
  return pattern;
}

std::vector<std::string> chunkWords(const std::vector<TaggedWord>& words, const RE2& pattern) {
  std::string tags;
  tags.reserve(words.size() * 4);
  for (const TaggedWord& w : words) {
    std::string tag = w.tag.substr(0, 4);
    tag.resize(4, '_');
    tags += tag;
  }
  std::vector<std::string> chunks;
  const re2::StringPiece text(tags);
  size_t pos = 0;
  re2::StringPiece match;
  while (pos <= text.size() && pattern.Match(text, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    const auto start = static_cast<size_t>(match.data() - text.data());
    const size_t end = start + match.size();
    std::string chunk;
    // For "NNP_IN__NNP_" the match spans 0 to 12, which gives words 0 to 2, as in "Bank of
    // America".
    for (size_t i = start / 4; i < end / 4 && i < words.size(); ++i) {
      if (!chunk.empty()) chunk += ' ';
      chunk += words[i].word;
    }
    if (!chunk.empty()) chunks.push_back(std::move(chunk));
    // An empty match cannot come from the named-entity pattern; stepping on keeps any other
    // pattern from looping.
    pos = match.empty() ? end + 1 : end;
  }
  return chunks;
}

}  // namespace licensedb::internal::nlp
