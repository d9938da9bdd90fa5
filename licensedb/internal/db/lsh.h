// MinHash locality-sensitive hash index: signatures cut into bands, each band filed under its
// byte key so that signatures agreeing on one whole band find each other. Add and Index need
// external synchronization; once indexed, any number of threads may call the const methods.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace licensedb::internal::db {

class MinHashLSH {
 public:
  // One band-table entry: the band key (rowsPerBand hash values, each as bytesPerHash bytes in
  // little-endian order) and the position in Keys() of the key it was added under.
  struct Entry {
    // Views a key that the index made (Add) or the bytes it was restored from (FromParts).
    std::string_view bandKey;
    uint32_t key = 0;

    bool operator==(const Entry&) const = default;
  };

  // An empty index with no bands; Query finds nothing.
  MinHashLSH() = default;

  // An index for signatures of `numHashes` values. Bands and rows are the pair that minimises
  // the sum of false-positive and false-negative probability at `threshold`. Only the low
  // `bytesPerHash` (1 to 8) bytes of each value go into a band key. Every band table reserves
  // room for `initialCapacity` entries.
  MinHashLSH(double threshold, int numHashes, int bytesPerHash, int initialCapacity);

  int RowsPerBand() const { return rowsPerBand_; }
  int NumBands() const { return numBands_; }

  // Files `signature` (at least NumBands() * RowsPerBand() values) under `key`.
  void Add(std::string key, std::span<const uint64_t> signature);

  // Sorts every band table by band key and makes everything added so far searchable.
  void Index();

  // The distinct keys of the indexed entries that share at least one whole band key with
  // `signature`, in no fixed order. Entries added after the last Index() are not searched.
  std::vector<std::string> Query(std::span<const uint64_t> signature) const;

  // For each indexed entry, by position in Keys(), the number of the NumBands() * RowsPerBand()
  // positions in which its signature agrees with `signature` (on the low BytesPerHash() bytes of
  // each value, which is all a band key holds).
  std::vector<int> Agreements(std::span<const uint64_t> signature) const;

  // The band key of band `band` of `signature`.
  std::string BandKey(std::span<const uint64_t> signature, int band) const;

  // Read access for serialising and comparing indexes.
  int BytesPerHash() const { return bytesPerHash_; }
  const std::vector<std::string>& Keys() const { return keys_; }
  const std::vector<std::vector<Entry>>& Tables() const { return tables_; }
  size_t Indexed() const { return indexed_; }

  // An index restored from the parts above, as read back from a serialised form; `tables`
  // must be sorted by band key and `indexed` must not exceed the length of any table. The band
  // keys of `tables` are views that must outlive the index. `signatures`, when it holds
  // Indexed() * NumBands() * RowsPerBand() values, is Signatures() viewed in place (it too must
  // outlive the index); otherwise the signatures are read back from the band keys.
  static MinHashLSH FromParts(int rowsPerBand, int numBands, int bytesPerHash,
                              std::vector<std::string> keys, std::vector<std::vector<Entry>> tables,
                              size_t indexed, std::span<const uint64_t> signatures = {});

  // The signatures of the indexed entries, as Agreements compares them: entry k's values (the
  // low BytesPerHash() bytes of each) at [k * rows, (k + 1) * rows), rows being
  // NumBands() * RowsPerBand().
  std::span<const uint64_t> Signatures() const { return signatures_; }

  bool operator==(const MinHashLSH& other) const {
    return rowsPerBand_ == other.rowsPerBand_ && numBands_ == other.numBands_ &&
           bytesPerHash_ == other.bytesPerHash_ && keys_ == other.keys_ &&
           tables_ == other.tables_ && indexed_ == other.indexed_ &&
           std::ranges::equal(signatures_, other.signatures_);
  }

 private:
  int rowsPerBand_ = 0;
  int numBands_ = 0;
  int bytesPerHash_ = 8;
  std::vector<std::string> keys_;
  // Reads the signatures of the indexed entries back from the band keys.
  void RebuildSignatures();

  std::vector<std::vector<Entry>> tables_;  // one per band
  size_t indexed_ = 0;                      // entries of each table that Query searches
  std::span<const uint64_t> signatures_;    // by entry: ownedSignatures_ or a view
  // Signatures read back from the band keys, shared by copies of the index.
  std::shared_ptr<const std::vector<uint64_t>> ownedSignatures_;
  // The band keys that Add made, which entries view; shared by copies of the index (a deque
  // keeps its elements in place as it grows).
  std::shared_ptr<std::deque<std::string>> ownedBandKeys_ =
      std::make_shared<std::deque<std::string>>();
};

// The (bands, rows per band) pair that Index uses for `threshold` and `numHashes`.
struct BandsAndRows {
  int bands = 0;
  int rows = 0;
};
BandsAndRows optimalBandsAndRows(double threshold, int numHashes);

}  // namespace licensedb::internal::db
