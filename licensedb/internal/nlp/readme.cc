#include "licensedb/internal/nlp/readme.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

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
  // Up to 50 bytes on from the last mark's start, then on to white space. With several marks the
  // window also reaches that far: "the Apache License 2.0" names its version after the last mark
  // ("License"), and ending at that mark would read every Apache license as equally likely.
  const size_t last = marks.back().begin;
  size_t end = last + kWindowReach;
  while (end < text.size() && !isBlank(text[end])) ++end;
  end = std::max(std::min(end, text.size()), marks.back().end);
  if (marks.size() >= 2) return {marks.front().begin, end};
  const size_t s = marks.front().begin;
  size_t begin = 0;
  if (s >= kWindowReach) {
    begin = s - kWindowReach;
    while (begin < s && !isBlank(text[begin])) ++begin;
  }
  return {begin, end};
}

void scoreChunk(std::string_view chunk, const NameParts& nameParts, const NameSizes& nameSizes,
                Candidates& candidates) {
  const re2::StringPiece input(chunk.data(), chunk.size());
  if (RE2::PartialMatch(input, copyrightMarkPattern())) return;
  std::string cleaned(chunk);
  RE2::GlobalReplace(&cleaned, licenseWordPattern(), " ");
  const std::vector<substring> pieces = splitLicenseName(cleaned);
  // What a license shares with the chunk: how many pieces, the sum of their counts, and the
  // first of them. Each license's result depends on its own hits only, so order is free.
  struct Hits {
    int pieces = 0;
    int sum = 0;
    size_t lastPiece = 0;
    int lastCount = 0;
    std::string_view first;
  };
  std::unordered_map<std::string_view, Hits> hits;  // views into the table and into `pieces`
  for (size_t k = 0; k < pieces.size(); ++k) {
    const substring& piece = pieces[k];
    auto it = nameParts.find(piece.value);
    if (it == nameParts.end()) continue;
    for (const substring& license : it->second) {
      Hits& h = hits[license.value];
      const int count = std::min(piece.count, license.count);
      if (h.pieces > 0 && h.lastPiece == k) {
        h.sum += count - h.lastCount;  // listed twice under one piece: the last count holds
      } else {
        if (h.pieces++ == 0) h.first = piece.value;
        h.sum += count;
        h.lastPiece = k;
      }
      h.lastCount = count;
    }
  }
  for (const auto& [license, h] : hits) {
    // A license met only through one number is no mention of it. Pieces are runs of letters or
    // of digits, so a digit tells a number.
    if (h.pieces == 1 &&
        std::any_of(h.first.begin(), h.first.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const std::string id(license);
    auto size = nameSizes.find(id);
    if (size == nameSizes.end() || size->second <= 0) continue;
    const float score = static_cast<float>(h.sum) / static_cast<float>(size->second);
    if (score < kMinNameScore) continue;
    auto held = candidates.find(id);
    if (held == candidates.end()) {
      candidates.emplace(id, score);
    } else if (score > held->second) {
      held->second = score;
    }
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
  // A chunk scores the same every time and only the best score counts, so repeats are dropped.
  std::unordered_set<std::string> seen;
  for (std::string& chunk : readmeChunks(tagged)) {
    if (seen.insert(chunk).second) mentions.chunks.push_back(std::move(chunk));
  }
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
