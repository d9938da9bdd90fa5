// Fast approximate logarithms on 32-bit floats, used for all hashing and tf-idf weights.
// Pure functions, safe from any thread; bit-exact to the constants and order of operations below.
#pragma once

#include <bit>
#include <cstdint>

namespace licensedb::internal::fastlog {

namespace detail {
// The constants as bit patterns, so that no decimal rounding can change them.
inline constexpr float kScale = std::bit_cast<float>(uint32_t{0x34000000});   // 2^-23
inline constexpr float kBias = std::bit_cast<float>(uint32_t{0x42F87377});    // 124.22552
inline constexpr float kLinear = std::bit_cast<float>(uint32_t{0x3FBFBF75});  // 1.4980303
inline constexpr float kNumer = std::bit_cast<float>(uint32_t{0x3FDCE9A3});   // 1.72588
inline constexpr float kShift = std::bit_cast<float>(uint32_t{0x3EB444F9});   // 0.35208872
inline constexpr float kLn2 = std::bit_cast<float>(uint32_t{0x3F317218});     // 0.6931472
}  // namespace detail

// Approximate base-2 logarithm; Log2(0) is exactly -127. Not meant for negative input.
// Inline so that the hashing loops can use it; every file that includes this header is compiled
// with -ffp-contract=off (the library exports the flag), which keeps each operation rounded alone.
inline float Log2(float x) {
  const uint32_t b = std::bit_cast<uint32_t>(x);
  const float m = std::bit_cast<float>((b & 0x007FFFFFu) | 0x3F000000u);
  const float y = static_cast<float>(b) * detail::kScale;
  return ((y - detail::kBias) - detail::kLinear * m) - detail::kNumer / (m + detail::kShift);
}

// 0.6931472 * Log2(x); Log(1) is about -1.65e-06.
inline float Log(float x) { return detail::kLn2 * Log2(x); }

}  // namespace licensedb::internal::fastlog
