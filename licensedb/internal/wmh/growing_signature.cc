#include "licensedb/internal/wmh/growing_signature.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Whether any sample in [from, from + 4) may change with a word of `slot` scoring `scores`: the
// sample's best is that word, or the word scores no worse than the best. A superset of the
// samples that change, so that the others can be passed over four at a time.
inline bool mayChange(const float* scores, const float* bestScores, const int32_t* bestSlots,
                      int32_t slot, size_t from) {
#if defined(__SSE2__)
  const __m128 better = _mm_cmple_ps(_mm_loadu_ps(scores + from), _mm_loadu_ps(bestScores + from));
  const __m128i own = _mm_cmpeq_epi32(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bestSlots + from)), _mm_set1_epi32(slot));
  return _mm_movemask_ps(_mm_or_ps(better, _mm_castsi128_ps(own))) != 0;
#else
  for (size_t s = from; s < from + 4; ++s) {
    if (scores[s] <= bestScores[s] || bestSlots[s] == slot) return true;
  }
  return false;
#endif
}

}  // namespace

HasherRows::HasherRows(const WeightedMinHasher& hasher)
    : hasher_(hasher),
      samples_(static_cast<size_t>(std::max(hasher.SampleSize(), 0))),
      rowOf_(static_cast<size_t>(hasher.Dim()), -1) {}

WeightedMinHasher::Row HasherRows::Row(int32_t index) {
  if (const WeightedMinHasher::Row stored = hasher_.StoredRow(index); stored.r != nullptr) {
    return stored;
  }
  int32_t& row = rowOf_[static_cast<size_t>(index)];
  if (row < 0) {
    row = static_cast<int32_t>(rs_.size() / std::max<size_t>(samples_, 1));
    const size_t at = rs_.size();
    rs_.resize(at + samples_);
    lnCs_.resize(at + samples_);
    betas_.resize(at + samples_);
    hasher_.DrawRow(index, rs_.data() + at, lnCs_.data() + at, betas_.data() + at);
  }
  const size_t at = static_cast<size_t>(row) * samples_;
  return {rs_.data() + at, lnCs_.data() + at, betas_.data() + at};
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
  slotPending_.clear();
  pending_.clear();
  best_.assign(samples_, Best{std::numeric_limits<float>::max(), 0.0f, 0, -1});
  bestScores_.assign(samples_, std::numeric_limits<float>::max());
  bestSlots_.assign(samples_, -1);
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
  const WeightedMinHasher::Row r = rows_.Row(index);
  detail::ScoreRow(fastlog::Log(weight_(index, count)), r.r, r.lnC, r.beta, samples_, scores, ts);
}

void GrowingSignature::Rescan(std::span<const size_t> which, int32_t skipMark, Best* best) {
  for (const size_t s : which) best[s] = Best{std::numeric_limits<float>::max(), 0.0f, 0, -1};
  tmpScore_.resize(samples_);
  tmpT_.resize(samples_);
  for (size_t k = 0; k < slotIndex_.size(); ++k) {
    if (slotMark_[k] == skipMark) continue;
    const int32_t index = slotIndex_[k];
    ScoreWord(index, slotCount_[k], tmpScore_.data(), tmpT_.data());
    for (const size_t s : which) {
      if (beats(tmpScore_[s], index, best[s].score, best[s].index)) {
        best[s] = Best{tmpScore_[s], tmpT_[s], index, static_cast<int32_t>(k)};
      }
    }
  }
}

void GrowingSignature::Add(int32_t index, int32_t delta) {
  int32_t& slotRef = slotOf_[static_cast<size_t>(index)];
  if (slotRef < 0) {
    slotRef = static_cast<int32_t>(slotIndex_.size());
    slotIndex_.push_back(index);
    slotCount_.push_back(delta);
    slotMark_.push_back(0);
    slotPending_.push_back(1);
    pending_.push_back(slotRef);
    return;
  }
  const auto slot = static_cast<size_t>(slotRef);
  slotCount_[slot] += delta;
  if (slotPending_[slot] == 0) {
    slotPending_[slot] = 1;
    pending_.push_back(slotRef);
  }
}

