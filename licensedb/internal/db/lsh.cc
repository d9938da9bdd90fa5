#include "licensedb/internal/db/lsh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace licensedb::internal::db {

namespace {

// Midpoint sum of f over [a, b) with step 0.01.
template <class F>
double integrate(F f, double a, double b) {
  constexpr double kStep = 0.01;
  double area = 0;
  for (double x = a; x < b; x += kStep) {
    area += f(x + kStep * 0.5) * kStep;
  }
  return area;
}

double falsePositive(double threshold, int bands, int rows) {
  return integrate([&](double s) { return 1 - std::pow(1 - std::pow(s, rows), bands); }, 0,
                   threshold);
}

double falseNegative(double threshold, int bands, int rows) {
  return integrate([&](double s) { return std::pow(1 - std::pow(s, rows), bands); }, threshold, 1);
}

bool entryLess(const MinHashLSH::Entry& a, const MinHashLSH::Entry& b) {
  return a.bandKey < b.bandKey;
}

}  // namespace

BandsAndRows optimalBandsAndRows(double threshold, int numHashes) {
  BandsAndRows best;
  double bestError = HUGE_VAL;
  for (int l = 1; l <= numHashes; ++l) {
    for (int k = 1; l * k <= numHashes; ++k) {
      const double error = falsePositive(threshold, l, k) + falseNegative(threshold, l, k);
      if (error < bestError) {
        bestError = error;
        best = {l, k};
      }
    }
  }
  return best;
}

MinHashLSH::MinHashLSH(double threshold, int numHashes, int bytesPerHash, int initialCapacity)
    : bytesPerHash_(std::clamp(bytesPerHash, 1, 8)) {
  const BandsAndRows br = optimalBandsAndRows(threshold, numHashes);
  numBands_ = br.bands;
  rowsPerBand_ = br.rows;
  tables_.resize(static_cast<size_t>(numBands_));
  for (auto& table : tables_) {
    table.reserve(static_cast<size_t>(std::max(initialCapacity, 0)));
  }
  keys_.reserve(static_cast<size_t>(std::max(initialCapacity, 0)));
}

std::string MinHashLSH::BandKey(std::span<const uint64_t> signature, int band) const {
  std::string key;
  key.reserve(static_cast<size_t>(rowsPerBand_ * bytesPerHash_));
  const size_t first = static_cast<size_t>(band) * static_cast<size_t>(rowsPerBand_);
  for (size_t i = first; i < first + static_cast<size_t>(rowsPerBand_); ++i) {
    const uint64_t v = i < signature.size() ? signature[i] : 0;
    for (int b = 0; b < bytesPerHash_; ++b) {
      key.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    }
  }
  return key;
}

void MinHashLSH::Add(std::string key, std::span<const uint64_t> signature) {
  const auto id = static_cast<uint32_t>(keys_.size());
  keys_.push_back(std::move(key));
  for (int b = 0; b < numBands_; ++b) {
    tables_[static_cast<size_t>(b)].push_back(
        {ownedBandKeys_->emplace_back(BandKey(signature, b)), id});
  }
}

void MinHashLSH::Index() {
  for (auto& table : tables_) {
    // Stable, so entries with equal band keys keep the order in which they were added.
    std::stable_sort(table.begin(), table.end(), entryLess);
  }
  indexed_ = tables_.empty() ? 0 : tables_.front().size();
  RebuildSignatures();
}

