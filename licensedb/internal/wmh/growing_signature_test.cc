#include "licensedb/internal/wmh/growing_signature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "licensedb/internal/fastlog/fastlog.h"

namespace licensedb::internal::wmh {
namespace {

using ::testing::ElementsAreArray;

// A weight that grows with the count and differs between indices, as tf-idf does; index 3 weighs
// nothing, as a word that every license holds. A fifth of the indices weigh less as they grow,
// so that a sample's best word can get worse.
float weightOf(int32_t index, int32_t count) {
  if (index == 3) return 0.0f;
  if (index % 5 == 1) return 8.0f / static_cast<float>(count);
  return fastlog::Log(1.0f + static_cast<float>(count)) * static_cast<float>(1 + index % 7) / 3.0f;
}

// Words are added and extras asked for in random order, from none to a dozen additions between
// two signatures, so that one word may grow several times before it is scored again; every
// signature equals the hasher's of the whole vector, with a table hasher, with a lazy one and with a lazy one that has the rows
// of every other index stored.
TEST(GrowingSignatureTest, MatchesTheHasher) {
  constexpr int kDim = 3000;
  const WeightedMinHasher plain = NewWeightedMinHasher(kDim, 154, 7);
  std::vector<int32_t> everyOther, rowOf(kDim, -1);
  for (int32_t j = kDim - 1; j >= 0; j -= 2) {
    rowOf[static_cast<size_t>(j)] = static_cast<int32_t>(everyOther.size());
    everyOther.push_back(j);
  }
  const StoredRowValues stored = StoredRowsFor(plain, everyOther);
  for (const WeightedMinHasher& hasher :
       {plain, NewLazyWeightedMinHasher(kDim, 154, 7),
        NewLazyWeightedMinHasher(kDim, 154, 7, {rowOf, stored.rs, stored.lnCs, stored.betas})}) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> index(0, kDim - 1);
    std::uniform_int_distribution<int32_t> delta(1, 4);
    std::uniform_int_distribution<int> additions(0, 12);
    HasherRows rows(hasher);
    GrowingSignature growing(hasher, rows, weightOf);
    for (int round = 0; round < 4; ++round) {
      growing.Clear();
      std::map<int32_t, int32_t> counts;
      // A small pool of words, so that counts grow and extras hit counted words.
      std::vector<int32_t> pool(40);
      for (auto& w : pool) w = index(rng);
      pool[0] = 3;
      std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
      for (int step = 0; step < 30; ++step) {
        for (int k = additions(rng); k > 0; --k) {
          const int32_t w = pool[pick(rng)];
          const int32_t d = delta(rng);
          growing.Add(w, d);
          counts[w] += d;
        }
        std::map<int32_t, int32_t> extra;
        for (int k = 0; k < 4; ++k) extra[pool[pick(rng)]] += delta(rng);
        const std::vector<std::pair<int32_t, int32_t>> extraPairs(extra.begin(), extra.end());
        std::map<int32_t, int32_t> total = counts;
        for (const auto& [w, d] : extra) total[w] += d;
        std::vector<float> values;
        std::vector<int32_t> indices;
        for (const auto& [w, c] : total) {
          indices.push_back(w);
          values.push_back(weightOf(w, c));
        }
        ASSERT_THAT(growing.Signature(extraPairs), ElementsAreArray(hasher.Hash(values, indices)))
            << "lazy " << hasher.Lazy() << " stored " << hasher.StoredRowCount() << " round "
            << round << " step " << step;
      }
    }
    growing.Clear();
    EXPECT_EQ(growing.Signature({}), std::vector<uint64_t>(154, 0));
  }
}

}  // namespace
}  // namespace licensedb::internal::wmh
