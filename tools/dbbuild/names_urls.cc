// The URL and name tables of the license database, loaded from urls.csv and names.csv.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/log.h"
#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/database_internal.h"
#include "tools/assets/assets.h"
#include "tools/dbbuild/build.h"
#include "tools/dbbuild/csv.h"

namespace verdaxis::tools::dbbuild {

// The construction fills in the database's own records with its own helpers.
using namespace licensedb::internal::db;  // NOLINT(google-build-using-namespace)

namespace {

// Records of one embedded CSV file with `fields` fields each; fatal when it cannot be had.
std::vector<CSVRecord> readRecords(const api::Expected<std::string>& csv, std::string_view file,
                                   std::string_view loadMessage, size_t fields) {
  if (!csv) {
    api::Fatal(std::string(loadMessage) + csv.error().Text());
  }
  auto records = ReadCSV(*csv, fields);
  const std::string parseMessage = "failed to parse " + std::string(file) + " from the assets: ";
  if (!records) {
    api::Fatal(parseMessage + records.error().Text());
  }
  if (records->empty()) {
    api::Fatal(parseMessage + "no records");
  }
  return std::move(*records);
}

}  // namespace

std::string escapeMeta(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '\\':
      case '.':
      case '+':
      case '*':
      case '?':
      case '(':
      case ')':
      case '|':
      case '[':
      case ']':
      case '{':
      case '}':
      case '^':
      case '$':
        out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
  }
  return out;
}

api::Expected<std::unique_ptr<const RE2>> tryCompilePattern(const std::string& pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(int64_t{256} << 20);
  auto re = std::make_unique<const RE2>(pattern, options);
  if (!re->ok()) {
    return api::Fail(re->error());
  }
  return re;
}

std::string urlPattern(const std::vector<std::string_view>& texts) {
  std::string pattern;
  for (std::string_view text : texts) {
    if (!pattern.empty()) pattern += '|';
    pattern += escapeMeta(text);
  }
  return pattern;
}

std::string otherWWWForm(std::string_view url) {
  constexpr std::string_view kSep = "://";
  constexpr std::string_view kWWW = "www.";
  if (!url.starts_with(kSep) || url.size() == kSep.size()) return {};
  const std::string_view host = url.substr(kSep.size());
  if (host.starts_with(kWWW)) {
    if (host.size() == kWWW.size()) return {};
    return std::string(kSep) + std::string(host.substr(kWWW.size()));
  }
  return std::string(kSep) + std::string(kWWW) + std::string(host);
}

void loadUrlsFrom(DatabaseParts& db, const api::Expected<std::string>& csv) {
  const std::vector<CSVRecord> records =
      readRecords(csv, "urls.csv", "failed to load urls.csv from the assets: ", 3);
  // A URL that several rows share belongs to the first: the license it was published for; the
  // later rows are variants that reuse it.
  std::vector<std::string_view> texts;
  for (const CSVRecord& record : records) {
    const std::string& id = record[0];
    const std::string& url = record[1];
    if (db.idByURL.try_emplace(url, id).second) texts.push_back(url);
    db.urlsByID[id].push_back(record[2] + url);
  }
  // Every URL is also known with "www." added or taken away, as people write it either way; a
  // form that some row holds itself keeps that row's license.
  std::vector<std::string> others;
  for (const CSVRecord& record : records) {
    std::string other = otherWWWForm(record[1]);
    if (!other.empty() && !db.idByURL.contains(other)) {
      db.idByURL.emplace(other, record[0]);
      others.push_back(std::move(other));
    }
  }
  for (const std::string& other : others) texts.push_back(other);
  // Longest first: the order of the alternation that urlRe answers as, in which leftmost-first
  // matching takes the longest text at a place (the automaton takes it in any order).
  std::stable_sort(texts.begin(), texts.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  db.urlRe = LiteralAutomaton(texts);
}

void loadNamesFrom(DatabaseParts& db, const api::Expected<std::string>& csv) {
  const std::vector<CSVRecord> records =
      readRecords(csv, "names.csv", "failed to load names.csv from the assets: ", 2);
  for (const CSVRecord& record : records) {
    const std::string& id = record[0];
    db.nameByID[id] = record[1];
  }
}

void loadUrls(DatabaseParts& db) { loadUrlsFrom(db, assets::Asset("urls.csv")); }

void loadNames(DatabaseParts& db) { loadNamesFrom(db, assets::Asset("names.csv")); }

}  // namespace verdaxis::tools::dbbuild
