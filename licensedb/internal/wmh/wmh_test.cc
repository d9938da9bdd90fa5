#include "licensedb/internal/wmh/wmh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "licensedb/internal/fastlog/fastlog.h"
#include "licensedb/internal/wmh/wmh_internal.h"

namespace licensedb::internal::wmh {
namespace {

struct Vector {
  std::vector<float> values;
  std::vector<int32_t> indices;
};

// A sparse vector of `n` distinct indices below `dim` with positive weights.
Vector randomVector(int dim, int n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<int32_t> all(static_cast<size_t>(dim));
  for (int i = 0; i < dim; ++i) all[static_cast<size_t>(i)] = i;
  std::shuffle(all.begin(), all.end(), gen);
  std::uniform_real_distribution<float> weight(0.01f, 8.0f);
  Vector v;
  for (int i = 0; i < n; ++i) {
    v.indices.push_back(all[static_cast<size_t>(i)]);
    v.values.push_back(weight(gen));
  }
  return v;
}

// The signature computed literally as the scheme reads: sample by sample, position by position,
// the floor taken in double precision, the parameters fetched one by one.
std::vector<uint64_t> literalHash(const WeightedMinHasher& h, const Vector& v) {
  std::vector<uint64_t> out;
  for (int s = 0; s < h.SampleSize(); ++s) {
    float best = std::numeric_limits<float>::max();
    int32_t bestIndex = 0;
    float bestT = 0;
    for (size_t p = 0; p < v.values.size(); ++p) {
      if (std::isnan(v.values[p])) continue;
      const int32_t j = v.indices[p];
      const WeightedMinHasher::Parameters q = h.ParametersAt(s, j);
      const float beta = static_cast<float>(q.beta) / 65535.0f;
      const float sum = fastlog::Log(v.values[p]) / q.r + beta;
      const float t = static_cast<float>(std::floor(static_cast<double>(sum)));
      const float lnA = (q.lnC - (t - beta) * q.r) - q.r;
      if (lnA < best) {
        best = lnA;
        bestIndex = j;
        bestT = t;
      }
    }
    out.push_back(detail::PackHash(bestT, bestIndex, 64));
  }
  return out;
}

// Every parameter of `a` and `b` (of one shape) is the same, bit for bit.
void expectSameParameters(const WeightedMinHasher& a, const WeightedMinHasher& b) {
  for (int j = 0; j < a.Dim(); ++j) {
    for (int s = 0; s < a.SampleSize(); ++s) {
      const auto p = a.ParametersAt(s, j);
      const auto q = b.ParametersAt(s, j);
      ASSERT_EQ(std::bit_cast<uint32_t>(p.r), std::bit_cast<uint32_t>(q.r)) << s << "," << j;
      ASSERT_EQ(std::bit_cast<uint32_t>(p.lnC), std::bit_cast<uint32_t>(q.lnC)) << s << "," << j;
      ASSERT_EQ(p.beta, q.beta) << s << "," << j;
    }
  }
}

TEST(WeightedMinHasher, EmptyVectorGivesZeros) {
  for (const WeightedMinHasher& h :
       {NewWeightedMinHasher(100, 154, 7), NewLazyWeightedMinHasher(100, 154, 7)}) {
    const std::vector<uint64_t> sig = h.Hash({}, {});
    EXPECT_EQ(sig, std::vector<uint64_t>(154, 0));
  }
}

TEST(WeightedMinHasher, OneElementStoresItsIndex) {
  const WeightedMinHasher h = NewWeightedMinHasher(100, 154, 7);
  const float values[] = {2.5f};
  const int32_t indices[] = {5};
  const std::vector<uint64_t> sig = h.Hash(values, indices);
  ASSERT_EQ(sig.size(), 154u);
  for (uint64_t x : sig) EXPECT_EQ(x & 0xFFFFFFFFu, 5u);
}

TEST(WeightedMinHasher, PackingByBitness) {
  struct Case {
    float t;
    int32_t index;
    int bitness;
    uint64_t want;
  };
  const Case cases[] = {
      {-3, 5, 64, 0xFFFFFFFD00000005ull},
      {2, 5, 64, 0x0000000200000005ull},
      {0, 0, 64, 0},
      {-3, 5, 32, 0xFFFD0005ull},
      {2, 5, 32, 0x00020005ull},
      {-3, 5, 16, 0xFD05ull},
      {2, 5, 16, 0x0205ull},
      {std::numeric_limits<float>::quiet_NaN(), 9, 64, 9},  // defined, not undefined behaviour
      {1e30f, 1, 64, 0xFFFFFFFF00000001ull},                // saturates to the largest int64
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::PackHash(c.t, c.index, c.bitness), c.want)
        << c.t << " " << c.index << " " << c.bitness;
  }
}

TEST(WeightedMinHasherDeathTest, UnsupportedBitnessExitsWithStatus1) {
  EXPECT_EXIT(
      detail::PackHash(1, 2, 8), testing::ExitedWithCode(1),
      "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} unsupported bitness value: 8\n");
  WeightedMinHasher h = NewWeightedMinHasher(10, 3, 7);
  h.Bitness = 48;
  const float values[] = {1};
  const int32_t indices[] = {2};
  EXPECT_EXIT(h.Hash(values, indices), testing::ExitedWithCode(1), "unsupported bitness value: 48");
}

TEST(WeightedMinHasherDeathTest, ContractViolationsAbort) {
  const WeightedMinHasher h = NewWeightedMinHasher(10, 4, 7);
  const float three[] = {1, 2, 3};
  const int32_t two[] = {0, 1};
  EXPECT_DEATH(h.Hash(three, two), "len\\(values\\)=3 is not equal to len\\(indices\\)=2");

  // The weight is checked before any index, so the bad index at position 1 is not reported.
  const float negative[] = {-0.5f, 1};
  const int32_t badIndex[] = {0, 99};
  EXPECT_DEATH(h.Hash(negative, badIndex), "negative value in the vector: -0.500000 @ 0");

  const float five[] = {1, 1, 1, 1, 1};
  const int32_t tooLarge[] = {0, 1, 2, 3, 10};
  EXPECT_DEATH(h.Hash(five, tooLarge), "index is out of range: 10 @ 4");
  const int32_t negativeIndex[] = {0, -1, 2, 3, 4};
  EXPECT_DEATH(h.Hash(five, negativeIndex), "index is out of range: -1 @ 1");

  const int32_t lastValid[] = {0, 1, 2, 3, 9};
  EXPECT_EQ(h.Hash(five, lastValid).size(), 4u);
}

// The lazy hasher computes every parameter from the generator's counter; it must reproduce the
// tables of the plain construction and hence its signatures, bit for bit.
TEST(WeightedMinHasher, LazyMatchesTables) {
  struct Case {
    int dim;
    int samples;
    uint64_t seed;
  };
  // The last case is large enough for the tables to be filled by several threads.
  const Case cases[] = {
      {1, 1, 0}, {7, 3, 7}, {300, 154, 7}, {1000, 17, 0xFFFFFFFFFFFFFFFFull}, {20011, 60, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dim << "x" << c.samples << " seed " << c.seed);
    const WeightedMinHasher plain = NewWeightedMinHasher(c.dim, c.samples, c.seed);
    const WeightedMinHasher lazy = NewLazyWeightedMinHasher(c.dim, c.samples, c.seed);
    ASSERT_FALSE(plain.Lazy());
    ASSERT_TRUE(lazy.Lazy());
    ASSERT_NO_FATAL_FAILURE(expectSameParameters(plain, lazy));
    for (uint32_t v = 0; v < 3; ++v) {
      const Vector vec = randomVector(c.dim, std::min(c.dim, 40), v);
      EXPECT_EQ(plain.Hash(vec.values, vec.indices), lazy.Hash(vec.values, vec.indices));
    }
  }
}

// A lazy hasher with stored rows reads those rows and computes the rest, bit for bit as the
// plain construction; stored rows of a wrong shape are not used at all.
TEST(WeightedMinHasher, StoredRowsMatchTables) {
  constexpr int kDim = 300, kSamples = 37;
  const WeightedMinHasher plain = NewWeightedMinHasher(kDim, kSamples, 7);
  const int32_t storedIndices[] = {299, 0, 150, 7};  // rows in another order than the indices
  const StoredRowValues values = StoredRowsFor(plain, storedIndices);
  std::vector<int32_t> rowOf(kDim, -1);
  for (int32_t row = 0; row < 4; ++row) rowOf[static_cast<size_t>(storedIndices[row])] = row;
  rowOf[5] = 4;  // past the last row: computed
  rowOf[6] = -7;
  const std::vector<int32_t> shortRowOf(rowOf.begin(), rowOf.end() - 1);
  const std::span<const float> rs = values.rs, lnCs = values.lnCs;
  const std::span<const uint16_t> betas = values.betas;

  struct Case {
    const char* name;
    StoredRows stored;
    size_t wantRows;
  };
  const Case cases[] = {
      {"whole", {rowOf, rs, lnCs, betas}, 4},
      {"rowOf short", {shortRowOf, rs, lnCs, betas}, 0},
      {"betas short", {rowOf, rs, lnCs, betas.first(betas.size() - kSamples)}, 0},
      {"not whole rows", {rowOf, rs.first(100), lnCs.first(100), betas.first(100)}, 0},
      {"none", {rowOf, {}, {}, {}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WeightedMinHasher h = NewLazyWeightedMinHasher(kDim, kSamples, 7, c.stored);
    ASSERT_TRUE(h.Lazy());
    ASSERT_EQ(h.StoredRowCount(), c.wantRows);
    for (int j = 0; j < kDim; ++j) {
      const bool stored = c.wantRows > 0 && std::ranges::count(storedIndices, j) > 0;
      ASSERT_EQ(h.Stored(j), stored) << j;
    }
    ASSERT_NO_FATAL_FAILURE(expectSameParameters(plain, h));
    for (uint32_t v = 0; v < 4; ++v) {
      Vector vec = randomVector(kDim, 40, v);
      vec.indices[0] = 299, vec.indices[1] = 0, vec.indices[2] = 5;
      std::sort(vec.indices.begin(), vec.indices.end());
      vec.indices.erase(std::unique(vec.indices.begin(), vec.indices.end()), vec.indices.end());
      vec.values.resize(vec.indices.size());
      EXPECT_EQ(h.Hash(vec.values, vec.indices), plain.Hash(vec.values, vec.indices)) << v;
    }
  }

  // The stored rows are read, not recomputed: a changed stored value shows.
  StoredRowValues changed = values;
  changed.rs[2 * kSamples + 3] = 123.0f;  // row 2 is index 150
  changed.betas[3 * kSamples] = 42;       // row 3 is index 7
  const WeightedMinHasher h =
      NewLazyWeightedMinHasher(kDim, kSamples, 7, {rowOf, changed.rs, changed.lnCs, changed.betas});
  EXPECT_EQ(h.ParametersAt(3, 150).r, 123.0f);
  EXPECT_EQ(h.ParametersAt(0, 7).beta, 42);
}

// Hash against the scheme computed literally, on weights that stress the floor and the ties:
// zero, tiny, huge, whole-number logarithms and NaN (which never wins).
TEST(WeightedMinHasher, FollowsTheSchemeExactly) {
  const WeightedMinHasher plain = NewWeightedMinHasher(64, 154, 7);
  const WeightedMinHasher lazy = NewLazyWeightedMinHasher(64, 154, 7);
  std::vector<Vector> vectors = {randomVector(64, 64, 1), randomVector(64, 3, 2)};
  vectors.push_back(
      {{0.0f, 1e-30f, 3e38f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 7.389056f},
       {3, 1, 4, 15, 9, 26}});
  vectors.push_back({{0.0f}, {63}});
  vectors.push_back({{std::numeric_limits<float>::quiet_NaN()}, {8}});
  vectors.push_back({{1.0f, 1.0f}, {40, 41}});
  for (const Vector& v : vectors) {
    const std::vector<uint64_t> want = literalHash(plain, v);
    EXPECT_EQ(plain.Hash(v.values, v.indices), want);
    EXPECT_EQ(lazy.Hash(v.values, v.indices), want);
  }
  // A NaN weight alone never wins: the signature is that of the empty vector.
  EXPECT_EQ(plain.Hash(vectors[4].values, vectors[4].indices), std::vector<uint64_t>(154, 0));
}

// The processor-specific kernel gives the bits of the scalar formula, for every row length
// (whole vectors and tails) and for log weights that stress the floor: zero, whole numbers, the
// 2^23 boundary, huge, infinite and NaN.
TEST(WeightedMinHasher, ScoreRowMatchesScalarKernel) {
  const WeightedMinHasher h = NewWeightedMinHasher(4, 154, 7);
  std::vector<float> rs(154), lnCs(154), ts(154), scores(154), wantTs(154), wantScores(154);
  std::vector<uint16_t> betas(154);
  h.DrawRow(2, rs.data(), lnCs.data(), betas.data());
  const float inf = std::numeric_limits<float>::infinity();
  const float lvs[] = {
      0.0f,  -0.0f,  1.0f, -3.0f, 0x1p23f, -0x1p23f, 0x1.fffffep22f,
      1e30f, -1e30f, inf,  -inf,  0.3f,    -7.25f,   std::numeric_limits<float>::quiet_NaN()};
  for (const size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{154}}) {
    for (const float lv : lvs) {
      detail::ScoreRow(lv, rs.data(), lnCs.data(), betas.data(), n, scores.data(), ts.data());
      for (size_t s = 0; s < n; ++s) {
        const float beta = static_cast<float>(betas[s]) / 65535.0f;
        const float t = detail::FloorFloat(lv / rs[s] + beta);
        const float score = (lnCs[s] - (t - beta) * rs[s]) - rs[s];
        ASSERT_EQ(std::bit_cast<uint32_t>(ts[s]), std::bit_cast<uint32_t>(t)) << n << " " << lv;
        ASSERT_EQ(std::bit_cast<uint32_t>(scores[s]), std::bit_cast<uint32_t>(score))
            << n << " " << lv;
      }
    }
  }
  // DrawRow gives what ParametersAt gives, from a table hasher and a lazy one.
  const WeightedMinHasher lazy = NewLazyWeightedMinHasher(4, 154, 7);
  std::vector<float> lazyRs(154), lazyLnCs(154);
  std::vector<uint16_t> lazyBetas(154);
  lazy.DrawRow(2, lazyRs.data(), lazyLnCs.data(), lazyBetas.data());
  for (int s = 0; s < 154; ++s) {
    const auto q = h.ParametersAt(s, 2);
    const auto k = static_cast<size_t>(s);
    EXPECT_EQ(std::bit_cast<uint32_t>(rs[k]), std::bit_cast<uint32_t>(q.r));
    EXPECT_EQ(std::bit_cast<uint32_t>(lazyRs[k]), std::bit_cast<uint32_t>(q.r));
    EXPECT_EQ(std::bit_cast<uint32_t>(lazyLnCs[k]), std::bit_cast<uint32_t>(q.lnC));
    EXPECT_EQ(lazyBetas[k], q.beta);
    EXPECT_EQ(betas[k], q.beta);
  }
}

TEST(WeightedMinHasher, DeterministicAndOrderIndependent) {
  const Vector v = randomVector(500, 120, 3);
  const std::vector<uint64_t> sig = NewWeightedMinHasher(500, 154, 7).Hash(v.values, v.indices);
  EXPECT_EQ(NewWeightedMinHasher(500, 154, 7).Hash(v.values, v.indices), sig);
  EXPECT_NE(NewWeightedMinHasher(500, 154, 8).Hash(v.values, v.indices), sig);

  Vector reversed = v;
  std::reverse(reversed.values.begin(), reversed.values.end());
  std::reverse(reversed.indices.begin(), reversed.indices.end());
  EXPECT_EQ(NewWeightedMinHasher(500, 154, 7).Hash(reversed.values, reversed.indices), sig);
}

// The samplers: r and c are Gamma(2, 1) (mean 2, variance 2), betas uniform over 0..65534.
TEST(WeightedMinHasher, ParameterDistributions) {
  const WeightedMinHasher h = NewLazyWeightedMinHasher(2000, 50, 7);
  double sumR = 0, sumR2 = 0, sumC = 0, sumBeta = 0;
  int maxBeta = 0;
  const int n = 2000 * 50;
  for (int s = 0; s < 50; ++s) {
    for (int j = 0; j < 2000; ++j) {
      const auto q = h.ParametersAt(s, j);
      ASSERT_GT(q.r, 0.0f);
      sumR += q.r;
      sumR2 += static_cast<double>(q.r) * q.r;
      sumC += std::exp(static_cast<double>(q.lnC));
      sumBeta += q.beta;
      maxBeta = std::max<int>(maxBeta, q.beta);
    }
  }
  const double meanR = sumR / n;
  EXPECT_NEAR(meanR, 2.0, 0.02);
  EXPECT_NEAR(sumR2 / n - meanR * meanR, 2.0, 0.05);
  EXPECT_NEAR(sumC / n, 2.0, 0.02);
  EXPECT_NEAR(sumBeta / n, 32767.0, 200.0);
  EXPECT_LE(maxBeta, 65534);
  EXPECT_GT(maxBeta, 65000);
}

// The point of the scheme: per sample, two vectors collide with a probability equal to their
// weighted Jaccard similarity, sum(min) / sum(max).
TEST(WeightedMinHasher, CollisionRateIsWeightedJaccard) {
  const int dim = 60;
  const WeightedMinHasher h = NewWeightedMinHasher(dim, 4000, 11);
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> weight(0.1f, 4.0f);
  Vector a, b;
  double sumMin = 0, sumMax = 0;
  for (int j = 0; j < dim; ++j) {
    const float x = j < 45 ? weight(gen) : 0.0f;
    const float y = j >= 15 ? weight(gen) : 0.0f;
    if (x > 0) a.values.push_back(x), a.indices.push_back(j);
    if (y > 0) b.values.push_back(y), b.indices.push_back(j);
    sumMin += std::min(x, y);
    sumMax += std::max(x, y);
  }
  const std::vector<uint64_t> sa = h.Hash(a.values, a.indices);
  const std::vector<uint64_t> sb = h.Hash(b.values, b.indices);
  int equal = 0;
  for (size_t s = 0; s < sa.size(); ++s) equal += sa[s] == sb[s];
  const double rate = static_cast<double>(equal) / static_cast<double>(sa.size());
  EXPECT_NEAR(rate, sumMin / sumMax, 0.03) << "jaccard " << sumMin / sumMax;
}

}  // namespace
}  // namespace licensedb::internal::wmh
