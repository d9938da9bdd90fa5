// MinHash locality-sensitive hash index: signatures cut into bands, each band's key the values
// of its rows, so that signatures agreeing on one whole band find each other. The signatures
// are kept once, entry by entry; each band is searched through the entries in ascending order of
// their band keys. Made by Add and Index, or viewed where a database image holds its parts. Add
// and Index need external synchronization; once indexed, any number of threads may call the
// const methods.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"
#include "licensedb/internal/db/image_table.h"

namespace licensedb::internal::db {

class MinHashLSH {
 public:
  // An empty index with no bands; Query finds nothing.
  MinHashLSH() = default;

  // An index for signatures of `numHashes` values. Bands and rows are the pair that minimises
  // the sum of false-positive and false-negative probability at `threshold`. Only the low
  // `bytesPerHash` (1 to 8) bytes of each value go into a band key. Room for `initialCapacity`
  // entries is reserved.
  MinHashLSH(double threshold, int numHashes, int bytesPerHash, int initialCapacity);

  int RowsPerBand() const { return rowsPerBand_; }
  int NumBands() const { return numBands_; }

  // Files `signature` (NumBands() * RowsPerBand() values; missing ones count as 0) under `key`.
  void Add(std::string_view key, std::span<const uint64_t> signature);

  // Orders every band by band key and makes everything added so far searchable.
  void Index();

  // The distinct keys of the indexed entries that share at least one whole band key with
  // `signature`, in no fixed order. Entries added after the last Index() are not searched.
  std::vector<std::string> Query(std::span<const uint64_t> signature) const;

  // For each indexed entry, by position in Keys(), the number of the NumBands() * RowsPerBand()
  // positions in which its signature agrees with `signature` (on the low BytesPerHash() bytes of
  // each value, which is all a band key holds).
  std::vector<int> Agreements(std::span<const uint64_t> signature) const;

  // The band key of band `band` of `signature`: its rows' values, the low BytesPerHash() bytes
  // of each in little-endian order.
  std::string BandKey(std::span<const uint64_t> signature, int band) const;

  int BytesPerHash() const { return bytesPerHash_; }
  // The key of each indexed entry, in the order added.
  TextList Keys() const;
  size_t Indexed() const { return indexed_; }
  // The signatures of the indexed entries as Agreements compares them: entry k's values (the
  // low BytesPerHash() bytes of each) at [k * rows, (k + 1) * rows), rows being
  // NumBands() * RowsPerBand().
  std::span<const uint64_t> Signatures() const;
  // Band b's entries in ascending order of their band keys (equal keys in the order added):
  // Orders()[b * Indexed() + i].
  std::span<const uint32_t> Orders() const;

  // An index viewing the parts above where they lie (they must outlive it and its copies).
  // Errors: parts whose sizes do not fit the shape. Damaged contents give wrong answers at
  // worst, never reads out of bounds.
  static api::Expected<MinHashLSH> View(int rowsPerBand, int numBands, int bytesPerHash,
                                        TextList keys, std::span<const uint64_t> signatures,
                                        std::span<const uint32_t> orders);

  friend bool operator==(const MinHashLSH& a, const MinHashLSH& b);

 private:
  size_t rows() const { return static_cast<size_t>(numBands_) * static_cast<size_t>(rowsPerBand_); }
  uint64_t mask() const {
    return bytesPerHash_ >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytesPerHash_)) - 1;
  }

  int rowsPerBand_ = 0;
  int numBands_ = 0;
  int bytesPerHash_ = 8;
  size_t indexed_ = 0;  // entries that Query and Agreements search
  // What Add and Index made, shared by copies of the index; null in a view.
  struct Owned {
    std::string keyBytes;
    std::vector<TextRef> keys;
    std::vector<uint64_t> signatures;
    std::vector<uint32_t> orders;
  };
  std::shared_ptr<Owned> owned_;
  // The parts of a view.
  TextList keys_;
  std::span<const uint64_t> signatures_;
  std::span<const uint32_t> orders_;
};

// The (bands, rows per band) pair that Index uses for `threshold` and `numHashes`.
struct BandsAndRows {
  int bands = 0;
  int rows = 0;
};
BandsAndRows optimalBandsAndRows(double threshold, int numHashes);

}  // namespace licensedb::internal::db
