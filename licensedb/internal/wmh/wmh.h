// WeightedMinHasher: weighted MinHash signatures of sparse tf-idf vectors (Ioffe's improved
// consistent sampling). Immutable after construction; Hash may be called from any number of threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace licensedb::internal::wmh {

class WeightedMinHasher {
 public:
  // Width in bits of each packed hash value: 16, 32 or 64. The constructor sets 64.
  int Bitness = 64;

  // The signature of the sparse vector (values[p] at index indices[p]): sampleSize values.
  // Aborts on a length mismatch, a negative value or an index not below dim.
  std::vector<uint64_t> Hash(std::span<const float> values, std::span<const int32_t> indices) const;

  int Dim() const { return dim_; }
  int SampleSize() const { return sampleSize_; }

 private:
  friend WeightedMinHasher NewWeightedMinHasher(int dim, int sampleSize, uint64_t seed);

  int dim_ = 0;
  int sampleSize_ = 0;
  std::vector<float> rs_;        // [s * dim + j], Gamma(2, 1) draws
  std::vector<float> lnCs_;      // [s * dim + j], Log of Gamma(2, 1) draws
  std::vector<uint16_t> betas_;  // [s * dim + j], uniform draws quantised to 16 bits
};

// A hasher for vectors of dimension `dim` with `sampleSize` samples, its parameters drawn from a
// generator seeded with `seed`.
WeightedMinHasher NewWeightedMinHasher(int dim, int sampleSize, uint64_t seed);

}  // namespace licensedb::internal::wmh
