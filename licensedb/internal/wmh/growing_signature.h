// Weighted MinHash signatures of a word-count vector that grows, made without hashing the whole
// vector again: a word is scored anew only when its count has changed since the last signature,
// once however often it changed, and the best score of each sample is kept. Both classes are used
// by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "licensedb/internal/wmh/wmh.h"

namespace licensedb::internal::wmh {

// The hasher's parameters (r, lnC and beta of every sample) of the indices met so far: a stored
// row is read where it lies, any other is computed from the hasher once.
class HasherRows {
 public:
  explicit HasherRows(const WeightedMinHasher& hasher);

  // The samples' parameters of `index`, which must be below the hasher's dimension. Valid until
  // the next call.
  WeightedMinHasher::Row Row(int32_t index);

 private:
  const WeightedMinHasher& hasher_;
  size_t samples_;
  std::vector<int32_t> rowOf_;  // by index: row in the computed tables, or -1
  std::vector<float> rs_, lnCs_;
  std::vector<uint16_t> betas_;
};

// The signature of a count vector whose counts only grow. Gives exactly what the hasher gives
// the vector of weights weight(index, count), with its pairs in ascending index order.
class GrowingSignature {
 public:
  // The weight of an index that occurs `count` times; never negative.
  using Weight = std::function<float(int32_t index, int32_t count)>;

  // `rows` holds the parameters of `hasher`.
  GrowingSignature(const WeightedMinHasher& hasher, HasherRows& rows, Weight weight);

  // Empties the vector; the hasher parameters fetched so far are kept.
  void Clear();

  // Raises the count of `index` by `delta` (at least 1). The word is scored when the next
  // signature is made.
  void Add(int32_t index, int32_t delta);

  // The signature of the vector with the (index, delta) pairs of `extra` added for this call
  // only. The indices of `extra` are distinct.
  std::vector<uint64_t> Signature(std::span<const std::pair<int32_t, int32_t>> extra);

 private:
  // The least (score, index) of one sample so far, and the slot of its word.
  struct Best {
    float score;
    float t;
    int32_t index;
    int32_t slot;
  };

  void ScoreWord(int32_t index, int32_t count, float* scores, float* ts);
  void Flush();
  // The best over the counted words whose mark is not `skipMark`, into best[s] for each sample s
  // of `which`, scoring every such word again. Only needed where a word got worse, which weights
  // that grow with the count never do.
  void Rescan(std::span<const size_t> which, int32_t skipMark, Best* best);

  const WeightedMinHasher& hasher_;
  HasherRows& rows_;
  Weight weight_;
  size_t samples_;
  std::vector<int32_t> slotOf_;  // by index: slot of a counted word, or -1
  std::vector<int32_t> slotIndex_, slotCount_, slotMark_;
  std::vector<uint8_t> slotPending_;  // by slot: counted since the last flush
  std::vector<int32_t> pending_;      // those slots, in the order first changed
  std::vector<Best> best_;            // by sample
  // best_'s scores and slots apart, so that Flush can pass over samples four at a time.
  std::vector<float> bestScores_;
  std::vector<int32_t> bestSlots_;
  std::vector<float> extraScore_, extraT_;  // scores of the last signature's extra words
  std::vector<std::pair<int32_t, int32_t>> lastExtra_;  // and their (index, count)
  std::vector<float> tmpScore_, tmpT_;
  int32_t mark_ = 0;
};

}  // namespace licensedb::internal::wmh
