#include "licensedb/internal/db/lsh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_set>

namespace licensedb::internal::db {

namespace {

// Midpoint sum of f over [a, b) with step 0.01.
template <class F>
double integrate(F f, double a, double b) {
  constexpr double kStep = 0.01;
  double area = 0;
  // The last slice is not cut at b: over [0, 0.755) it runs from about 0.75 to 0.76.
  for (double x = a; x < b; x += kStep) {
    area += f(x + kStep * 0.5) * kStep;
  }
  return area;
}

// At similarity s a whole band agrees with probability s^rows, so the integrand is the chance that
// at least one band does. Its area below the threshold weighs unwanted finds.
double falsePositive(double threshold, int bands, int rows) {
  return integrate([&](double s) { return 1 - std::pow(1 - std::pow(s, rows), bands); }, 0,
                   threshold);
}

double falseNegative(double threshold, int bands, int rows) {
  return integrate([&](double s) { return std::pow(1 - std::pow(s, rows), bands); }, threshold, 1);
}

// Band keys compared as the bytes they are made of. The values are masked to their low bytes,
// so comparing them as they lie in memory (little-endian, the masked-off bytes zero on both
// sides) orders them as their band keys are ordered.
int compareBand(const uint64_t* a, const uint64_t* b, size_t rows) {
  static_assert(std::endian::native == std::endian::little);
  return std::memcmp(a, b, rows * sizeof(uint64_t));
}

}  // namespace

BandsAndRows optimalBandsAndRows(double threshold, int numHashes) {
  BandsAndRows best;
  double bestError = HUGE_VAL;
  for (int l = 1; l <= numHashes; ++l) {
    // Values beyond l * k go unused: of 10 hashes, 3 bands take at most 3 rows each and leave one
    // out.
    for (int k = 1; l * k <= numHashes; ++k) {
      const double error = falsePositive(threshold, l, k) + falseNegative(threshold, l, k);
      // Strictly less, so a tie keeps the pair with fewer bands. With numHashes below 1 no pair is
      // tried and the result stays {0, 0}.
      if (error < bestError) {
        bestError = error;
        best = {l, k};
      }
    }
  }
  return best;
}

MinHashLSH::MinHashLSH(double threshold, int numHashes, int bytesPerHash, int initialCapacity)
    : bytesPerHash_(std::clamp(bytesPerHash, 1, 8)), owned_(std::make_shared<Owned>()) {
  const BandsAndRows br = optimalBandsAndRows(threshold, numHashes);
  numBands_ = br.bands;
  rowsPerBand_ = br.rows;
  const auto capacity = static_cast<size_t>(std::max(initialCapacity, 0));
  owned_->keys.reserve(capacity);
  owned_->signatures.reserve(capacity * rows());
}

std::string MinHashLSH::BandKey(std::span<const uint64_t> signature, int band) const {
  std::string key;
  key.reserve(static_cast<size_t>(rowsPerBand_ * bytesPerHash_));
  const size_t first = static_cast<size_t>(band) * static_cast<size_t>(rowsPerBand_);
  for (size_t i = first; i < first + static_cast<size_t>(rowsPerBand_); ++i) {
    // A short signature is padded with zeros, so every key has the same length.
    const uint64_t v = i < signature.size() ? signature[i] : 0;
    for (int b = 0; b < bytesPerHash_; ++b) {
      key.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    }
  }
  return key;
}

void MinHashLSH::Add(std::string_view key, std::span<const uint64_t> signature) {
  if (!owned_) owned_ = std::make_shared<Owned>();
  Owned& o = *owned_;
  o.keys.push_back({static_cast<uint32_t>(o.keyBytes.size()), static_cast<uint32_t>(key.size())});
  o.keyBytes.append(key);
  const uint64_t m = mask();
  for (size_t i = 0; i < rows(); ++i) {
    o.signatures.push_back(i < signature.size() ? signature[i] & m : 0);
  }
}

void MinHashLSH::Index() {
  if (!owned_) return;
  Owned& o = *owned_;
  indexed_ = o.keys.size();
  const size_t n = indexed_, total = rows(), band = static_cast<size_t>(rowsPerBand_);
  o.orders.resize(static_cast<size_t>(numBands_) * n);
  for (size_t b = 0; b < static_cast<size_t>(numBands_); ++b) {
    const auto order = std::span(o.orders).subspan(b * n, n);
    std::iota(order.begin(), order.end(), 0u);
    // Stable, so entries with equal band keys keep the order in which they were added.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
      return compareBand(o.signatures.data() + x * total + b * band,
                         o.signatures.data() + y * total + b * band, band) < 0;
    });
  }
}

