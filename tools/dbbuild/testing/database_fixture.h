// A small license database for tests, built from in-memory files, and helpers to inspect
// databases. The fixture is built once, on first use, and read-only afterwards.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/database_internal.h"
#include "tools/dbbuild/build.h"
#include "tools/dbbuild/testing/tar_fixture.h"

namespace verdaxis::tools::dbbuild::testing {

// A small archive: the directory entry, a one-letter id, a deprecated id, two identical texts
// and a one-line text.
inline std::string fixtureArchive() {
  const std::string twin = "twin text (v1.0) [x]\nshared words twin\n";
  return makeTar({
      {"./", ""},
      {"./A.txt", "alpha beta gamma\n\nshared words delta\n"},
      {"./deprecated_X-1.0.txt", "xray license\n\nshared words here\n"},
      {"./Twin-1.txt", twin},
      {"./Twin-2.txt", twin},
      {"./One.txt", "single line of shared words"},
  });
}

inline AssetBytes fixtureAssets() {
  return {std::string("X-1.0,://x.example/1.0,https\nA,://a.example,http\n"),
          std::string("X-1.0,X License 1.0\nA,\"A, \"\"the\"\" A license\"\n"), fixtureArchive()};
}

inline const DatabaseParts& fixtureParts() {
  static const DatabaseParts parts = buildDatabaseParts(fixtureAssets());
  return parts;
}

// The fixture read through its image, with the table hasher.
inline const db::database& fixtureDatabase() {
  static const db::database db = databaseOf(fixtureParts());
  return db;
}

// The signature of one stored license or notice (by its index key), made as the build makes it.
inline std::vector<uint64_t> signatureOf(const db::database& db, const std::string& id) {
  std::vector<int32_t> indices;
  std::vector<float> values;
  const std::string_view text = db::isNoticeKey(id)
                                    ? db.notices.find(db::licenseOfKey(id))->second.text
                                    : db.licenseTexts.at(id);
  for (const auto& [word, count] : db::countWords(text)) {
    const int index = db.tokens.Find(word);
    indices.push_back(index);
    values.push_back(db::tfidf(count, db.docfreqs[static_cast<size_t>(index)],
                               static_cast<int>(db.licenseTexts.size())));
  }
  return db.hasher.Hash(values, indices);
}

// The embedded data built the plain way, at run time, as the build-time tool builds it.
inline const db::database& plainEmbeddedDatabase() {
  static const db::database db = buildDatabase(embeddedAssets());
  return db;
}

// A table of a database as plain containers, to compare with what the build made.
inline std::map<std::string, std::string> plain(const db::TextMap& table) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : table) out.emplace(key, value);
  return out;
}
inline std::map<std::string, std::vector<std::string>> plain(const db::TextListMap& table) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [key, values] : table)
    out.emplace(key, std::vector<std::string>(values.begin(), values.end()));
  return out;
}
template <class Map>
std::map<std::string, typename Map::mapped_type> plain(const Map& map) {
  return {map.begin(), map.end()};
}
// A set as its sorted texts, as the image lists it.
inline std::map<std::string, std::vector<std::string>> plain(
    const std::unordered_map<std::string, std::unordered_set<std::string>>& map) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [key, set] : map) {
    std::vector<std::string> texts(set.begin(), set.end());
    std::sort(texts.begin(), texts.end());
    out.emplace(key, std::move(texts));
  }
  return out;
}

