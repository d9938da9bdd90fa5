// Construction steps of the license database, open to tests and to the build-time tool: the
// loaders take the embedded files' bytes as parameters. Same thread-safety as the free functions.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "licensedb/api/error.h"
#include "licensedb/internal/db/database.h"

namespace licensedb::internal::db {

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
// lines; a pattern that does not compile ends the process with `what` in the message.
std::unique_ptr<const RE2> compilePattern(const std::string& pattern, std::string_view what);

// The words of a normalized license text: Relax, then cut at each line feed and each space,
// empty pieces included, each mapped to its number of occurrences.
std::unordered_map<std::string, int> countWords(std::string_view normalized);

// loadUrls and loadNames on given bytes of urls.csv and names.csv.
void loadUrlsFrom(database& db, const api::Expected<std::string>& csv);
void loadNamesFrom(database& db, const api::Expected<std::string>& csv);

// The whole construction of loadLicenses from given bytes, fatal failures included.
database buildDatabase(const AssetBytes& assets);

}  // namespace licensedb::internal::db