TextList MinHashLSH::Keys() const {
  if (owned_) {
    return {TextPool(owned_->keyBytes), std::span(owned_->keys).first(indexed_)};
  }
  return keys_;
}

std::span<const uint64_t> MinHashLSH::Signatures() const {
  if (owned_) return std::span<const uint64_t>(owned_->signatures).first(indexed_ * rows());
  return signatures_;
}

std::span<const uint32_t> MinHashLSH::Orders() const {
  if (owned_) return owned_->orders;
  return orders_;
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
  const size_t total = rows();
  const uint64_t m = mask();
  std::vector<uint64_t> probe(total, 0);
  for (size_t i = 0; i < total && i < signature.size(); ++i) probe[i] = signature[i] & m;
  std::vector<int> agree(indexed_, 0);
  countAgreements(Signatures().data(), indexed_, probe.data(), total, agree.data());
  return agree;
}

std::vector<std::string> MinHashLSH::Query(std::span<const uint64_t> signature) const {
  const size_t n = indexed_, total = rows(), band = static_cast<size_t>(rowsPerBand_);
  const std::span<const uint64_t> all = Signatures();
  const std::span<const uint32_t> orders = Orders();
  const uint64_t m = mask();
  std::vector<uint64_t> probe(total, 0);
  for (size_t i = 0; i < total && i < signature.size(); ++i) probe[i] = signature[i] & m;
  std::unordered_set<uint32_t> found;
  for (size_t b = 0; b < static_cast<size_t>(numBands_); ++b) {
    const uint32_t* order = orders.data() + b * n;
    const uint64_t* key = probe.data() + b * band;
    // The sign of entry e's band key against the probe's; an entry out of range (a damaged
    // image) sorts first and is never found.
    const auto against = [&](uint32_t e) {
      return e < n ? compareBand(all.data() + e * total + b * band, key, band) : -1;
    };
    size_t lo = 0, hi = n;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (against(order[mid]) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    for (size_t i = lo; i < n && against(order[i]) == 0; ++i) found.insert(order[i]);
  }
  // The same key may have been added more than once; report it once.
  const TextList keys = Keys();
  std::unordered_set<std::string_view> distinct;
  std::vector<std::string> out;
  out.reserve(found.size());
  for (uint32_t id : found) {
    if (distinct.insert(keys[id]).second) out.emplace_back(keys[id]);
  }
  return out;
}

api::Expected<MinHashLSH> MinHashLSH::View(int rowsPerBand, int numBands, int bytesPerHash,
                                           TextList keys, std::span<const uint64_t> signatures,
                                           std::span<const uint32_t> orders) {
  if (rowsPerBand < 1 || numBands < 1 || bytesPerHash < 1 || bytesPerHash > 8) {
    return api::Fail("bad index shape");
  }
  MinHashLSH lsh;
  lsh.rowsPerBand_ = rowsPerBand;
  lsh.numBands_ = numBands;
  lsh.bytesPerHash_ = bytesPerHash;
  lsh.indexed_ = keys.size();
  if (signatures.size() / lsh.rows() != keys.size() || signatures.size() % lsh.rows() != 0 ||
      orders.size() / static_cast<size_t>(numBands) != keys.size() ||
      orders.size() % static_cast<size_t>(numBands) != 0) {
    return api::Fail("index parts of the wrong size");
  }
  lsh.keys_ = keys;
  lsh.signatures_ = signatures;
  lsh.orders_ = orders;
  return lsh;
}

bool operator==(const MinHashLSH& a, const MinHashLSH& b) {
  return a.rowsPerBand_ == b.rowsPerBand_ && a.numBands_ == b.numBands_ &&
         a.bytesPerHash_ == b.bytesPerHash_ && a.indexed_ == b.indexed_ && a.Keys() == b.Keys() &&
         std::ranges::equal(a.Signatures(), b.Signatures()) &&
         std::ranges::equal(a.Orders(), b.Orders());
}

}  // namespace licensedb::internal::db
