#include "licensedb/internal/wmh/wmh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "licensedb/api/log.h"
#include "licensedb/internal/fastlog/fastlog.h"
#include "licensedb/internal/wmh/wmh_internal.h"

namespace licensedb::internal::wmh {

namespace detail {

uint64_t PackHash(float t, int32_t index, int bitness) {
  int64_t T = 0;
  if (t >= 0x1p63f) {
    T = std::numeric_limits<int64_t>::max();
  } else if (t >= -0x1p63f) {
    T = static_cast<int64_t>(t);
  } else if (t < 0) {
    T = std::numeric_limits<int64_t>::min();
  }  // NaN stays 0
  const uint64_t ut = static_cast<uint64_t>(T);
  const uint64_t j = static_cast<uint64_t>(static_cast<uint32_t>(index));
  switch (bitness) {
    case 64:
      return (ut << 32) | j;
    case 32:
      return static_cast<uint32_t>((ut << 16) | j);
    case 16:
      return static_cast<uint16_t>((ut << 8) | j);
    default:
      api::Fatal("unsupported bitness value: " + std::to_string(bitness));
  }
}

}  // namespace detail

namespace {

// Breaks the hasher's input contract: logs and aborts, as an internal error of the caller.
[[noreturn]] void contractViolation(const char* format, auto... args) {
  char message[160];
  std::snprintf(message, sizeof message, format, args...);
  api::LogLine(message);
  std::abort();
}

// floor(x) for a float, the same as flooring x widened to a double and narrowing the result.
// Written with a truncating conversion instead of a library call so that the loop below
// vectorises; floats of magnitude 2^23 and more (and NaN, infinities) are whole already.
inline float floorFloat(float x) {
  if (!(std::fabs(x) < 0x1p23f)) return x;
  const float whole = static_cast<float>(static_cast<int32_t>(x));
  return whole > x ? whole - 1.0f : whole;
}

// One vector element (log weight lv at index j) against all samples, updating the best scores.
// The per-sample arithmetic follows the scheme exactly: t = floor(lv / r + beta), then
// lnA = (lnC - (t - beta) * r) - r, and a strictly smaller score wins, so on ties the earlier
// element keeps its place.
inline void scoreElement(float lv, int32_t j, const float* rs, const float* lnCs,
                         const uint16_t* betas, int samples, float* bestScore, int32_t* bestIndex,
                         float* bestT) {
  for (int s = 0; s < samples; ++s) {
    const float r = rs[s];
    const float beta = static_cast<float>(betas[s]) / 65535.0f;
    const float t = floorFloat(lv / r + beta);
    const float lnA = (lnCs[s] - (t - beta) * r) - r;
    const bool wins = lnA < bestScore[s];
    bestScore[s] = wins ? lnA : bestScore[s];
    bestIndex[s] = wins ? j : bestIndex[s];
    bestT[s] = wins ? t : bestT[s];
  }
}

}  // namespace

WeightedMinHasher NewWeightedMinHasher(int dim, int sampleSize, uint64_t seed) {
  WeightedMinHasher h;
  h.dim_ = std::max(dim, 0);
  h.sampleSize_ = std::max(sampleSize, 0);
  h.key_ = detail::StreamKey(seed);
  const size_t d = static_cast<size_t>(h.dim_);
  const size_t ns = static_cast<size_t>(h.sampleSize_);
  const size_t n = d * ns;
  h.rs_.resize(n);
  h.lnCs_.resize(n);
  h.betas_.resize(n);
  // Draw k of each array is s * dim + j; the tables are index-major.
  for (size_t s = 0; s < ns; ++s) {
    for (size_t j = 0; j < d; ++j) {
      h.rs_[j * ns + s] = static_cast<float>(detail::Gamma2(h.key_, s * d + j));
    }
  }
  for (size_t s = 0; s < ns; ++s) {
    for (size_t j = 0; j < d; ++j) {
      h.lnCs_[j * ns + s] = fastlog::Log(static_cast<float>(detail::Gamma2(h.key_, n + s * d + j)));
    }
  }
  for (size_t s = 0; s < ns; ++s) {
    for (size_t j = 0; j < d; ++j) {
      h.betas_[j * ns + s] =
          static_cast<uint16_t>(detail::UniformClosedOpen(h.key_, 4 * n + s * d + j) * 65535);
    }
  }
  return h;
}

WeightedMinHasher NewLazyWeightedMinHasher(int dim, int sampleSize, uint64_t seed) {
  WeightedMinHasher h;
  h.dim_ = std::max(dim, 0);
  h.sampleSize_ = std::max(sampleSize, 0);
  h.lazy_ = true;
  h.key_ = detail::StreamKey(seed);
  return h;
}

WeightedMinHasher::Parameters WeightedMinHasher::ParametersAt(int sample, int index) const {
  if (lazy_) {
    return detail::DrawParameters(key_, static_cast<uint64_t>(dim_),
                                  static_cast<uint64_t>(sampleSize_), static_cast<uint64_t>(sample),
                                  static_cast<uint64_t>(index));
  }
  const size_t at =
      static_cast<size_t>(index) * static_cast<size_t>(sampleSize_) + static_cast<size_t>(sample);
  return Parameters{rs_[at], lnCs_[at], betas_[at]};
}

std::vector<uint64_t> WeightedMinHasher::Hash(std::span<const float> values,
                                              std::span<const int32_t> indices) const {
  if (values.size() != indices.size()) {
    contractViolation("len(values)=%zu is not equal to len(indices)=%zu", values.size(),
                      indices.size());
  }
  for (size_t p = 0; p < values.size(); ++p) {
    if (values[p] < 0) {
      contractViolation("negative value in the vector: %f @ %zu", static_cast<double>(values[p]),
                        p);
    }
  }
  for (size_t p = 0; p < indices.size(); ++p) {
    // A negative index would read outside the tables just as a too large one would.
    if (indices[p] < 0 || indices[p] >= dim_) {
      contractViolation("index is out of range: %d @ %zu", static_cast<int>(indices[p]), p);
    }
  }

  const int samples = sampleSize_;
  const size_t ns = static_cast<size_t>(samples);
  std::vector<float> bestScore(ns, std::numeric_limits<float>::max());
  std::vector<int32_t> bestIndex(ns, 0);
  std::vector<float> bestT(ns, 0.0f);
  std::vector<float> rowR, rowLnC;
  std::vector<uint16_t> rowBeta;
  if (lazy_) {
    rowR.resize(ns);
    rowLnC.resize(ns);
    rowBeta.resize(ns);
  }
  for (size_t p = 0; p < values.size(); ++p) {
    const float v = values[p];
    // The fast logarithm maps NaN to a finite number; a NaN weight must never win a sample.
    if (std::isnan(v)) continue;
    const int32_t j = indices[p];
    const float lv = fastlog::Log(v);
    if (lazy_) {
      for (size_t s = 0; s < ns; ++s) {
        const Parameters q = detail::DrawParameters(key_, static_cast<uint64_t>(dim_), ns, s,
                                                    static_cast<uint64_t>(j));
        rowR[s] = q.r;
        rowLnC[s] = q.lnC;
        rowBeta[s] = q.beta;
      }
      scoreElement(lv, j, rowR.data(), rowLnC.data(), rowBeta.data(), samples, bestScore.data(),
                   bestIndex.data(), bestT.data());
    } else {
      const size_t row = static_cast<size_t>(j) * ns;
      scoreElement(lv, j, rs_.data() + row, lnCs_.data() + row, betas_.data() + row, samples,
                   bestScore.data(), bestIndex.data(), bestT.data());
    }
  }

  std::vector<uint64_t> signature(ns);
  for (size_t s = 0; s < ns; ++s) {
    signature[s] = detail::PackHash(bestT[s], bestIndex[s], Bitness);
  }
  return signature;
}

}  // namespace licensedb::internal::wmh
