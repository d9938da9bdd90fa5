// Cost of cutting typical license names and identifiers into pieces.
#include <benchmark/benchmark.h>

#include "licensedb/internal/nlp/names.h"

namespace {

void BM_SplitLicenseName(benchmark::State& state, const char* name) {
  for (auto _ : state) {
    // Each pass includes building and freeing the result; DoNotOptimize keeps the compiler from
    // removing the unused call.
    benchmark::DoNotOptimize(licensedb::internal::nlp::splitLicenseName(name));
  }
}

BENCHMARK_CAPTURE(BM_SplitLicenseName, identifier, "GPL-3.0-or-later");
BENCHMARK_CAPTURE(BM_SplitLicenseName, full_name, "GNU General Public License v3.0 or later");
// Accented letters and the dash separate pieces here: "Québec" gives "qu" and "bec".
BENCHMARK_CAPTURE(BM_SplitLicenseName, non_ascii,
                  "Licence Libre du Québec – Réciprocité forte version 1.1");

}  // namespace