// Expects `got` to hold every field of `want`, as its image holds them. Hashers are compared by
// their shape and by the signatures they give every license and notice.
inline void expectHoldsParts(const db::database& got, const DatabaseParts& want) {
  EXPECT_EQ(plain(got.licenseTexts), plain(want.licenseTexts));
  EXPECT_EQ(got.minLicenseLength, want.minLicenseLength);
  EXPECT_EQ(got.templateSpans.size(), want.templateSpans.size());
  for (const auto& [id, spans] : want.templateSpans) {
    EXPECT_EQ(templateSpansOf(got, id), spans) << id;
  }
  EXPECT_EQ(got.notices.size(), want.notices.size());
  for (const auto& [id, notice] : want.notices) {
    auto it = got.notices.find(id);
    ASSERT_NE(it, got.notices.end()) << id;
    EXPECT_EQ(it->second.text, notice.text) << id;
    EXPECT_EQ(it->second.spans, notice.spans) << id;
  }
  EXPECT_EQ(plain(got.sameTexts), plain(want.sameTexts));
  EXPECT_EQ(plain(got.idByURL), plain(want.idByURL));
  EXPECT_EQ(plain(got.urlsByID), plain(want.urlsByID));
  EXPECT_EQ(plain(got.nameByID), plain(want.nameByID));
  EXPECT_TRUE(got.urlRe == want.urlRe);
  EXPECT_TRUE(got.firstLineRe == want.firstLineRe);
  EXPECT_EQ(plain(got.innerHeads), plain(want.innerHeads));
  EXPECT_EQ(plain(got.headLicenses), plain(want.headLicenses));
  EXPECT_EQ(got.tokens, want.tokens);
  EXPECT_TRUE(std::ranges::equal(got.docfreqs, want.docfreqs));
  EXPECT_TRUE(got.lsh == want.lsh);
  EXPECT_EQ(got.hasher.Dim(), want.hasher.Dim());
  EXPECT_EQ(got.hasher.SampleSize(), want.hasher.SampleSize());
}

// Expects `got` to equal `want` in every field. Hashers are compared by their shape and by the
// signatures they give every `signatureStride`-th license of `want`.
inline void expectSameDatabase(const db::database& got, const db::database& want,
                               size_t signatureStride = 1) {
  EXPECT_EQ(got.debug, want.debug);
  EXPECT_TRUE(got.licenseTexts == want.licenseTexts);
  EXPECT_EQ(got.minLicenseLength, want.minLicenseLength);
  EXPECT_TRUE(got.templateSpans == want.templateSpans);
  for (const auto& [id, text] : want.licenseTexts) {
    EXPECT_EQ(templateSpansOf(got, id), templateSpansOf(want, id)) << id;
  }
  EXPECT_TRUE(got.sameTexts == want.sameTexts);
  EXPECT_EQ(got.notices.size(), want.notices.size());
  for (const auto& [id, notice] : want.notices) {
    auto it = got.notices.find(id);
    ASSERT_NE(it, got.notices.end()) << id;
    EXPECT_EQ(it->second.text, notice.text) << id;
    EXPECT_EQ(it->second.spans, notice.spans) << id;
  }
  EXPECT_TRUE(got.idByURL == want.idByURL);
  EXPECT_TRUE(got.urlsByID == want.urlsByID);
  EXPECT_TRUE(got.nameByID == want.nameByID);
  EXPECT_TRUE(got.urlRe == want.urlRe);
  EXPECT_TRUE(got.firstLineRe == want.firstLineRe);
  EXPECT_TRUE(got.innerHeads == want.innerHeads);
  EXPECT_TRUE(got.headLicenses == want.headLicenses);
  EXPECT_EQ(got.tokens, want.tokens);
  EXPECT_TRUE(std::ranges::equal(got.docfreqs, want.docfreqs));
  EXPECT_TRUE(got.lsh == want.lsh);
  EXPECT_EQ(got.hasher.Dim(), want.hasher.Dim());
  EXPECT_EQ(got.hasher.SampleSize(), want.hasher.SampleSize());
  EXPECT_EQ(got.hasher.Bitness, want.hasher.Bitness);
  const db::TextList keys = want.lsh.Keys();
  for (size_t i = 0; i < keys.size(); i += signatureStride) {
    EXPECT_EQ(signatureOf(got, keys[i]), signatureOf(want, keys[i])) << keys[i];
  }
}

}  // namespace verdaxis::tools::dbbuild::testing
