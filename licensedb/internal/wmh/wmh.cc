/*
 * Builds hashers for weighted MinHash and computes their signatures. Each random parameter is a
 * pure function of the seed's key and a draw number, so a table hasher, a lazy one and a lazy one
 * with stored rows agree bit for bit. Hash checks its input, then for each element obtains a
 * parameter row, scores it against all samples at once and keeps the lowest score per sample; the
 * winners' levels and indices are packed last. A finished hasher is only read by Hash, which keeps
 * its working state in local buffers.
 */
#include "licensedb/internal/wmh/wmh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "licensedb/api/log.h"
#include "licensedb/internal/fastlog/fastlog.h"
#include "licensedb/internal/wmh/wmh_internal.h"

namespace licensedb::internal::wmh {

namespace detail {

// The level t fills the high bits and the index the low bits. At 32 bits, t = -3 and index 5 give
// 0xFFFD0005: the two's complement of -3 shifted by 16, cut to 32 bits, with 5 in the low half.
uint64_t PackHash(float t, int32_t index, int bitness) {
  int64_t T = 0;
  // Casting a float outside the int64 range is undefined, so the range is tested first. The bound
  // is 2^63 itself because the largest int64 has no exact float.
  if (t >= 0x1p63f) {
    T = std::numeric_limits<int64_t>::max();
  } else if (t >= -0x1p63f) {
    T = static_cast<int64_t>(t);
  } else if (t < 0) {
    T = std::numeric_limits<int64_t>::min();
  }  // NaN stays 0
  const uint64_t ut = static_cast<uint64_t>(T);
  // Going through uint32_t keeps a negative index from sign-extending into the bits that hold t.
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

#if defined(__x86_64__)
namespace {

// ScoreSamples eight samples at a time, with the same single-precision operations in the same
// order (so the same bits), then the scalar tail.
__attribute__((target("avx2"))) void scoreRowAvx2(float lv, const float* rs, const float* lnCs,
                                                  const uint16_t* betas, size_t samples,
                                                  float* scores, float* ts) {
  size_t s = 0;
  const __m256 lv8 = _mm256_set1_ps(lv);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 big = _mm256_set1_ps(0x1p23f);
  // A real division, not a multiplication by the reciprocal, which could round differently from
  // the scalar path.
  const __m256 quantum = _mm256_set1_ps(65535.0f);
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  for (; s + 8 <= samples; s += 8) {
    const __m256 r = _mm256_loadu_ps(rs + s);
    const __m256i q =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(betas + s)));
    const __m256 beta = _mm256_div_ps(_mm256_cvtepi32_ps(q), quantum);
    const __m256 x = _mm256_add_ps(_mm256_div_ps(lv8, r), beta);
    // Truncation rounds towards zero, so a negative fraction lands one too high and is stepped
    // down: -2.5 becomes -2, which is greater than -2.5, so the result is -3.
    const __m256 whole = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(x));
    const __m256 floored =
        _mm256_sub_ps(whole, _mm256_and_ps(_mm256_cmp_ps(whole, x, _CMP_GT_OQ), one));
    // The int32 conversion is meaningless for large values, so x itself is kept from 2^23 on,
    // where floats are whole already. NaN fails the ordered comparison and is kept too.
    const __m256 small = _mm256_cmp_ps(_mm256_and_ps(x, absMask), big, _CMP_LT_OQ);
    const __m256 t = _mm256_blendv_ps(x, floored, small);
    // The multiplication and subtraction must stay separate, since a fused multiply-add rounds
    // once and would change the bits.
    const __m256 score = _mm256_sub_ps(
        _mm256_sub_ps(_mm256_loadu_ps(lnCs + s), _mm256_mul_ps(_mm256_sub_ps(t, beta), r)), r);
    _mm256_storeu_ps(scores + s, score);
    _mm256_storeu_ps(ts + s, t);
  }
  // At most seven samples are left. For 154 samples the loop does 19 blocks, 152 samples, and
  // leaves two.
  ScoreSamples(lv, rs + s, lnCs + s, betas + s, samples - s, scores + s, ts + s);
}

// Gives the ScoreSamples template a plain signature, so that chooseScoreRow can return either
// kernel as the same pointer type.
void scoreRowBaseline(float lv, const float* rs, const float* lnCs, const uint16_t* betas,
                      size_t samples, float* scores, float* ts) {
  ScoreSamples(lv, rs, lnCs, betas, samples, scores, ts);
}

using ScoreRowFunction = void (*)(float, const float*, const float*, const uint16_t*, size_t,
                                  float*, float*);

ScoreRowFunction chooseScoreRow() {
  // The feature data must be set up before it is queried, which matters if the first call comes
  // from a static initialiser.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? scoreRowAvx2 : scoreRowBaseline;
}

}  // namespace

