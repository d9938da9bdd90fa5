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
  const auto copy = MinHashLSH::View(lsh.RowsPerBand(), lsh.NumBands(), lsh.BytesPerHash(),
                                     lsh.Keys(), lsh.Signatures(), lsh.Orders());
  ASSERT_TRUE(copy.has_value()) << copy.error().Text();
  EXPECT_TRUE(*copy == lsh);
  EXPECT_THAT(copy->Agreements(b), ::testing::ElementsAre(102, 154, 1));
  EXPECT_THAT(copy->Query(c), UnorderedElementsAre("c"));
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

TEST(MinHashLSHTest, LowBytesMakeTheBandKeys) {
  // One byte per value: signatures that differ only above it share every band, and a band that
  // differs in that byte is found only by its own signature, in whichever order bands sort.
  MinHashLSH lsh(0.75, 154, 1, 3);
  const auto a = signature(0x10);
  auto high = a;
  for (auto& v : high) v += 0x1200;
  auto other = a;
  for (size_t i = 0; i < 154; i += 11) other[i] = 0x0F;  // sorts before a in every band
  lsh.Add("a", a);
  lsh.Add("other", other);
  lsh.Index();
  EXPECT_THAT(lsh.Query(high), UnorderedElementsAre("a"));
  EXPECT_THAT(lsh.Query(other), UnorderedElementsAre("other"));
  EXPECT_EQ(lsh.Signatures()[0], 0x10u);
}

TEST(MinHashLSHTest, ViewChecksItsParts) {
  MinHashLSH lsh(0.75, 154, 8, 2);
  lsh.Add("a", signature(1));
  lsh.Add("b", signature(2));
  lsh.Index();
  const auto sigs = lsh.Signatures();
  const auto orders = lsh.Orders();
  EXPECT_FALSE(MinHashLSH::View(11, 14, 8, lsh.Keys(), sigs.first(sigs.size() - 1), orders));
  EXPECT_FALSE(MinHashLSH::View(11, 14, 8, lsh.Keys(), sigs, orders.first(orders.size() - 1)));
  EXPECT_FALSE(MinHashLSH::View(0, 14, 8, lsh.Keys(), sigs, orders));
  EXPECT_FALSE(MinHashLSH::View(11, 14, 9, lsh.Keys(), sigs, orders));
  // Orders that name entries out of range (a damaged image) find nothing there.
  const std::vector<uint32_t> damaged(orders.size(), 7);
  const auto view = MinHashLSH::View(11, 14, 8, lsh.Keys(), sigs, damaged);
  ASSERT_TRUE(view.has_value());
  EXPECT_THAT(view->Query(signature(1)), IsEmpty());
  EXPECT_THAT(view->Agreements(signature(1)), ::testing::ElementsAre(154, 0));
}

TEST(MinHashLSHTest, EmptyIndexFindsNothing) {
  EXPECT_THAT(MinHashLSH().Query(signature(1)), IsEmpty());
  MinHashLSH lsh(0.75, 154, 8, 0);
  lsh.Add("never indexed", signature(1));
  EXPECT_THAT(lsh.Query(signature(1)), IsEmpty());
}

}  // namespace
}  // namespace licensedb::internal::db
