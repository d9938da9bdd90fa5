// Fast approximate logarithms on 32-bit floats, used for all hashing and tf-idf weights.
// Pure functions, safe from any thread; bit-exact to the constants and order of operations below.
#pragma once

namespace licensedb::internal::fastlog {

// Approximate base-2 logarithm; Log2(0) is exactly -127. Not meant for negative input.
float Log2(float x);

// 0.6931472 * Log2(x); Log(1) is about -1.65e-06.
float Log(float x);

}  // namespace licensedb::internal::fastlog