void ScoreRow(float lv, const float* rs, const float* lnCs, const uint16_t* betas, size_t samples,
              float* scores, float* ts) {
  // Chosen once, on the first call; initialisation of a local static is thread-safe, so concurrent
  // Hash calls may race to it.
  static const ScoreRowFunction score = chooseScoreRow();
  score(lv, rs, lnCs, betas, samples, scores, ts);
}
#else
void ScoreRow(float lv, const float* rs, const float* lnCs, const uint16_t* betas, size_t samples,
              float* scores, float* ts) {
  ScoreSamples(lv, rs, lnCs, betas, samples, scores, ts);
}
#endif

}  // namespace detail

namespace {

// Breaks the hasher's input contract: logs and aborts, as an internal error of the caller.
[[noreturn]] void contractViolation(const char* format, auto... args) {
  // A longer message is cut to fit, with its terminator.
  char message[160];
  std::snprintf(message, sizeof message, format, args...);
  api::LogLine(message);
  std::abort();
}

// Takes each sample's score where it is strictly below the best so far, so that on ties the
// earlier element keeps its place.
inline void keepBest(const float* scores, const float* ts, int32_t j, size_t samples,
                     float* bestScore, int32_t* bestIndex, float* bestT) {
  size_t s = 0;
#if defined(__SSE2__)
  const __m128i j4 = _mm_set1_epi32(j);
  for (; s + 4 <= samples; s += 4) {
    const __m128 lnA = _mm_loadu_ps(scores + s);
    const __m128 t = _mm_loadu_ps(ts + s);
    const __m128 best = _mm_loadu_ps(bestScore + s);
    // False for a NaN score, so such a sample keeps its previous best.
    const __m128 wins = _mm_cmplt_ps(lnA, best);
    const __m128i winsI = _mm_castps_si128(wins);
    // SSE2 has no blend instruction, so the mask selects: new bits where the score wins, old bits
    // elsewhere. Score, level and index use the same mask and so stay in step.
    _mm_storeu_ps(bestScore + s, _mm_or_ps(_mm_and_ps(wins, lnA), _mm_andnot_ps(wins, best)));
    const __m128 oldT = _mm_loadu_ps(bestT + s);
    _mm_storeu_ps(bestT + s, _mm_or_ps(_mm_and_ps(wins, t), _mm_andnot_ps(wins, oldT)));
    const __m128i oldJ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bestIndex + s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bestIndex + s),
                     _mm_or_si128(_mm_and_si128(winsI, j4), _mm_andnot_si128(winsI, oldJ)));
  }
#endif
  for (; s < samples; ++s) {
    const bool wins = scores[s] < bestScore[s];
    bestScore[s] = wins ? scores[s] : bestScore[s];
    bestIndex[s] = wins ? j : bestIndex[s];
    bestT[s] = wins ? ts[s] : bestT[s];
  }
}

}  // namespace

