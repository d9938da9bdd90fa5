// WeightedMinHasher: weighted MinHash signatures of sparse tf-idf vectors (Ioffe's improved
// consistent sampling). Immutable after construction; Hash may be called from any number of
// threads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace licensedb::internal::wmh {

class WeightedMinHasher {
 public:
  // Width in bits of each packed hash value: 16, 32 or 64. The constructor sets 64.
  int Bitness = 64;

  // The random parameters of one (sample, index) pair.
  struct Parameters {
    float r;        // Gamma(2, 1) draw
    float lnC;      // fastlog::Log of a Gamma(2, 1) draw
    uint16_t beta;  // uniform draw quantised to 16 bits: beta means beta / 65535
  };

  // The signature of the sparse vector (values[p] at index indices[p]): sampleSize values.
  // Aborts on a length mismatch, a negative value or an index outside [0, dim).
  std::vector<uint64_t> Hash(std::span<const float> values, std::span<const int32_t> indices) const;

  int Dim() const { return dim_; }
  int SampleSize() const { return sampleSize_; }
  // Whether the parameters are computed on demand instead of read from tables.
  bool Lazy() const { return lazy_; }

  // The parameters of `sample` and vector index `index` (both in range), the same for a lazy and
  // a table hasher made with the same dimension, sample count and seed.
  Parameters ParametersAt(int sample, int index) const;

 private:
  friend WeightedMinHasher NewWeightedMinHasher(int dim, int sampleSize, uint64_t seed);
  friend WeightedMinHasher NewLazyWeightedMinHasher(int dim, int sampleSize, uint64_t seed);

  int dim_ = 0;
  int sampleSize_ = 0;
  bool lazy_ = false;
  uint64_t key_ = 0;  // key of the counter-based generator, derived from the seed
  // Tables of a non-lazy hasher, stored index-major ([j * sampleSize + s]) so that hashing one
  // vector element reads three contiguous rows. Immutable, so copies of a hasher share them.
  struct Tables {
    std::unique_ptr<float[]> rs;        // Gamma(2, 1) draws
    std::unique_ptr<float[]> lnCs;      // Log of Gamma(2, 1) draws
    std::unique_ptr<uint16_t[]> betas;  // uniform draws quantised to 16 bits
  };
  std::shared_ptr<const Tables> tables_;
};

// A hasher for vectors of dimension `dim` with `sampleSize` samples, its parameters drawn from a
// generator seeded with `seed`: all r values (sample by sample, index by index), then all c values,
// then all betas. Holds sampleSize * dim * 10 bytes of tables, which up to 8 threads fill when
// they are large (each draw depends only on its number, so the values are the same). Negative
// sizes count as 0.
WeightedMinHasher NewWeightedMinHasher(int dim, int sampleSize, uint64_t seed);

// A hasher that gives exactly the signatures of NewWeightedMinHasher(dim, sampleSize, seed) but
// holds no tables: each parameter is computed from the generator's counter when Hash needs it.
// Construction is free; hashing costs several times more per element.
WeightedMinHasher NewLazyWeightedMinHasher(int dim, int sampleSize, uint64_t seed);

}  // namespace licensedb::internal::wmh
