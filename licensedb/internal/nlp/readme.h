// The language pass of the README search: the paragraph around the license marks and the
// license names that the README mentions, scored against one pair of name tables.
// Pure and thread-safe: patterns and the language model are read-only after they are built.
#pragma once

#include <re2/re2.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "licensedb/internal/nlp/names.h"
#include "licensedb/internal/nlp/tagger.h"

namespace licensedb::internal::nlp {

// License identifier to confidence; an absent identifier reads as 0.
using Candidates = std::unordered_map<std::string, float>;
// Name piece to the licenses whose name holds it, each with the piece's count there.
using NameParts = std::unordered_map<std::string, std::vector<substring>>;
// License identifier to the number of distinct pieces of its name.
using NameSizes = std::unordered_map<std::string, int>;
// Matches one text as a license text.
using LicenseTextQuery = std::function<Candidates(std::string_view)>;

// "(?i)(copy(right|ing))|\(c\)|©|(licen[cs][ei])|released under": the license marks.
const RE2& licenseMarkPattern();
// "([Cc]opy(right|ing))|\(c\)|©": a chunk that names a copyright holder.
const RE2& copyrightMarkPattern();
// "\s*[Ll]icen[cs]e\s*": the word license or licence with the white space around it.
const RE2& licenseWordPattern();

// Byte ranges [begin, end) of a README text.
struct TextRange {
  size_t begin = 0;
  size_t end = 0;

  bool operator==(const TextRange&) const = default;
};

// The license marks of `text`, in order, as byte ranges.
std::vector<TextRange> licenseMarks(std::string_view text);
// The paragraph from the blank line before the first mark to the blank line after the last one.
// `marks` must not be empty.
TextRange markParagraph(std::string_view text, const std::vector<TextRange>& marks);
// The words around the marks that the name pass reads. `marks` must not be empty.
TextRange mentionWindow(std::string_view text, const std::vector<TextRange>& marks);

// Scores one chunk's license names into `candidates`: a copyright chunk gives nothing, the
// license words are dropped, and a score of at least 0.3 that beats the held value is taken.
void scoreChunk(std::string_view chunk, const NameParts& nameParts, const NameSizes& nameSizes,
                Candidates& candidates);

// The chunks of proper names among the tagged words.
std::vector<std::string> readmeChunks(const std::vector<TaggedWord>& words);

// What the language pass finds in a README, before any name table is consulted.
struct ReadmeMentions {
  bool marked = false;              // whether the text has any license mark
  std::string_view paragraph;       // the mark paragraph, a view into the text
  std::vector<std::string> chunks;  // each distinct chunk once, in order of first appearance
};

// The marks, the mark paragraph and the chunks of the mention window, tokenized and tagged with
// the embedded model. The result views into `text`.
ReadmeMentions findReadmeMentions(std::string_view text);

// The paragraph query (through `queryLicenseText`) and the chunk scores of `mentions`.
Candidates scoreReadmeMentions(const ReadmeMentions& mentions, const NameParts& nameParts,
                               const NameSizes& nameSizes,
                               const LicenseTextQuery& queryLicenseText);

// findReadmeMentions, then scoreReadmeMentions.
Candidates investigateReadmeFile(std::string_view text, const NameParts& nameParts,
                                 const NameSizes& nameSizes,
                                 const LicenseTextQuery& queryLicenseText);

}  // namespace licensedb::internal::nlp
