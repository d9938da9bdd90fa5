// Construction steps of the license database, open to tests and to the build-time tool: the
// loaders take the embedded files' bytes as parameters. Same thread-safety as the free functions.
#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "licensedb/api/error.h"
#include "licensedb/internal/db/database.h"

namespace licensedb::internal::db {

inline constexpr double kLSHThreshold = 0.75;
inline constexpr int kNumHashes = 154;
inline constexpr int kBytesPerHash = 8;
inline constexpr uint64_t kHasherSeed = 7;

// Whether LICENSE_DEBUG has a non-empty value.
bool debugFromEnvironment();

// The bytes of the three embedded files, or the errors of getting them.
struct AssetBytes {
  api::Expected<std::string> urls;
  api::Expected<std::string> names;
  api::Expected<std::string> licenses;
};

// The three embedded files as assets::Asset returns them.
AssetBytes embeddedAssets();

// `text` with a backslash before each of \ . + * ? ( ) | [ ] { } ^ $.
std::string escapeMeta(std::string_view text);

// Compiles `pattern` (UTF-8, leftmost-first) with room for alternations of several hundred
// lines, or gives RE2's error.
api::Expected<std::unique_ptr<const RE2>> tryCompilePattern(const std::string& pattern);

// tryCompilePattern, ending the process when the pattern (`what`) does not compile.
std::unique_ptr<const RE2> compilePattern(const std::string& pattern, std::string_view what);

// The words of a normalized license text: Relax, then cut at each line feed and each space,
// empty pieces included, each mapped to its number of occurrences.
std::unordered_map<std::string, int> countWords(std::string_view normalized);

// The byte offset in the normalized text of license `id` at which its optional tail begins: its
// first line that starts with "end of terms and conditions", or, in the LGPL-3.0 texts, the line
// "gnu general public license" followed by a line that starts with "version", whichever comes
// first; npos when the text has neither, or when it would begin at the very start.
size_t tailStartOf(std::string_view id, std::string_view normalized);

// Fills db.innerHeads and db.headLicenses from db.firstLineRe and db.licenseTexts: for the head
// of each text (the first match of the pattern in it), the texts it begins and the other heads
// that the pattern finds inside them.
void findInnerHeads(database& db);

// The optional byte ranges of the normalized text of license `id` besides its tail, from the
// table of texts that projects change as they ship them; empty for most licenses.
std::vector<OptionalRange> optionalRangesFor(std::string_view id, std::string_view normalized);

// The optional byte ranges of license `id` in `db`: its tail and its other optional ranges.
std::vector<OptionalRange> optionalRangesOf(const database& db, const std::string& id);

// `text` without the bytes of `ranges`.
std::string withoutRanges(std::string_view text, std::vector<OptionalRange> ranges);

// The first line of `text` that is not empty, or an empty view when there is none.
std::string_view firstNonEmptyLine(std::string_view text);

// The URL text (from "://" on) with "www." put before its host, or taken from it when it has
// one; empty for a text that does not begin with "://" or whose host is only "www.".
std::string otherWWWForm(std::string_view url);

// loadUrls and loadNames on given bytes of urls.csv and names.csv.
void loadUrlsFrom(database& db, const api::Expected<std::string>& csv);
void loadNamesFrom(database& db, const api::Expected<std::string>& csv);

// The whole construction of the database from given bytes, fatal failures included: what
// loadLicenses would do if it built the database at run time.
database buildDatabase(const AssetBytes& assets);

// The image of buildDatabase(embeddedAssets()) made when the program was built.
std::string_view embeddedSnapshot();

}  // namespace licensedb::internal::db
