#include "licensedb/internal/db/snapshot.h"
#include "tools/dbbuild/snapshot_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "licensedb/internal/db/database_internal.h"
#include "tools/dbbuild/testing/database_fixture.h"

namespace licensedb::internal::db {

namespace dbbuild = verdaxis::tools::dbbuild;
namespace {

using dbbuild::testing::expectSameDatabase;
using dbbuild::testing::fixtureDatabase;
using ::testing::HasSubstr;

TEST(SnapshotTest, RoundTripKeepsEveryField) {
  const dbbuild::DatabaseParts& parts = dbbuild::testing::fixtureParts();
  const std::string image = dbbuild::serializeDatabase(parts);
  auto got = deserializeDatabase(image);
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_TRUE(got->hasher.Lazy());
  dbbuild::testing::expectHoldsParts(*got, parts);
  // With the lazy hasher, which gives the table hasher's signatures.
  expectSameDatabase(*got, fixtureDatabase());
  // The same data gives the same image, whatever order the build's maps hold it in.
  EXPECT_EQ(
      dbbuild::serializeDatabase(dbbuild::buildDatabaseParts(dbbuild::testing::fixtureAssets())),
      image);
}

TEST(SnapshotTest, EmbeddedImageEqualsThePlainBuild) {
  const database fast = loadLicenses();
  const database& plain = dbbuild::testing::plainEmbeddedDatabase();
  ASSERT_NE(plain.ownedImage, nullptr);
  EXPECT_TRUE(*plain.ownedImage == embeddedSnapshot());
  // Hashing with the lazy hasher is slow under sanitizers; every 16th license is enough to show
  // that it is the table hasher's twin.
  expectSameDatabase(fast, plain, 16);
}

// The image holds the hasher parameters of the words in the most license texts, and they are
// the ones the hasher computes.
TEST(SnapshotTest, StoredHasherRowsAreTheComputedOnes) {
  const database db = loadLicenses();
  const wmh::WeightedMinHasher& stored = db.hasher;
  const int dim = stored.Dim();
  ASSERT_EQ(stored.StoredRowCount(), std::min<size_t>(kStoredHasherRows, dim));
  const wmh::WeightedMinHasher computed =
      wmh::NewLazyWeightedMinHasher(dim, kNumHashes, kHasherSeed);
  size_t storedIndices = 0;
  int leastStored = std::numeric_limits<int>::max(), mostComputed = 0;
  for (int j = 0; j < dim; ++j) {
    const int docfreq = db.docfreqs[static_cast<size_t>(j)];
    if (!stored.Stored(j)) {
      mostComputed = std::max(mostComputed, docfreq);
      continue;
    }
    ++storedIndices;
    leastStored = std::min(leastStored, docfreq);
    for (int s = 0; s < kNumHashes; ++s) {
      const auto a = computed.ParametersAt(s, j);
      const auto b = stored.ParametersAt(s, j);
      ASSERT_EQ(std::bit_cast<uint32_t>(a.r), std::bit_cast<uint32_t>(b.r)) << s << "," << j;
      ASSERT_EQ(std::bit_cast<uint32_t>(a.lnC), std::bit_cast<uint32_t>(b.lnC)) << s << "," << j;
      ASSERT_EQ(a.beta, b.beta) << s << "," << j;
    }
  }
  EXPECT_EQ(storedIndices, stored.StoredRowCount());  // each row belongs to one index
  EXPECT_GE(leastStored, mostComputed);
}

TEST(SnapshotTest, RejectsDamagedImages) {
  const std::string image = dbbuild::serializeDatabase(dbbuild::testing::fixtureParts());
  ASSERT_GT(image.size(), 1000u);
  for (size_t n = 0; n < image.size(); n += n < 64 ? 1 : 5) {
    auto got = deserializeDatabase(std::string_view(image).substr(0, n));
    ASSERT_FALSE(got.has_value()) << n;
    EXPECT_THAT(got.error().Text(), HasSubstr("license database image")) << n;
  }
  std::string newer = image;
  newer[4] = 99;  // the format version
  EXPECT_THAT(deserializeDatabase(newer).error().Text(), HasSubstr("unsupported version"));
  EXPECT_THAT(deserializeDatabase(image + "x").error().Text(), HasSubstr("trailing bytes"));
  // A count that claims far more items than the image holds fails before allocating them.
  std::string huge = image;
  huge[8] = huge[9] = huge[10] = huge[11] = '\xFF';  // the size of the pool of texts
  EXPECT_THAT(deserializeDatabase(huge).error().Text(), HasSubstr("truncated"));
}

TEST(SnapshotTest, SurvivesFlippedBytes) {
  // Whatever a damaged image holds, reading it gives an error or a database, never a crash; and
  // since the tables are read where they lie, so do queries of the database.
  const std::string image = dbbuild::serializeDatabase(dbbuild::testing::fixtureParts());
  const std::string text =
      "xray license\n\nalpha beta gamma\n\nshared words delta\nhttp://a.example\n";
  for (size_t at = 0; at < image.size(); at += 7) {
    std::string damaged = image;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    auto got = deserializeDatabase(damaged);
    if (!got) continue;
    EXPECT_LE(got->licenseTexts.size(), 5u) << at;
    for (const auto& [id, c] : got->QueryLicenseText(text, /*all=*/true)) {
      EXPECT_FALSE(std::isnan(c)) << at << " " << id;
    }
    for (const auto& [id, notice] : got->notices) EXPECT_LE(notice.spans.size(), 100u) << at;
    for (const auto& [id, name] : got->nameByID) EXPECT_LE(templateSpansOf(*got, id).size(), 100u);
  }
}

}  // namespace
}  // namespace licensedb::internal::db
