#include "licensedb/internal/nlp/readme.h"

#include <algorithm>
#include <map>

#include "licensedb/internal/nlp/chunker.h"
#include "licensedb/internal/nlp/model.h"
#include "licensedb/internal/nlp/tokenizer.h"

namespace licensedb::internal::nlp {
namespace {

// How far around a single mark the name pass looks, in bytes.
constexpr size_t kWindowReach = 50;
// The smallest name score that counts as a mention.
constexpr float kMinNameScore = 0.3F;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

[[maybe_unused]] const bool patternsBuilt =
    licenseMarkPattern().ok() && copyrightMarkPattern().ok() && licenseWordPattern().ok();

}  // namespace

const RE2& licenseMarkPattern() {
  static const RE2 pattern(R"((?i)(copy(right|ing))|\(c\)|©|(licen[cs][ei])|released under)");
  return pattern;
}

const RE2& copyrightMarkPattern() {
  static const RE2 pattern(R"(([Cc]opy(right|ing))|\(c\)|©)");
  return pattern;
}

const RE2& licenseWordPattern() {
  static const RE2 pattern(R"(\s*[Ll]icen[cs]e\s*)");
  return pattern;
}

std::vector<TextRange> licenseMarks(std::string_view text) {
  std::vector<TextRange> marks;
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  size_t pos = 0;
  while (pos < input.size() &&
         licenseMarkPattern().Match(input, pos, input.size(), RE2::UNANCHORED, &match, 1)) {
    const auto begin = static_cast<size_t>(match.data() - input.data());
    marks.push_back({begin, begin + match.size()});
    pos = begin + std::max<size_t>(match.size(), 1);
  }
  return marks;
}

TextRange markParagraph(std::string_view text, const std::vector<TextRange>& marks) {
  size_t begin = marks.front().begin;
  while (begin > 0 && !(text[begin - 1] == '\n' && text[begin] == '\n')) --begin;
  size_t end = marks.back().end;
  while (end + 1 < text.size() && !(text[end] == '\n' && text[end + 1] == '\n')) ++end;
  return {begin, end};
}

TextRange mentionWindow(std::string_view text, const std::vector<TextRange>& marks) {
  if (marks.size() >= 2) return {marks.front().begin, marks.back().end};
  const size_t s = marks.front().begin;
  size_t begin = 0;
  if (s >= kWindowReach) {
    begin = s - kWindowReach;
    while (begin < s && !isBlank(text[begin])) ++begin;
  }
  size_t end = s + kWindowReach;
  while (end < text.size() && !isBlank(text[end])) ++end;
  return {begin, std::min(end, text.size())};
}

void scoreChunk(std::string_view chunk, const NameParts& nameParts, const NameSizes& nameSizes,
                Candidates& candidates) {
  const re2::StringPiece input(chunk.data(), chunk.size());
  if (RE2::PartialMatch(input, copyrightMarkPattern())) return;
  std::string cleaned(chunk);
  RE2::GlobalReplace(&cleaned, licenseWordPattern(), " ");
  // License to piece to count; ordered so that equal scores resolve the same way every run.
  std::map<std::string, std::map<std::string, int>> hits;
  for (const substring& piece : splitLicenseName(cleaned)) {
    auto it = nameParts.find(piece.value);
    if (it == nameParts.end()) continue;
    for (const substring& license : it->second) {
      hits[license.value][piece.value] = std::min(piece.count, license.count);
    }
  }
  for (const auto& [license, pieces] : hits) {
    // A license met only through one number is no mention of it.
    if (pieces.size() == 1 && RE2::PartialMatch(pieces.begin()->first, numberPattern())) continue;
    auto size = nameSizes.find(license);
    if (size == nameSizes.end() || size->second <= 0) continue;
    int sum = 0;
    for (const auto& entry : pieces) sum += entry.second;
    const float score = static_cast<float>(sum) / static_cast<float>(size->second);
    auto held = candidates.find(license);
    const float current = held == candidates.end() ? 0.0F : held->second;
    if (score > current && score >= kMinNameScore) candidates[license] = score;
  }
}

std::vector<std::string> readmeChunks(const std::vector<TaggedWord>& words) {
  return chunkWords(words, namedEntityPattern());
}

ReadmeMentions findReadmeMentions(std::string_view text) {
  ReadmeMentions mentions;
  const std::vector<TextRange> marks = licenseMarks(text);
  if (marks.empty()) return mentions;
  mentions.marked = true;
  const TextRange paragraph = markParagraph(text, marks);
  mentions.paragraph = text.substr(paragraph.begin, paragraph.end - paragraph.begin);
  const TextRange window = mentionWindow(text, marks);
  std::vector<TaggedWord> tagged;
  // Each sentence is tagged on its own, as the tagger was trained.
  for (const auto& sentence :
       tokenizeSentences(text.substr(window.begin, window.end - window.begin))) {
    for (TaggedWord& w : tagWords(partOfSpeechTagger(), sentence)) tagged.push_back(std::move(w));
  }
  mentions.chunks = readmeChunks(tagged);
  return mentions;
}

Candidates scoreReadmeMentions(const ReadmeMentions& mentions, const NameParts& nameParts,
                               const NameSizes& nameSizes,
                               const LicenseTextQuery& queryLicenseText) {
  if (!mentions.marked) return {};
  Candidates candidates = queryLicenseText(mentions.paragraph);
  for (const std::string& chunk : mentions.chunks) {
    scoreChunk(chunk, nameParts, nameSizes, candidates);
  }
  return candidates;
}

Candidates investigateReadmeFile(std::string_view text, const NameParts& nameParts,
                                 const NameSizes& nameSizes,
                                 const LicenseTextQuery& queryLicenseText) {
  return scoreReadmeMentions(findReadmeMentions(text), nameParts, nameSizes, queryLicenseText);
}

}  // namespace licensedb::internal::nlp
