// The word diff without its vector steps, for the tests that hold the two to the same scripts.
// Pure functions; safe to call from any number of threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "licensedb/internal/db/diff.h"

namespace licensedb::internal::db {

// DiffSymbols with every bisection step taken one diagonal at a time, whatever the processor
// offers: the same script, by the plain route.
std::vector<Edit> DiffSymbolsPortable(std::span<const int32_t> first,
                                      std::span<const int32_t> second, Deadline deadline,
                                      int64_t stepsPerSymbol = kDiffStepsPerSymbol);

// Whether DiffSymbols takes bisection steps several diagonals at a time on this processor.
bool DiffHasVectorSteps();

}  // namespace licensedb::internal::db
