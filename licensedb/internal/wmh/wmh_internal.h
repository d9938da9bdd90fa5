// Internals of the weighted MinHash hasher: the counter-based random stream, the parameter draws,
// the per-sample scoring kernel that the hasher and the growing signature share, and the packing
// of a hash value. Pure functions, safe from any thread.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "licensedb/internal/fastlog/fastlog.h"
#include "licensedb/internal/wmh/wmh.h"

namespace licensedb::internal::wmh::detail {

// SplitMix64's finaliser: a bijective 64-bit mixer with full avalanche.
inline uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The key of the stream for `seed`; mixing keeps nearby seeds from giving shifted streams.
inline uint64_t StreamKey(uint64_t seed) { return Mix(seed ^ 0x6A09E667F3BCC909ull); }

// The n-th 64 random bits of the stream: SplitMix64 addressed by its counter, so any draw can be
// made without making the ones before it.
inline uint64_t StreamBits(uint64_t key, uint64_t n) {
  return Mix(key + (n + 1) * 0x9E3779B97F4A7C15ull);
}

// The n-th uniform of the stream on [0, 1), in steps of 2^-53.
inline double UniformClosedOpen(uint64_t key, uint64_t n) {
  return static_cast<double>(StreamBits(key, n) >> 11) * 0x1p-53;
}

// The n-th uniform of the stream on (0, 1], in steps of 2^-53.
inline double UniformOpenClosed(uint64_t key, uint64_t n) {
  return static_cast<double>((StreamBits(key, n) >> 11) + 1) * 0x1p-53;
}

// Gamma draw number k with shape 2 and rate 1: the sum of two Exp(1) draws, -ln(U1) - ln(U2),
// taken as one logarithm of the product (at least 2^-106, so it never underflows). Uses uniforms
// 2k and 2k + 1.
inline double Gamma2(uint64_t key, uint64_t k) {
  return -std::log(UniformOpenClosed(key, 2 * k) * UniformOpenClosed(key, 2 * k + 1));
}

// The parameters of (s, j) for a hasher of `dim` x `sampleSize`. Draw order: the r values take
// Gamma draws 0 .. N-1 (N = sampleSize * dim, draw s * dim + j), the c values Gamma draws N ..
// 2N-1, and the betas the uniforms that follow the 4N uniforms of those Gamma draws.
inline WeightedMinHasher::Parameters DrawParameters(uint64_t key, uint64_t dim, uint64_t sampleSize,
                                                    uint64_t s, uint64_t j) {
  const uint64_t n = sampleSize * dim;
  const uint64_t k = s * dim + j;
  WeightedMinHasher::Parameters p;
  p.r = static_cast<float>(Gamma2(key, k));
  p.lnC = fastlog::Log(static_cast<float>(Gamma2(key, n + k)));
  p.beta = static_cast<uint16_t>(UniformClosedOpen(key, 4 * n + k) * 65535);
  return p;
}

// floor(x) for a float, the same as flooring x widened to a double and narrowing the result.
// Written with a truncating conversion instead of a library call so that the loops over samples
// vectorise; floats of magnitude 2^23 and more (and NaN, infinities) are whole already.
inline float FloorFloat(float x) {
  if (!(std::fabs(x) < 0x1p23f)) return x;
  const float whole = static_cast<float>(static_cast<int32_t>(x));
  return whole > x ? whole - 1.0f : whole;
}

// The scoring kernel: one vector element of log weight lv against the parameters of `samples`
// samples (r, lnC and beta in three rows). For each sample s, ts[s] = t = floor(lv / r + beta)
// and scores[s] = (lnC - (t - beta) * r) - r, each a single-precision IEEE operation in this
// order, so the vector and scalar paths give the same bits. Betas are either the stored 16-bit
// quantities (beta q means q / 65535) or those values already as floats.
template <class Beta>
inline void ScoreSamples(float lv, const float* rs, const float* lnCs, const Beta* betas,
                         size_t samples, float* scores, float* ts) {
  static_assert(std::is_same_v<Beta, uint16_t> || std::is_same_v<Beta, float>);
  size_t s = 0;
#if defined(__SSE2__)
  // Four samples at a time.
  const __m128 lv4 = _mm_set1_ps(lv);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 big = _mm_set1_ps(0x1p23f);
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  for (; s + 4 <= samples; s += 4) {
    const __m128 r = _mm_loadu_ps(rs + s);
    __m128 beta;
    if constexpr (std::is_same_v<Beta, uint16_t>) {
      const __m128i q = _mm_unpacklo_epi16(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(betas + s)), _mm_setzero_si128());
      beta = _mm_div_ps(_mm_cvtepi32_ps(q), _mm_set1_ps(65535.0f));
    } else {
      beta = _mm_loadu_ps(betas + s);
    }
    const __m128 x = _mm_add_ps(_mm_div_ps(lv4, r), beta);
    // floor(x): truncate, step down where that rounded up; keep x itself from 2^23 on (and NaN).
    const __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    const __m128 floored = _mm_sub_ps(whole, _mm_and_ps(_mm_cmpgt_ps(whole, x), one));
    const __m128 small = _mm_cmplt_ps(_mm_and_ps(x, absMask), big);
    const __m128 t = _mm_or_ps(_mm_and_ps(small, floored), _mm_andnot_ps(small, x));
    const __m128 score =
        _mm_sub_ps(_mm_sub_ps(_mm_loadu_ps(lnCs + s), _mm_mul_ps(_mm_sub_ps(t, beta), r)), r);
    _mm_storeu_ps(scores + s, score);
    _mm_storeu_ps(ts + s, t);
  }
#endif
  for (; s < samples; ++s) {
    const float r = rs[s];
    float beta;
    if constexpr (std::is_same_v<Beta, uint16_t>) {
      beta = static_cast<float>(betas[s]) / 65535.0f;
    } else {
      beta = betas[s];
    }
    const float t = FloorFloat(lv / r + beta);
    scores[s] = (lnCs[s] - (t - beta) * r) - r;
    ts[s] = t;
  }
}

// ScoreSamples on stored 16-bit betas, built for the processor it runs on: eight samples at a
// time where it has AVX2, four otherwise. The same bits as ScoreSamples either way.
void ScoreRow(float lv, const float* rs, const float* lnCs, const uint16_t* betas, size_t samples,
              float* scores, float* ts);

// The parameters of index `j` for samples [0, sampleSize), as DrawParameters gives them, into
// three rows.
inline void DrawRow(uint64_t key, uint64_t dim, uint64_t sampleSize, uint64_t j, float* rs,
                    float* lnCs, uint16_t* betas) {
  const uint64_t n = sampleSize * dim;
  for (uint64_t s = 0; s < sampleSize; ++s) {
    const uint64_t k = s * dim + j;
    rs[s] = static_cast<float>(Gamma2(key, k));
    lnCs[s] = fastlog::Log(static_cast<float>(Gamma2(key, n + k)));
    betas[s] = static_cast<uint16_t>(UniformClosedOpen(key, 4 * n + k) * 65535);
  }
}

// Packs a best t (a whole number) and a best index into one hash value of `bitness` bits.
// An unsupported bitness ends the process with status 1. A t beyond the 64-bit range saturates and
// NaN packs as 0, so the conversion is always defined.
uint64_t PackHash(float t, int32_t index, int bitness);

}  // namespace licensedb::internal::wmh::detail
