/*
 * Times hashing one random sparse vector with a table hasher and with a lazy one, then drawing
 * parameters on demand and building the tables. Both hashing runs go through one helper and use
 * equal dimension, sample count and seed, so they differ only in where the parameters come from.
 */
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "licensedb/internal/wmh/wmh.h"

namespace licensedb::internal::wmh {
namespace {

constexpr int kDim = 25000;  // about the size of the license vocabulary
constexpr int kSamples = 154;

// Appends to both vectors. The fixed seed gives both hashers the same input; an index may repeat,
// and Hash scores each occurrence separately.
void randomVector(int n, std::vector<float>& values, std::vector<int32_t>& indices) {
  std::mt19937 gen(1);
  std::uniform_int_distribution<int32_t> index(0, kDim - 1);
  std::uniform_real_distribution<float> weight(0.0f, 6.0f);
  for (int i = 0; i < n; ++i) {
    values.push_back(weight(gen));
    indices.push_back(index(gen));
  }
}

void hashBench(benchmark::State& state, const WeightedMinHasher& h) {
  std::vector<float> values;
  std::vector<int32_t> indices;
  randomVector(static_cast<int>(state.range(0)), values, indices);
  for (auto _ : state) benchmark::DoNotOptimize(h.Hash(values, indices));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashPlain(benchmark::State& state) {
  // Static, so the 38.5 MB of tables (25000 * 154 * 10 bytes) are built once, outside the timed
  // loop.
  static const WeightedMinHasher h = NewWeightedMinHasher(kDim, kSamples, 7);
  hashBench(state, h);
}
BENCHMARK(BM_HashPlain)->Arg(300);

void BM_HashLazy(benchmark::State& state) {
  static const WeightedMinHasher h = NewLazyWeightedMinHasher(kDim, kSamples, 7);
  hashBench(state, h);
}
BENCHMARK(BM_HashLazy)->Arg(300);

// The parameters of all samples of one vector index, computed on demand (one query word).
void BM_LazyParametersRow(benchmark::State& state) {
  static const WeightedMinHasher h = NewLazyWeightedMinHasher(kDim, kSamples, 7);
  int32_t index = 0;
  for (auto _ : state) {
    for (int s = 0; s < kSamples; ++s) benchmark::DoNotOptimize(h.ParametersAt(s, index));
    // 7919 shares no factor with 25000, so every index is visited before one repeats: 0, 7919,
    // 15838, 23757, 6676.
    index = (index + 7919) % kDim;
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_LazyParametersRow);

void BM_NewWeightedMinHasher(benchmark::State& state) {
  for (auto _ : state) {
    WeightedMinHasher h = NewWeightedMinHasher(static_cast<int>(state.range(0)), kSamples, 7);
    benchmark::DoNotOptimize(h);
  }
}
// Several threads fill the tables: wall time is what counts.
BENCHMARK(BM_NewWeightedMinHasher)->Arg(kDim)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace licensedb::internal::wmh
