// A small license database for tests, built from in-memory files, and helpers to inspect
// databases. The fixture is built once, on first use, and read-only afterwards.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/database_internal.h"
#include "tools/dbbuild/build.h"
#include "tools/dbbuild/tar_fixture.h"

namespace licensedb::internal::db::testing {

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

inline const database& fixtureDatabase() {
  static const database db = buildDatabase(fixtureAssets());
  return db;
}

// The signature of one stored license or notice (by its index key), made as the build makes it.
inline std::vector<uint64_t> signatureOf(const database& db, const std::string& id) {
  std::vector<int32_t> indices;
  std::vector<float> values;
  const std::string_view text =
      isNoticeKey(id) ? db.notices.at(std::string(licenseOfKey(id))).text : db.licenseTexts.at(id);
  for (const auto& [word, count] : countWords(text)) {
    const int index = db.tokens.Find(word);
    indices.push_back(index);
    values.push_back(tfidf(count, db.docfreqs[static_cast<size_t>(index)],
                           static_cast<int>(db.licenseTexts.size())));
  }
  return db.hasher.Hash(values, indices);
}

// The embedded data built the plain way, at run time, as the build-time tool builds it.
inline const database& plainEmbeddedDatabase() {
  static const database db = buildDatabase(embeddedAssets());
  return db;
}

// Expects `got` to equal `want` in every field. Hashers are compared by their shape and by the
// signatures they give every `signatureStride`-th license of `want`.
inline void expectSameDatabase(const database& got, const database& want,
                               size_t signatureStride = 1) {
  EXPECT_EQ(got.debug, want.debug);
  EXPECT_EQ(got.licenseTexts, want.licenseTexts);
  EXPECT_EQ(got.minLicenseLength, want.minLicenseLength);
  EXPECT_EQ(got.templateSpans, want.templateSpans);
  EXPECT_EQ(got.sameTexts, want.sameTexts);
  EXPECT_EQ(got.notices.size(), want.notices.size());
  for (const auto& [id, notice] : want.notices) {
    auto it = got.notices.find(id);
    ASSERT_NE(it, got.notices.end()) << id;
    EXPECT_EQ(it->second.text, notice.text) << id;
    EXPECT_EQ(it->second.spans, notice.spans) << id;
  }
  EXPECT_EQ(got.idByURL, want.idByURL);
  EXPECT_EQ(got.urlsByID, want.urlsByID);
  EXPECT_EQ(got.nameByID, want.nameByID);
  EXPECT_TRUE(got.urlRe == want.urlRe);
  EXPECT_TRUE(got.firstLineRe == want.firstLineRe);
  EXPECT_EQ(got.innerHeads, want.innerHeads);
  EXPECT_EQ(got.headLicenses, want.headLicenses);
  EXPECT_EQ(got.tokens, want.tokens);
  EXPECT_EQ(got.docfreqs, want.docfreqs);
  EXPECT_TRUE(got.lsh == want.lsh);
  EXPECT_EQ(got.hasher.Dim(), want.hasher.Dim());
  EXPECT_EQ(got.hasher.SampleSize(), want.hasher.SampleSize());
  EXPECT_EQ(got.hasher.Bitness, want.hasher.Bitness);
  const auto& keys = want.lsh.Keys();
  for (size_t i = 0; i < keys.size(); i += signatureStride) {
    EXPECT_EQ(signatureOf(got, keys[i]), signatureOf(want, keys[i])) << keys[i];
  }
}

}  // namespace licensedb::internal::db::testing