void MinHashLSH::RebuildSignatures() {
  const size_t rows = static_cast<size_t>(numBands_) * static_cast<size_t>(rowsPerBand_);
  auto signatures = std::make_shared<std::vector<uint64_t>>(indexed_ * rows, 0);
  for (size_t b = 0; b < tables_.size(); ++b) {
    const auto& table = tables_[b];
    for (size_t i = 0; i < indexed_ && i < table.size(); ++i) {
      const Entry& e = table[i];
      if (e.key >= indexed_) continue;
      uint64_t* out = signatures->data() + e.key * rows + b * static_cast<size_t>(rowsPerBand_);
      if (std::endian::native == std::endian::little && bytesPerHash_ == 8 &&
          e.bandKey.size() == static_cast<size_t>(rowsPerBand_) * 8) {
        // A whole little-endian value per row: the key is the values as they are stored.
        std::memcpy(out, e.bandKey.data(), e.bandKey.size());
        continue;
      }
      for (size_t r = 0; r < static_cast<size_t>(rowsPerBand_); ++r) {
        uint64_t v = 0;
        for (int k = 0; k < bytesPerHash_; ++k) {
          const size_t at = r * static_cast<size_t>(bytesPerHash_) + static_cast<size_t>(k);
          if (at < e.bandKey.size()) {
            v |= uint64_t{static_cast<unsigned char>(e.bandKey[at])} << (8 * k);
          }
        }
        out[r] = v;
      }
    }
  }
  signatures_ = *signatures;
  ownedSignatures_ = std::move(signatures);
}

namespace {

// The number of the `rows` positions in which each of `count` signatures of `all`, one after the
// other, equals `probe`, into `agree`. Built for the processor it runs on where that has vector
// compares of 64-bit values, which the baseline lacks.
__attribute__((target_clones("avx2", "sse4.2", "default"))) void countAgreements(
    const uint64_t* all, size_t count, const uint64_t* probe, size_t rows, int* agree) {
  for (size_t k = 0; k < count; ++k) {
    const uint64_t* sig = all + k * rows;
    int n = 0;
    for (size_t i = 0; i < rows; ++i) n += sig[i] == probe[i] ? 1 : 0;
    agree[k] = n;
  }
}

}  // namespace

std::vector<int> MinHashLSH::Agreements(std::span<const uint64_t> signature) const {
  const size_t rows = static_cast<size_t>(numBands_) * static_cast<size_t>(rowsPerBand_);
  const uint64_t mask =
      bytesPerHash_ >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytesPerHash_)) - 1;
  std::vector<uint64_t> probe(rows, 0);
  for (size_t i = 0; i < rows && i < signature.size(); ++i) probe[i] = signature[i] & mask;
  std::vector<int> agree(indexed_, 0);
  countAgreements(signatures_.data(), indexed_, probe.data(), rows, agree.data());
  return agree;
}

std::vector<std::string> MinHashLSH::Query(std::span<const uint64_t> signature) const {
  std::unordered_set<uint32_t> found;
  for (int b = 0; b < numBands_; ++b) {
    const auto& table = tables_[static_cast<size_t>(b)];
    const auto end = table.begin() + static_cast<std::ptrdiff_t>(indexed_);
    const std::string probeKey = BandKey(signature, b);
    const Entry probe{probeKey, 0};
    auto [lo, hi] = std::equal_range(table.begin(), end, probe, entryLess);
    for (auto it = lo; it != hi; ++it) {
      found.insert(it->key);
    }
  }
  // The same key may have been added more than once; report it once.
  std::unordered_set<std::string_view> distinct;
  std::vector<std::string> keys;
  keys.reserve(found.size());
  for (uint32_t id : found) {
    if (distinct.insert(keys_[id]).second) {
      keys.push_back(keys_[id]);
    }
  }
  return keys;
}

MinHashLSH MinHashLSH::FromParts(int rowsPerBand, int numBands, int bytesPerHash,
                                 std::vector<std::string> keys,
                                 std::vector<std::vector<Entry>> tables, size_t indexed,
                                 std::span<const uint64_t> signatures) {
  MinHashLSH lsh;
  lsh.rowsPerBand_ = rowsPerBand;
  lsh.numBands_ = numBands;
  lsh.bytesPerHash_ = bytesPerHash;
  lsh.keys_ = std::move(keys);
  lsh.tables_ = std::move(tables);
  lsh.indexed_ = indexed;
  const size_t rows = static_cast<size_t>(numBands) * static_cast<size_t>(rowsPerBand);
  if (rowsPerBand > 0 && numBands > 0 && signatures.size() == indexed * rows) {
    lsh.signatures_ = signatures;
  } else {
    lsh.RebuildSignatures();
  }
  return lsh;
}

}  // namespace licensedb::internal::db