// Scores each word whose count changed since the last flush once, at its count now, and brings
// the best of every sample up to date. The best is the least (score, index) over all words, and
// every other word scored no better than it: so a changed word that is not the best can only
// take its place, and the best word scoring better stays best. A sample whose best word scores
// worse is scanned again once every count is in.
void GrowingSignature::Flush() {
  if (pending_.empty()) return;
  std::vector<size_t> rescan;
  tmpScore_.resize(samples_);
  tmpT_.resize(samples_);
  for (const int32_t slot : pending_) {
    const auto k = static_cast<size_t>(slot);
    const int32_t index = slotIndex_[k];
    ScoreWord(index, slotCount_[k], tmpScore_.data(), tmpT_.data());
    for (size_t from = 0; from < samples_; from += 4) {
      const size_t to = std::min(from + 4, samples_);
      if (to == from + 4 &&
          !mayChange(tmpScore_.data(), bestScores_.data(), bestSlots_.data(), slot, from)) {
        continue;
      }
      for (size_t s = from; s < to; ++s) {
        Best& b = best_[s];
        if (b.slot == slot) {
          if (tmpScore_[s] <= b.score) {
            b.score = tmpScore_[s];
            b.t = tmpT_[s];
          } else {
            b.slot = -2;  // to scan again; no word can take its place before that
            rescan.push_back(s);
          }
        } else if (b.slot != -2 && beats(tmpScore_[s], index, b.score, b.index)) {
          b = Best{tmpScore_[s], tmpT_[s], index, slot};
        }
        bestScores_[s] = b.score;
        bestSlots_[s] = b.slot;
      }
    }
    slotPending_[k] = 0;
  }
  pending_.clear();
  if (!rescan.empty()) {
    Rescan(rescan, -1, best_.data());
    for (const size_t s : rescan) {
      bestScores_[s] = best_[s].score;
      bestSlots_[s] = best_[s].slot;
    }
  }
}

std::vector<uint64_t> GrowingSignature::Signature(
    std::span<const std::pair<int32_t, int32_t>> extra) {
  Flush();  // while the last signature's extra scores are still there to reuse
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
  // The best of the counted words with `extra` added; the extra words themselves come below.
  std::vector<Best> best = best_;
  std::vector<size_t> rescan;
  for (size_t s = 0; s < samples_; ++s) {
    const int32_t bestSlot = best[s].slot;
    if (bestSlot < 0 || slotMark_[static_cast<size_t>(bestSlot)] != mark_) continue;
    // The best counted word occurs again in `extra`, with another score.
    size_t k = 0;
    for (size_t e = 0; e < extraOfSlot.size(); e += 2) {
      if (extraOfSlot[e] == bestSlot) k = static_cast<size_t>(extraOfSlot[e + 1]);
    }
    const float now = extraScore_[k * samples_ + s];
    if (now <= best[s].score) {
      best[s].score = now;
      best[s].t = extraT_[k * samples_ + s];
    } else {
      rescan.push_back(s);  // the best of the counted words that `extra` leaves alone
    }
  }
  if (!rescan.empty()) Rescan(rescan, mark_, best.data());
  std::vector<uint64_t> signature(samples_);
  for (size_t s = 0; s < samples_; ++s) {
    Best b = best[s];
    for (size_t k = 0; k < n; ++k) {
      const float score = extraScore_[k * samples_ + s];
      if (beats(score, extra[k].first, b.score, b.index)) {
        b = Best{score, extraT_[k * samples_ + s], extra[k].first, -1};
      }
    }
    signature[s] = detail::PackHash(b.t, b.index, hasher_.Bitness);
  }
  lastExtra_ = std::move(counted);
  return signature;
}

}  // namespace licensedb::internal::wmh
