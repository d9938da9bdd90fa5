// Internals of the weighted MinHash hasher: the counter-based random stream, the parameter draws
// and the packing of a hash value. Pure functions, safe from any thread.
#pragma once

#include <cmath>
#include <cstdint>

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

// Packs a best t (a whole number) and a best index into one hash value of `bitness` bits.
// An unsupported bitness ends the process with status 1. A t beyond the 64-bit range saturates and
// NaN packs as 0, so the conversion is always defined.
uint64_t PackHash(float t, int32_t index, int bitness);

}  // namespace licensedb::internal::wmh::detail