WeightedMinHasher NewWeightedMinHasher(int dim, int sampleSize, uint64_t seed) {
  WeightedMinHasher h;
  // Clamped before the casts below, which would turn a negative size into a huge one.
  h.dim_ = std::max(dim, 0);
  h.sampleSize_ = std::max(sampleSize, 0);
  h.key_ = detail::StreamKey(seed);
  const size_t d = static_cast<size_t>(h.dim_);
  const size_t ns = static_cast<size_t>(h.sampleSize_);
  const size_t n = d * ns;
  // Not zero-filled: every entry is written below, and the pages are first touched by the
  // threads that fill them.
  auto tables = std::make_shared<WeightedMinHasher::Tables>();
  tables->rs = std::make_unique_for_overwrite<float[]>(n);
  tables->lnCs = std::make_unique_for_overwrite<float[]>(n);
  tables->betas = std::make_unique_for_overwrite<uint16_t[]>(n);
  WeightedMinHasher::Tables& t = *tables;
  // The stream's draws in order: r of (s, j) is Gamma draw s * dim + j, c of (s, j) Gamma draw
  // N + s * dim + j, beta of (s, j) the uniform after the 4N uniforms of the Gamma draws. Each
  // draw is a function of its number alone, so the tables (index-major) can be filled in any
  // order and by several threads, with the same result as drawing them one after the other.
  const uint64_t key = h.key_;
  // Fills the rows of indices [jBegin, jEnd). Callers pass disjoint ranges, so the threads write
  // to separate entries and need no lock.
  auto fill = [&t, key, d, ns, n](size_t jBegin, size_t jEnd) {
    for (size_t j = jBegin; j < jEnd; ++j) {
      for (size_t s = 0; s < ns; ++s) {
        // Draws are numbered sample by sample but stored index by index. With d = 300 and ns =
        // 154, s = 2 and j = 5 use draw 605 and are stored at 5 * 154 + 2 = 772. Changing this
        // numbering changes every signature and must be matched in the on-demand draws.
        const size_t k = s * d + j;
        t.rs[j * ns + s] = static_cast<float>(detail::Gamma2(key, k));
        t.lnCs[j * ns + s] = fastlog::Log(static_cast<float>(detail::Gamma2(key, n + k)));
        // The uniform is below 1 and the cast truncates, so the largest value is 65534.
        t.betas[j * ns + s] =
            static_cast<uint16_t>(detail::UniformClosedOpen(key, 4 * n + k) * 65535);
      }
    }
  };
  constexpr size_t kPerThread = size_t{1} << 18;  // parameters worth a thread of their own
  // hardware_concurrency may return 0, hence the lower bound of 1. For 20011 x 60, n / kPerThread
  // is 4, so four threads are used if the machine has them.
  const size_t threads = std::clamp<size_t>(
      std::min<size_t>(std::thread::hardware_concurrency(), n / kPerThread), 1, 8);
  std::vector<std::thread> workers;
  size_t done = 0;  // indices below are taken by a started worker
  if (threads > 1) {
    const size_t chunk = (d + threads - 1) / threads;
    try {
      for (size_t w = 1; w < threads && done + chunk < d; ++w) {
        // Workers take chunks from the top down, so what remains is one range starting at 0. With
        // d = 20011 and four threads, chunk is 5003, the workers take [15008, 20011), [10005,
        // 15008) and [5002, 10005), and the calling thread does [0, 5002).
        workers.emplace_back(fill, d - (done + chunk), d - done);
        // Counted only once the worker has started, so a range whose thread could not be created
        // stays with the calling thread.
        done += chunk;
      }
    } catch (const std::system_error&) {
      // No more threads to be had: the calling thread does the rest.
    }
  }
  fill(0, d - done);
  // Workers write through a reference to the tables, and destroying a joinable thread terminates
  // the process, so all are joined first.
  for (std::thread& w : workers) w.join();
  // These point into the heap arrays, which stay put when the shared pointer is moved or the
  // hasher copied. rowOf_ stays null, so each index is its own row.
  h.rs_ = tables->rs.get();
  h.lnCs_ = tables->lnCs.get();
  h.betas_ = tables->betas.get();
  h.rows_ = d;
  h.tables_ = std::move(tables);
  return h;
}

// With no rows and a null rowOf_, every lookup gives -1 and the parameters are drawn from the key.
WeightedMinHasher NewLazyWeightedMinHasher(int dim, int sampleSize, uint64_t seed) {
  WeightedMinHasher h;
  h.dim_ = std::max(dim, 0);
  h.sampleSize_ = std::max(sampleSize, 0);
  h.lazy_ = true;
  h.key_ = detail::StreamKey(seed);
  return h;
}

WeightedMinHasher NewLazyWeightedMinHasher(int dim, int sampleSize, uint64_t seed,
                                           const StoredRows& stored) {
  WeightedMinHasher h = NewLazyWeightedMinHasher(dim, sampleSize, seed);
  const size_t ns = static_cast<size_t>(h.sampleSize_);
  const size_t values = stored.rs.size();
  // ns is tested first because it divides below. A mismatch returns the plain lazy hasher, whose
  // signatures are the same. Entries of rowOf are not checked here but at each lookup.
  if (ns == 0 || stored.rowOf.size() != static_cast<size_t>(h.dim_) ||
      stored.lnCs.size() != values || stored.betas.size() != values || values % ns != 0) {
    return h;
  }
  h.rs_ = stored.rs.data();
  h.lnCs_ = stored.lnCs.data();
  h.betas_ = stored.betas.data();
  h.rows_ = values / ns;
  h.rowOf_ = stored.rowOf.data();
  return h;
}

