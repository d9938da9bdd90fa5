#include "licensedb/internal/db/lsh.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace licensedb::internal::db {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

std::vector<uint64_t> signature(uint64_t base) {
  std::vector<uint64_t> sig(154);
  for (size_t i = 0; i < sig.size(); ++i) sig[i] = base + i;
  return sig;
}

TEST(MinHashLSHTest, CountsAgreeingPositionsOfEachEntry) {
  MinHashLSH lsh(0.75, 154, 8, 3);
  const auto a = signature(1000);
  auto b = a;
  for (size_t i = 0; i < 154; i += 3) b[i] ^= 1;  // 52 positions differ
  auto c = signature(5000);
  c[7] = a[7];
  lsh.Add("a", a);
  lsh.Add("b", b);
  lsh.Add("c", c);
  lsh.Index();
  EXPECT_THAT(lsh.Agreements(a), ::testing::ElementsAre(154, 102, 1));
  // The agreements survive a round trip through the index's parts.
  const MinHashLSH copy =
      MinHashLSH::FromParts(lsh.RowsPerBand(), lsh.NumBands(), lsh.BytesPerHash(), lsh.Keys(),
                            lsh.Tables(), lsh.Indexed());
  EXPECT_THAT(copy.Agreements(b), ::testing::ElementsAre(102, 154, 1));
  // With fewer bytes per value only the low bytes count, as in a band key.
  MinHashLSH low(0.75, 154, 1, 1);
  auto high = a;
  for (auto& v : high) v += 0x100;
  low.Add("a", a);
  low.Index();
  EXPECT_THAT(low.Agreements(high), ::testing::ElementsAre(154));
}

TEST(MinHashLSHTest, ChoosesBandsAndRows) {
  MinHashLSH lsh(0.75, 154, 8, 530);
  EXPECT_EQ(lsh.NumBands(), 14);
  EXPECT_EQ(lsh.RowsPerBand(), 11);
}

TEST(MinHashLSHTest, BandKeyIsLittleEndian) {
  MinHashLSH lsh(0.75, 154, 8, 1);
  std::vector<uint64_t> sig(154, 0);
  sig[11] = 0x0102030405060708;  // first value of band 1
  const std::string key = lsh.BandKey(sig, 1);
  ASSERT_EQ(key.size(), 88u);
  EXPECT_EQ(key.substr(0, 8), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
  EXPECT_EQ(key.substr(8), std::string(80, '\0'));
}

TEST(MinHashLSHTest, FindsKeysSharingOneWholeBand) {
  MinHashLSH lsh(0.75, 154, 8, 4);
  const auto a = signature(1000);
  auto b = signature(5000);
  // c shares band 13 (the last) with a completely.
  auto c = signature(9000);
  std::copy(a.begin() + 143, a.end(), c.begin() + 143);
  // d shares 10 of the 11 values of every band with a: never a whole band.
  auto d = a;
  for (size_t band = 0; band < 14; ++band) d[band * 11 + 5] ^= 1;
  lsh.Add("a", a);
  lsh.Add("b", b);
  lsh.Add("c", c);
  lsh.Add("d", d);
  lsh.Index();

  EXPECT_THAT(lsh.Query(a), UnorderedElementsAre("a", "c"));
  EXPECT_THAT(lsh.Query(b), UnorderedElementsAre("b"));
  EXPECT_THAT(lsh.Query(d), UnorderedElementsAre("d"));
  EXPECT_THAT(lsh.Query(signature(77)), IsEmpty());
}

TEST(MinHashLSHTest, ReportsEachKeyOnceAndOnlyIndexedEntries) {
  MinHashLSH lsh(0.75, 154, 8, 2);
  const auto a = signature(1);
  lsh.Add("same", a);
  lsh.Add("same", a);
  lsh.Add("twin", a);
  lsh.Index();
  lsh.Add("late", a);  // not searched until the next Index
  EXPECT_THAT(lsh.Query(a), UnorderedElementsAre("same", "twin"));
  lsh.Index();
  EXPECT_THAT(lsh.Query(a), UnorderedElementsAre("same", "twin", "late"));
}

TEST(MinHashLSHTest, EmptyIndexFindsNothing) {
  EXPECT_THAT(MinHashLSH().Query(signature(1)), IsEmpty());
  MinHashLSH lsh(0.75, 154, 8, 0);
  lsh.Add("never indexed", signature(1));
  EXPECT_THAT(lsh.Query(signature(1)), IsEmpty());
}

}  // namespace
}  // namespace licensedb::internal::db
