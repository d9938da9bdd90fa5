#include "licensedb/internal/wmh/growing_signature.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "licensedb/internal/fastlog/fastlog.h"
#include "licensedb/internal/wmh/wmh_internal.h"

namespace licensedb::internal::wmh {
namespace {

// Whether (score, index) comes before (bestScore, bestIndex): a lower score wins, and among equal
// scores the lower index, as it comes first in the hasher's input.
inline bool beats(float score, int32_t index, float bestScore, int32_t bestIndex) {
  return score < bestScore || (score == bestScore && index < bestIndex);
}

}  // namespace

HasherRows::HasherRows(const WeightedMinHasher& hasher)
    : hasher_(hasher),
      samples_(static_cast<size_t>(std::max(hasher.SampleSize(), 0))),
      rowOf_(static_cast<size_t>(hasher.Dim()), -1) {}

const float* HasherRows::Row(int32_t index) {
  int32_t& row = rowOf_[static_cast<size_t>(index)];
  if (row < 0) {
    row = static_cast<int32_t>(params_.size() / (3 * samples_));
    params_.resize(params_.size() + 3 * samples_);
    float* p = params_.data() + static_cast<size_t>(row) * 3 * samples_;
    if (const WeightedMinHasher::Row stored = hasher_.StoredRow(index); stored.r != nullptr) {
      std::copy_n(stored.r, samples_, p);
      std::copy_n(stored.lnC, samples_, p + samples_);
      for (size_t s = 0; s < samples_; ++s) {
        p[2 * samples_ + s] = static_cast<float>(stored.beta[s]) / 65535.0f;
      }
    } else {
      for (size_t s = 0; s < samples_; ++s) {
        const auto q = hasher_.ParametersAt(static_cast<int>(s), index);
        p[s] = q.r;
        p[samples_ + s] = q.lnC;
        p[2 * samples_ + s] = static_cast<float>(q.beta) / 65535.0f;
      }
    }
  }
  return params_.data() + static_cast<size_t>(row) * 3 * samples_;
}

GrowingSignature::GrowingSignature(const WeightedMinHasher& hasher, HasherRows& rows, Weight weight)
    : hasher_(hasher),
      rows_(rows),
      weight_(std::move(weight)),
      samples_(static_cast<size_t>(std::max(hasher.SampleSize(), 0))),
      slotOf_(static_cast<size_t>(hasher.Dim()), -1) {
  Clear();
}

void GrowingSignature::Clear() {
  for (int32_t index : slotIndex_) slotOf_[static_cast<size_t>(index)] = -1;
  slotIndex_.clear();
  slotCount_.clear();
  slotMark_.clear();
  slotScore_.clear();
  slotT_.clear();
  bestScore_.assign(samples_, std::numeric_limits<float>::max());
  bestT_.assign(samples_, 0.0f);
  bestIndex_.assign(samples_, 0);
  bestSlot_.assign(samples_, -1);
}

// The hasher's per-sample score and level of one word occurring `count` times.
void GrowingSignature::ScoreWord(int32_t index, int32_t count, float* scores, float* ts) {
  // A word of the last signature's extra words at the same count scores as it did there; this
  // is the common case of a growing run, where the last line of one part joins the next.
  for (size_t k = 0; k < lastExtra_.size(); ++k) {
    if (lastExtra_[k].first == index && lastExtra_[k].second == count) {
      std::copy_n(extraScore_.data() + k * samples_, samples_, scores);
      std::copy_n(extraT_.data() + k * samples_, samples_, ts);
      return;
    }
  }
  const float* r = rows_.Row(index);
  detail::ScoreSamples(fastlog::Log(weight_(index, count)), r, r + samples_, r + 2 * samples_,
                       samples_, scores, ts);
}

// Recomputes the best of sample `s` over the counted words whose mark is not `skipMark`.
void GrowingSignature::Rescan(size_t s, int32_t skipMark) {
  float best = std::numeric_limits<float>::max();
  float bestT = 0;
  int32_t bestIndex = 0, bestSlot = -1;
  for (size_t k = 0; k < slotIndex_.size(); ++k) {
    if (slotMark_[k] == skipMark) continue;
    const float score = slotScore_[k * samples_ + s];
    if (beats(score, slotIndex_[k], best, bestIndex)) {
      best = score;
      bestT = slotT_[k * samples_ + s];
      bestIndex = slotIndex_[k];
      bestSlot = static_cast<int32_t>(k);
    }
  }
  bestScore_[s] = best;
  bestT_[s] = bestT;
  bestIndex_[s] = bestIndex;
  bestSlot_[s] = bestSlot;
}

void GrowingSignature::Add(int32_t index, int32_t delta) {
  int32_t& slotRef = slotOf_[static_cast<size_t>(index)];
  if (slotRef < 0) {
    slotRef = static_cast<int32_t>(slotIndex_.size());
    slotIndex_.push_back(index);
    slotCount_.push_back(delta);
    slotMark_.push_back(0);
    slotScore_.resize(slotScore_.size() + samples_);
    slotT_.resize(slotT_.size() + samples_);
    const size_t at = static_cast<size_t>(slotRef) * samples_;
    ScoreWord(index, delta, slotScore_.data() + at, slotT_.data() + at);
    for (size_t s = 0; s < samples_; ++s) {
      if (beats(slotScore_[at + s], index, bestScore_[s], bestIndex_[s])) {
        bestScore_[s] = slotScore_[at + s];
        bestT_[s] = slotT_[at + s];
        bestIndex_[s] = index;
        bestSlot_[s] = slotRef;
      }
    }
    return;
  }
  const int32_t slot = slotRef;
  slotCount_[static_cast<size_t>(slot)] += delta;
  tmpScore_.resize(samples_);
  tmpT_.resize(samples_);
  ScoreWord(index, slotCount_[static_cast<size_t>(slot)], tmpScore_.data(), tmpT_.data());
  const size_t at = static_cast<size_t>(slot) * samples_;
  for (size_t s = 0; s < samples_; ++s) {
    const float before = slotScore_[at + s];
    const float now = tmpScore_[s];
    slotScore_[at + s] = now;
    slotT_[at + s] = tmpT_[s];
    if (bestSlot_[s] == slot) {
      if (now <= before) {
        bestScore_[s] = now;
        bestT_[s] = tmpT_[s];
      } else {
        Rescan(s, -1);  // the best word got worse: any word may be best now
      }
    } else if (beats(now, index, bestScore_[s], bestIndex_[s])) {
      bestScore_[s] = now;
      bestT_[s] = tmpT_[s];
      bestIndex_[s] = index;
      bestSlot_[s] = slot;
    }
  }
}

std::vector<uint64_t> GrowingSignature::Signature(
    std::span<const std::pair<int32_t, int32_t>> extra) {
  ++mark_;
  const size_t n = extra.size();
  lastExtra_.clear();  // the buffers below are about to change
  extraScore_.resize(n * samples_);
  extraT_.resize(n * samples_);
  std::vector<int32_t> extraOfSlot;  // (slot, k) for the extra words already counted
  std::vector<std::pair<int32_t, int32_t>> counted;  // (index, count) of each extra word
  for (size_t k = 0; k < n; ++k) {
    const auto [index, delta] = extra[k];
    const int32_t slot = slotOf_[static_cast<size_t>(index)];
    int32_t count = delta;
    if (slot >= 0) {
      count += slotCount_[static_cast<size_t>(slot)];
      slotMark_[static_cast<size_t>(slot)] = mark_;
      extraOfSlot.push_back(slot);
      extraOfSlot.push_back(static_cast<int32_t>(k));
    }
    ScoreWord(index, count, extraScore_.data() + k * samples_, extraT_.data() + k * samples_);
    counted.emplace_back(index, count);
  }
  std::vector<uint64_t> signature(samples_);
  for (size_t s = 0; s < samples_; ++s) {
    float best = bestScore_[s];
    float bestT = bestT_[s];
    int32_t bestIndex = bestIndex_[s];
    const int32_t bestSlot = bestSlot_[s];
    if (bestSlot >= 0 && slotMark_[static_cast<size_t>(bestSlot)] == mark_) {
      // The best counted word occurs again in `extra`, with another score.
      size_t k = 0;
      for (size_t e = 0; e < extraOfSlot.size(); e += 2) {
        if (extraOfSlot[e] == bestSlot) k = static_cast<size_t>(extraOfSlot[e + 1]);
      }
      const float now = extraScore_[k * samples_ + s];
      if (now <= best) {
        best = now;
        bestT = extraT_[k * samples_ + s];
      } else {
        // Best of the counted words that `extra` leaves alone; the others come below.
        const float keepScore = bestScore_[s], keepT = bestT_[s];
        const int32_t keepIndex = bestIndex_[s], keepSlot = bestSlot_[s];
        Rescan(s, mark_);
        best = bestScore_[s];
        bestT = bestT_[s];
        bestIndex = bestIndex_[s];
        bestScore_[s] = keepScore;
        bestT_[s] = keepT;
        bestIndex_[s] = keepIndex;
        bestSlot_[s] = keepSlot;
      }
    }
    for (size_t k = 0; k < n; ++k) {
      const float score = extraScore_[k * samples_ + s];
      if (beats(score, extra[k].first, best, bestIndex)) {
        best = score;
        bestT = extraT_[k * samples_ + s];
        bestIndex = extra[k].first;
      }
    }
    signature[s] = detail::PackHash(bestT, bestIndex, hasher_.Bitness);
  }
  lastExtra_ = std::move(counted);
  return signature;
}

}  // namespace licensedb::internal::wmh