StoredRowValues StoredRowsFor(const WeightedMinHasher& hasher, std::span<const int32_t> indices) {
  const size_t ns = static_cast<size_t>(hasher.SampleSize());
  StoredRowValues out;
  out.rs.resize(indices.size() * ns);
  out.lnCs.resize(indices.size() * ns);
  out.betas.resize(indices.size() * ns);
  for (size_t k = 0; k < indices.size(); ++k) {
    for (size_t s = 0; s < ns; ++s) {
      // ParametersAt hides whether the source has tables, so any hasher can supply the rows.
      const auto q = hasher.ParametersAt(static_cast<int>(s), indices[k]);
      out.rs[k * ns + s] = q.r;
      out.lnCs[k * ns + s] = q.lnC;
      out.betas[k * ns + s] = q.beta;
    }
  }
  return out;
}

WeightedMinHasher::Parameters WeightedMinHasher::ParametersAt(int sample, int index) const {
  const int64_t row = rowOf(index);
  if (row < 0) {
    return detail::DrawParameters(key_, static_cast<uint64_t>(dim_),
                                  static_cast<uint64_t>(sampleSize_), static_cast<uint64_t>(sample),
                                  static_cast<uint64_t>(index));
  }
  const size_t at =
      static_cast<size_t>(row) * static_cast<size_t>(sampleSize_) + static_cast<size_t>(sample);
  return Parameters{rs_[at], lnCs_[at], betas_[at]};
}

void WeightedMinHasher::DrawRow(int index, float* rs, float* lnCs, uint16_t* betas) const {
  const size_t ns = static_cast<size_t>(sampleSize_);
  // Stored rows are copied out, so the caller owns its buffers in either case.
  if (const int64_t row = rowOf(index); row >= 0) {
    const size_t at = static_cast<size_t>(row) * ns;
    std::copy_n(rs_ + at, ns, rs);
    std::copy_n(lnCs_ + at, ns, lnCs);
    std::copy_n(betas_ + at, ns, betas);
    return;
  }
  // The qualifier is needed: a plain DrawRow would name this member.
  detail::DrawRow(key_, static_cast<uint64_t>(dim_), ns, static_cast<uint64_t>(index), rs, lnCs,
                  betas);
}

std::vector<uint64_t> WeightedMinHasher::Hash(std::span<const float> values,
                                              std::span<const int32_t> indices) const {
  if (values.size() != indices.size()) {
    contractViolation("len(values)=%zu is not equal to len(indices)=%zu", values.size(),
                      indices.size());
  }
  for (size_t p = 0; p < values.size(); ++p) {
    // NaN is not below zero, so it passes here and is skipped in the scoring loop.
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

  const size_t ns = static_cast<size_t>(sampleSize_);
  // A sample that no element wins keeps index 0 and level 0, which pack to 0; an empty vector thus
  // gives all zeros.
  std::vector<float> bestScore(ns, std::numeric_limits<float>::max());
  std::vector<int32_t> bestIndex(ns, 0);
  std::vector<float> bestT(ns, 0.0f);
  std::vector<float> scores(ns), ts(ns);  // the element's score and level of each sample
  std::vector<float> rowR, rowLnC;
  std::vector<uint16_t> rowBeta;
  for (size_t p = 0; p < values.size(); ++p) {
    const float v = values[p];
    // The fast logarithm maps NaN to a finite number; a NaN weight must never win a sample.
    if (std::isnan(v)) continue;
    const int32_t j = indices[p];
    const float lv = fastlog::Log(v);
    const int64_t row = rowOf(j);
    if (row < 0) {
      // Allocates for the first computed row only; later ones reuse the buffers.
      rowR.resize(ns);
      rowLnC.resize(ns);
      rowBeta.resize(ns);
      detail::DrawRow(key_, static_cast<uint64_t>(dim_), ns, static_cast<uint64_t>(j), rowR.data(),
                      rowLnC.data(), rowBeta.data());
      detail::ScoreRow(lv, rowR.data(), rowLnC.data(), rowBeta.data(), ns, scores.data(),
                       ts.data());
    } else {
      const size_t at = static_cast<size_t>(row) * ns;
      detail::ScoreRow(lv, rs_ + at, lnCs_ + at, betas_ + at, ns, scores.data(), ts.data());
    }
    keepBest(scores.data(), ts.data(), j, ns, bestScore.data(), bestIndex.data(), bestT.data());
  }

  std::vector<uint64_t> signature(ns);
  for (size_t s = 0; s < ns; ++s) {
    // Bitness is a public field read at this point, so an unsupported value shows only when a
    // sample is packed.
    signature[s] = detail::PackHash(bestT[s], bestIndex[s], Bitness);
  }
  return signature;
}

}  // namespace licensedb::internal::wmh
