// Construction of the license database from the embedded data: what the build-time tool runs
// to make the image that the program reads back.
#include "tools/dbbuild/build.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "licensedb/api/log.h"
#include "licensedb/internal/db/candidate_internal.h"
#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/query_internal.h"
#include "licensedb/internal/db/snapshot.h"
#include "licensedb/internal/fastlog/fastlog.h"
#include "licensedb/internal/normalize/normalize.h"
#include "tools/assets/assets.h"
#include "tools/dbbuild/snapshot_writer.h"
#include "tools/dbbuild/spans.h"
#include "tools/dbbuild/tar.h"

namespace verdaxis::tools::dbbuild {

// The construction fills in the database's own records with its own helpers.
using namespace licensedb::internal::db;  // NOLINT(google-build-using-namespace)
namespace normalize = licensedb::internal::normalize;
namespace wmh = licensedb::internal::wmh;

namespace {

constexpr size_t npos = std::string_view::npos;

}  // namespace

std::string withoutRanges(std::string_view text, std::vector<TextRange> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::string out;
  size_t at = 0;
  for (const auto& [first, second] : ranges) {
    const auto from = static_cast<size_t>(std::max(first, 0));
    const auto to = std::min(static_cast<size_t>(std::max(second, 0)), text.size());
    if (from > at) out.append(text.substr(at, from - at));
    at = std::max(at, to);
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

size_t tailStartOf(std::string_view id, std::string_view normalized) {
  constexpr std::string_view kDeprecated = "deprecated_";
  if (id.starts_with(kDeprecated)) id.remove_prefix(kDeprecated.size());
  const bool lgpl3 = id.starts_with("LGPL-3.0");
  std::string_view previous;
  size_t previousStart = 0;
  for (size_t start = 0; start < normalized.size();) {
    const size_t lf = normalized.find('\n', start);
    const size_t end = lf == std::string_view::npos ? normalized.size() : lf;
    const std::string_view line = normalized.substr(start, end - start);
    if (line.starts_with("end of terms and conditions")) return start == 0 ? npos : start;
    if (lgpl3 && previousStart > 0 && previous == "gnu general public license" &&
        line.starts_with("version")) {
      return previousStart;
    }
    previous = line;
    previousStart = start;
    start = end + 1;
  }
  return npos;
}

void findInnerHeads(DatabaseParts& db) {
  db.innerHeads.clear();
  db.headLicenses.clear();
  std::vector<const std::string*> ids;
  for (const auto& [id, text] : db.licenseTexts) ids.push_back(&id);
  std::sort(ids.begin(), ids.end(), [](auto a, auto b) { return *a < *b; });
  for (const std::string* id : ids) {
    const std::string_view text = db.licenseTexts.at(*id);
    std::string_view own;
    for (const TextPart& m : headMatches(db.firstLineRe, text)) {
      std::string_view head = std::string_view(text).substr(m.start, m.end - m.start);
      if (!head.empty() && head.front() == '\n') head.remove_prefix(1);
      if (head.empty()) continue;
      if (own.empty()) {
        own = head;  // the text's own head: the first one found
        db.headLicenses[std::string(own)].push_back(*id);
      } else if (head != own) {
        db.innerHeads[std::string(own)].insert(std::string(head));
      }
    }
  }
}

std::string firstLinePattern(const std::vector<std::string_view>& heads) {
  std::string pattern = R"((^|\n)((.*licen[cs]e\n\n)|()";
  for (size_t i = 0; i < heads.size(); ++i) {
    if (i > 0) pattern += '|';
    pattern += escapeMeta(heads[i]);
  }
  return pattern + "))";
}

std::string_view firstNonEmptyLine(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t lf = text.find('\n', start);
    const size_t end = lf == std::string_view::npos ? text.size() : lf;
    if (end > start) return text.substr(start, end - start);
    start = end + 1;
  }
  return {};
}

AssetBytes embeddedAssets() {
  return {assets::Asset("urls.csv"), assets::Asset("names.csv"), assets::Asset("licenses.tar"),
          assets::Asset("exceptions.tar"), assets::Asset("spans.tsv")};
}

namespace {

constexpr std::string_view kDeprecatedPrefix = "deprecated_";

// The share of the bytes of `range` that spans of `spans` which a file may leave out or replace
// cover.
double coveredShare(TextRange range, const TemplateSpans& spans) {
  if (range.second <= range.first) return 1;
  std::vector<TextRange> parts;
  for (const TemplateSpan& s : spans) {
    const int32_t from = std::max(s.start, range.first), to = std::min(s.end, range.second);
    if (from < to) parts.emplace_back(from, to);
  }
  std::sort(parts.begin(), parts.end());
  int64_t covered = 0;
  int32_t at = range.first;
  for (const auto& [from, to] : parts) {
    if (to <= at) continue;
    covered += to - std::max(from, at);
    at = to;
  }
  return static_cast<double>(covered) / (range.second - range.first);
}

// The markup and the notice of one normalized text: the table's markup where it has the text
// (a table that does not fit the text is fatal: it was made from other texts), then its tail,
// as optional text, where the markup does not cover it.
struct Markup {
  TemplateSpans spans;
  std::string notice;
  TemplateSpans noticeSpans;
};

Markup markupOf(const std::unordered_map<std::string, TextMarkup>& table, const std::string& id,
                std::string_view text) {
  Markup out;
  if (auto it = table.find(id); it != table.end()) {
    if (!markupFits(it->second, text)) {
      api::Fatal("the span table does not fit the normalized text of " + id +
                 ": regenerate it with tools/templates");
    }
    out.spans = it->second.spans;
    // A deprecated identifier names a license that a current one names too: its notice would
    // only report the old name.
    if (!id.starts_with(kDeprecatedPrefix)) {
      std::tie(out.notice, out.noticeSpans) = noticeOf(it->second, text);
    }
  }
  // A tail that the markup leaves alone and projects drop all the same.
  constexpr double kCovered = 0.9;
  if (const size_t tail = tailStartOf(id, text); tail != npos) {
    const TextRange r(static_cast<int32_t>(tail), static_cast<int32_t>(text.size()));
    if (coveredShare(r, out.spans) < kCovered) {
      out.spans.push_back({TemplateSpan::Kind::kOptional, r.first, r.second, 0, -1});
    }
  }
  std::sort(out.spans.begin(), out.spans.end(), [](const TemplateSpan& a, const TemplateSpan& b) {
    return std::pair(a.start, -a.end) < std::pair(b.start, -b.end);
  });
  return out;
}

// The ranges of a text's spans that a file may leave out.
std::vector<TextRange> leaveOutRanges(const TemplateSpans& spans) {
  std::vector<TextRange> out;
  for (const TemplateSpan& s : spans) {
    if (s.kind != TemplateSpan::Kind::kAlt) out.emplace_back(s.start, s.end);
  }
  return out;
}

}  // namespace

const TemplateSpans& templateSpansOf(const DatabaseParts& parts, std::string_view id) {
  static const TemplateSpans none;
  auto it = parts.templateSpans.find(std::string(id));
  return it == parts.templateSpans.end() ? none : it->second;
}

database databaseOf(const DatabaseParts& parts) {
  auto image = std::make_shared<const std::string>(serializeDatabase(parts));
  auto db = deserializeDatabase(*image);
  if (!db) api::Fatal("the image of a built database does not read back: " + db.error().Text());
  db->ownedImage = std::move(image);
  db->debug = parts.debug;
  db->hasher = parts.hasher;
  return std::move(*db);
}

database buildDatabase(const AssetBytes& assets) { return databaseOf(buildDatabaseParts(assets)); }

DatabaseParts buildDatabaseParts(const AssetBytes& assetBytes) {
  DatabaseParts db;
  db.debug = debugFromEnvironment();
  loadUrlsFrom(db, assetBytes.urls);
  loadNamesFrom(db, assetBytes.names);

  std::unordered_map<std::string, TextMarkup> markupTable;
  if (!assetBytes.spans) {
    api::Fatal("failed to load spans.tsv from the assets: " + assetBytes.spans.error().Text());
  }
  if (auto parsed = parseSpanTable(*assetBytes.spans); parsed) {
    markupTable = std::move(*parsed);
  } else {
    api::Fatal("failed to load spans.tsv from the assets: " + parsed.error().Text());
  }
  // The first lines, in archive order.
  std::vector<std::string> heads;
  std::unordered_set<std::string> seenHeads;
  // Word counts by license id, in the order the ids first appear in the archive.
  std::vector<std::string> order;
  std::unordered_map<std::string, std::unordered_map<std::string, int>> wordsByID;
  // The same for the text without what a file may leave out, of the licenses where that is much.
  std::unordered_map<std::string, std::unordered_map<std::string, int>> headWordsByID;
  // The words of each notice.
  std::unordered_map<std::string, std::unordered_map<std::string, int>> noticeWordsByID;
  // One text: its normalized form, head, word counts, markup and notice.
  auto addText = [&](const TarEntry& entry) {
    std::string id = entry.name.substr(2, entry.name.size() - 6);
    std::string text = normalize::LicenseText(entry.data, 1);
    const int length = static_cast<int>(text.size());
    if (db.minLicenseLength == 0 || db.minLicenseLength > length) {
      db.minLicenseLength = length;
    }
    // The first non-empty line is a head, each distinct one listed once: the pattern holds no
    // empty alternative, which would match at every line start and hide the later heads.
    if (const std::string_view head = firstNonEmptyLine(text);
        !head.empty() && seenHeads.insert(std::string(head)).second) {
      heads.emplace_back(head);
    }
    auto words = countWords(text);
    if (!wordsByID.contains(id)) {
      order.push_back(id);
    }
    wordsByID[id] = std::move(words);
    Markup markup = markupOf(markupTable, id, text);
    db.licenseTexts.insert_or_assign(id, std::move(text));
    if (!markup.spans.empty()) {
      db.templateSpans[id] = markup.spans;
    } else {
      db.templateSpans.erase(id);
    }
    if (!markup.notice.empty()) {
      noticeWordsByID[id] = countWords(markup.notice);
      db.notices[id] = {std::move(markup.notice), std::move(markup.noticeSpans)};
    } else {
      noticeWordsByID.erase(id);
      db.notices.erase(id);
    }
  };
  // Adds every text of one archive, "./ID.txt" stored as ID; a later text of an id replaces
  // the earlier one.
  auto addTexts = [&](const api::Expected<std::string>& bytes, std::string_view file) {
    const std::string failed = "failed to load " + std::string(file) + " from the assets: ";
    if (!bytes) api::Fatal(failed + bytes.error().Text());
    TarReader archive(*bytes);
    while (true) {
      auto next = archive.Next();
      if (!next) api::Fatal(failed + next.error().Text());
      if (!next->has_value()) break;
      const TarEntry& entry = **next;
      if (entry.name.size() <= 6) continue;
      if (entry.data.size() < entry.size) api::Fatal(failed + entry.name + ": incomplete read");
      addText(entry);
    }
  };
  addTexts(assetBytes.licenses, "licenses.tar");
  // The license exceptions are texts like the licenses, without names or URLs.
  addTexts(assetBytes.exceptions, "exceptions.tar");
  // Texts that are the same byte for byte cannot be told apart, so they share their markup: the
  // spans of each of them, as the list marks their templates a little differently.
  std::unordered_map<std::string_view, std::vector<const std::string*>> byText;
  for (const auto& [id, text] : db.licenseTexts) byText[text].push_back(&id);
  for (const auto& [text, ids] : byText) {
    if (ids.size() < 2) continue;
    TemplateSpans all;
    for (const std::string* id : ids) {
      const TemplateSpans& own = templateSpansOf(db, *id);
      all.insert(all.end(), own.begin(), own.end());
    }
    std::sort(all.begin(), all.end(), [](const TemplateSpan& a, const TemplateSpan& b) {
      return std::tuple(a.start, -a.end, a.kind, a.minChars, a.maxChars) <
             std::tuple(b.start, -b.end, b.kind, b.minChars, b.maxChars);
    });
    all.erase(std::unique(all.begin(), all.end()), all.end());
    if (all.empty()) continue;
    for (const std::string* id : ids) db.templateSpans[*id] = all;
  }
  // Licenses that the matching rules cannot tell apart: the same words outside what a file may
  // leave out.
  std::map<std::string, std::vector<std::string>> byRequired;
  for (const std::string& id : order) {
    const std::string_view stored = db.licenseTexts.at(id);
    byRequired[comparableWords(withoutRanges(stored, leaveOutRanges(templateSpansOf(db, id))))]
        .push_back(id);
  }
  db.sameTexts.clear();
  for (auto& [words, ids] : byRequired) {
    if (ids.size() < 2) continue;
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) db.sameTexts[id] = ids;
  }
  for (const std::string& id : order) {
    // Filed a second time without what a file may leave out, where that is a tenth of the text
    // or more: a file that leaves it out still shares whole bands with it.
    constexpr double kLeaveOutShare = 0.1;
    const std::string_view stored = db.licenseTexts.at(id);
    const std::string reduced = withoutRanges(stored, leaveOutRanges(templateSpansOf(db, id)));
    if (static_cast<double>(reduced.size()) <=
        (1 - kLeaveOutShare) * static_cast<double>(stored.size())) {
      headWordsByID[id] = countWords(reduced);
    }
  }
  if (db.debug) {
    api::LogLine("Minimum license length: " + std::to_string(db.minLicenseLength));
    api::LogLine("Number of supported licenses: " + std::to_string(db.licenseTexts.size()));
  }
  db.firstLineRe = HeadFinder(std::vector<std::string_view>(heads.begin(), heads.end()));
  findInnerHeads(db);

  std::map<std::string, int> docfreqByWord;  // sorted by byte value
  for (const auto& [id, words] : wordsByID) {
    for (const auto& [word, count] : words) {
      ++docfreqByWord[word];
    }
  }
  std::vector<std::string_view> vocabulary;
  vocabulary.reserve(docfreqByWord.size());
  db.docfreqs.reserve(docfreqByWord.size());
  for (auto& [word, docfreq] : docfreqByWord) {
    vocabulary.push_back(word);
    db.docfreqs.push_back(docfreq);
  }
  db.tokens = Vocabulary(vocabulary);

  const int ndocs = static_cast<int>(db.licenseTexts.size());
  db.lsh = MinHashLSH(kLSHThreshold, kNumHashes, kBytesPerHash, ndocs);
  if (db.debug) {
    api::LogLine("LSH: " + std::to_string(db.lsh.RowsPerBand()) + " " +
                 std::to_string(db.lsh.NumBands()));
  }
  db.hasher =
      wmh::NewWeightedMinHasher(static_cast<int>(db.docfreqs.size()), kNumHashes, kHasherSeed);
  std::vector<int32_t> indices;
  std::vector<float> values;
  auto signature = [&](const std::unordered_map<std::string, int>& words) {
    indices.clear();
    values.clear();
    for (const auto& [word, count] : words) {
      const int index = db.tokens.Find(word);
      if (index < 0) continue;  // a word that only a notice's cut makes
      indices.push_back(index);
      values.push_back(tfidf(count, db.docfreqs[static_cast<size_t>(index)], ndocs));
    }
    return db.hasher.Hash(values, indices);
  };
  for (const std::string& id : order) {
    db.lsh.Add(id, signature(wordsByID.at(id)));
  }
  // A license with optional text is also filed by its text without it, so that a file that
  // leaves that text out finds it; those words are all in the vocabulary already.
  for (const std::string& id : order) {
    if (auto it = headWordsByID.find(id); it != headWordsByID.end()) {
      db.lsh.Add(id, signature(it->second));
    }
  }
  for (const std::string& id : order) {
    if (auto it = noticeWordsByID.find(id); it != noticeWordsByID.end()) {
      db.lsh.Add(noticeKey(id), signature(it->second));
    }
  }
  db.lsh.Index();
  return db;
}

}  // namespace verdaxis::tools::dbbuild
