// WeightedMinHasher: weighted MinHash signatures of sparse tf-idf vectors (Ioffe's improved
// consistent sampling). Immutable after construction; Hash may be called from any number of
// threads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace licensedb::internal::wmh {

struct StoredRows;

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
  // Whether the parameters are computed on demand instead of read from tables (a lazy hasher may
  // still read some of them from stored rows).
  bool Lazy() const { return lazy_; }
  // The number of parameter rows read from tables: a table hasher's dimension, a lazy hasher's
  // stored rows.
  size_t StoredRowCount() const { return rows_; }
  // Whether the parameters of `index` (in range) are read from a stored row.
  bool Stored(int index) const { return rowOf(index) >= 0; }

  // The stored row of `index` (in range): SampleSize() values each of r, lnC and beta, the same
  // as ParametersAt gives; all null when the index's parameters are computed.
  struct Row {
    const float* r = nullptr;
    const float* lnC = nullptr;
    const uint16_t* beta = nullptr;
  };
  Row StoredRow(int index) const {
    const int64_t row = rowOf(index);
    if (row < 0) return {};
    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(sampleSize_);
    return {rs_ + at, lnCs_ + at, betas_ + at};
  }

  // The parameters of `sample` and vector index `index` (both in range), the same for a lazy and
  // a table hasher made with the same dimension, sample count and seed.
  Parameters ParametersAt(int sample, int index) const;

  // The parameters of every sample of `index` (in range), as ParametersAt gives them, into three
  // rows of SampleSize() values.
  void DrawRow(int index, float* rs, float* lnCs, uint16_t* betas) const;

 private:
  friend WeightedMinHasher NewWeightedMinHasher(int dim, int sampleSize, uint64_t seed);
  friend WeightedMinHasher NewLazyWeightedMinHasher(int dim, int sampleSize, uint64_t seed);
  friend WeightedMinHasher NewLazyWeightedMinHasher(int dim, int sampleSize, uint64_t seed,
                                                    const StoredRows& stored);

  // The row of `index` in the stored parameters, or -1 when they are computed on demand.
  int64_t rowOf(int32_t index) const {
    if (rowOf_ == nullptr) return lazy_ ? -1 : index;
    const int32_t row = rowOf_[index];
    return row >= 0 && static_cast<size_t>(row) < rows_ ? row : -1;
  }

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
  // The rows read in place, index-major: all of a table hasher's (in tables_) or the stored
  // rows of a lazy one (owned by whoever made it). rowOf_ maps an index to its row; null means
  // the row is the index itself, or, for a lazy hasher, that no row is stored.
  const float* rs_ = nullptr;
  const float* lnCs_ = nullptr;
  const uint16_t* betas_ = nullptr;
  size_t rows_ = 0;
  const int32_t* rowOf_ = nullptr;
};

// Parameters made ahead of time for some indices of a lazy hasher, index-major as a table
// hasher holds them: row k of rs, lnCs and betas (sampleSize values each) has the parameters of
// the indices that rowOf maps to k. An index mapped to -1, or to a row past the end, is computed.
struct StoredRows {
  std::span<const int32_t> rowOf;  // one entry per index
  std::span<const float> rs, lnCs;
  std::span<const uint16_t> betas;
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

// The same, reading the parameters of the indices in `stored` from it instead of computing them;
// `stored` must outlive the hasher and its copies. It must hold the rows that the lazy hasher
// computes (StoredRowsFor gives them). Stored rows of the wrong shape (rowOf not of `dim`
// entries, the three arrays not of one length that is a multiple of sampleSize) are not used.
WeightedMinHasher NewLazyWeightedMinHasher(int dim, int sampleSize, uint64_t seed,
                                           const StoredRows& stored);

// The parameter rows of `indices` (each in [0, dim), distinct), in that order, as StoredRows
// reads them: rs holds sampleSize r values per index, row after row, and lnCs and betas likewise.
struct StoredRowValues {
  std::vector<float> rs, lnCs;
  std::vector<uint16_t> betas;
};
StoredRowValues StoredRowsFor(const WeightedMinHasher& hasher, std::span<const int32_t> indices);

}  // namespace licensedb::internal::wmh
