// The construction of the license database from the embedded data files, run when the program
// is built to make the image that it reads back: the loaders take the files' bytes as parameters,
// so that tests can build small databases. Pure functions apart from fatal failures; safe from
// any thread.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "licensedb/api/error.h"
#include "licensedb/internal/db/database.h"

namespace verdaxis::tools::dbbuild {

namespace api = licensedb::api;
namespace db = licensedb::internal::db;

// The license database as the build makes it, in plain containers: what serializeDatabase
// writes into an image. The fields are those of `database`, owned.
struct DatabaseParts {
  bool debug = false;
  std::unordered_map<std::string, std::string> licenseTexts;
  int minLicenseLength = 0;
  std::unordered_map<std::string, db::TemplateSpans> templateSpans;
  struct PlainNotice {
    std::string text;
    db::TemplateSpans spans;
  };
  std::unordered_map<std::string, PlainNotice> notices;
  std::unordered_map<std::string, std::vector<std::string>> sameTexts;
  std::unordered_map<std::string, std::string> idByURL;
  std::unordered_map<std::string, std::vector<std::string>> urlsByID;
  std::unordered_map<std::string, std::string> nameByID;
  db::LiteralAutomaton urlRe;
  db::HeadFinder firstLineRe;
  std::unordered_map<std::string, std::unordered_set<std::string>> innerHeads;
  std::unordered_map<std::string, std::vector<std::string>> headLicenses;
  db::Vocabulary tokens;
  std::vector<int32_t> docfreqs;
  db::MinHashLSH lsh;
  // The table hasher, which computes every parameter up front.
  licensedb::internal::wmh::WeightedMinHasher hasher;
};

// The markup of the text of license `id`; empty where it has none.
const db::TemplateSpans& templateSpansOf(const DatabaseParts& parts, std::string_view id);

// A byte range [first, second) of a normalized text.
using TextRange = std::pair<int32_t, int32_t>;

// The bytes of the embedded files, or the errors of getting them. `exceptions` holds the texts
// of the license exceptions, an archive like `licenses` whose ids have no names or URLs; left
// out, it is an empty archive. The span table `spans` may be empty.
struct AssetBytes {
  api::Expected<std::string> urls;
  api::Expected<std::string> names;
  api::Expected<std::string> licenses;
  api::Expected<std::string> exceptions;
  api::Expected<std::string> spans = std::string();
};

// The embedded files as assets::Asset returns them.
AssetBytes embeddedAssets();

// `text` with a backslash before each of \ . + * ? ( ) | [ ] { } ^ $.
std::string escapeMeta(std::string_view text);

// Compiles `pattern` (UTF-8, leftmost-first) with room for alternations of several hundred
// lines, or gives RE2's error.
api::Expected<std::unique_ptr<const RE2>> tryCompilePattern(const std::string& pattern);

// The pattern that firstLineRe matches as: (^|\n)((.*licen[cs]e\n\n)|(HEADS)), the heads
// quoted and joined by "|" in their order.
std::string firstLinePattern(const std::vector<std::string_view>& heads);

// The pattern that urlRe matches as: the URL texts quoted and joined by "|", in their order
// (longest first makes leftmost-first matching take the longest text at a place).
std::string urlPattern(const std::vector<std::string_view>& texts);

// The byte offset in the normalized text of license `id` at which its optional tail begins: its
// first line that starts with "end of terms and conditions", or, in the LGPL-3.0 texts, the line
// "gnu general public license" followed by a line that starts with "version", whichever comes
// first; npos when the text has neither, or when it would begin at the very start.
size_t tailStartOf(std::string_view id, std::string_view normalized);

// Fills db.innerHeads and db.headLicenses from db.firstLineRe and db.licenseTexts: for the head
// of each text (the first head that headMatches finds in it), the texts it begins and the other
// heads found inside them.
void findInnerHeads(DatabaseParts& db);

// `text` without the bytes of `ranges`.
std::string withoutRanges(std::string_view text, std::vector<TextRange> ranges);

// The first line of `text` that is not empty, or an empty view when there is none.
std::string_view firstNonEmptyLine(std::string_view text);

// The URL text (from "://" on) with "www." put before its host, or taken from it when it has
// one; empty for a text that does not begin with "://" or whose host is only "www.".
std::string otherWWWForm(std::string_view url);

// Fills idByURL, urlsByID and urlRe from the embedded urls.csv; failures are fatal.
void loadUrls(DatabaseParts& db);

// Fills nameByID from the embedded names.csv; failures are fatal.
void loadNames(DatabaseParts& db);

// loadUrls and loadNames on given bytes of urls.csv and names.csv.
void loadUrlsFrom(DatabaseParts& db, const api::Expected<std::string>& csv);
void loadNamesFrom(DatabaseParts& db, const api::Expected<std::string>& csv);

// The whole construction of the database from given bytes, fatal failures included: the
// parts whose image the program carries. `debug` comes from the environment.
DatabaseParts buildDatabaseParts(const AssetBytes& assets);

// The database of `parts`, read through its image as the program reads the embedded one (it
// owns the image), with the parts' debug switch and table hasher.
db::database databaseOf(const DatabaseParts& parts);

// databaseOf(buildDatabaseParts(assets)).
db::database buildDatabase(const AssetBytes& assets);

}  // namespace verdaxis::tools::dbbuild
