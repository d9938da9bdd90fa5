// The language pass of the README search: the paragraph around the license marks, and the
// licenses that the README states for the project, found by name in the words around the marks.
// Pure and thread-safe: patterns are read-only after they are built.
#pragma once

#include <re2/re2.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "licensedb/api/confidences.h"
#include "licensedb/internal/nlp/license_names.h"

namespace licensedb::internal::nlp {

using api::Confidences;
// Matches one text as a license text.
using LicenseTextQuery = std::function<Confidences(std::string_view)>;

// "(?i)(copy(right|ing))|\(c\)|©|(licen[cs][ei])|released under": the license marks.
const RE2& licenseMarkPattern();
// "([Cc]opy(right|ing))|\(c\)|©": a text that names a copyright holder.
const RE2& copyrightMarkPattern();
// "\s*[Ll]icen[cs]e\s*": the word license or licence with the white space around it.
const RE2& licenseWordPattern();

// The confidences of the ways a README states a license. A sentence that puts the project under a
// license ("is licensed under", "Released under", "License: MIT", "MIT-licensed") is the
// clearest; a name standing alone in the paragraph under a "License" heading comes next; a
// license badge is weakest. A second license stated the same way ranks just below the first.
inline constexpr float kStatementConfidence = 1.0F;
inline constexpr float kSectionConfidence = 0.95F;
inline constexpr float kBadgeConfidence = 0.9F;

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
// The words around one mark: 50 bytes back from its start, then on to white space (never past
// the mark), to 50 bytes on from its start, then on to white space.
TextRange mentionWindow(std::string_view text, TextRange mark);
// The windows of all `marks`, overlapping or touching ones merged, in text order.
std::vector<TextRange> mentionWindows(std::string_view text, const std::vector<TextRange>& marks);

// The licenses that `text` states for its project, each with the confidence of the clearest way
// it is stated there. Names are looked for only where a mention window of a license mark or of a
// statement ("distributed under", which is as much a mark as "released under") begins them; names
// in a sentence about other code ("which is licensed", "uses", "bundled"), in quotes or parentheses
// around the statement, or in a table give nothing.
Confidences statedLicenses(std::string_view text, const LicenseNames& names);

// What the language pass finds in a README.
struct ReadmeMentions {
  bool marked = false;         // whether the text has any license mark
  std::string_view paragraph;  // the mark paragraph, a view into the text
  Confidences stated;          // statedLicenses of the text
};

// The marks, the mark paragraph and the stated licenses of `text`. The result views into it.
ReadmeMentions findReadmeMentions(std::string_view text, const LicenseNames& names);

// The paragraph query (through `queryLicenseText`, only when the README has a mark) merged with
// the stated licenses.
Confidences scoreReadmeMentions(const ReadmeMentions& mentions,
                                const LicenseTextQuery& queryLicenseText);

// The license badges of a README's markup, one per line: the static badge URLs (shields.io,
// badgen) and the Markdown image references whose alt text holds a license word. Converting
// markup to text drops images; these lines carry the badges into the converted text.
std::string badgeLines(std::string_view markup);

// findReadmeMentions, then scoreReadmeMentions.
Confidences investigateReadmeFile(std::string_view text, const LicenseNames& names,
                                  const LicenseTextQuery& queryLicenseText);

}  // namespace licensedb::internal::nlp
