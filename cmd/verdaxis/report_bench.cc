// Cost of writing the reports for many projects: 10,000 results of three matches each.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cmd/verdaxis/report.h"

namespace {

// Every fourth result has an error and no matches, the others three matches, so 2,500 short
// entries mix with 7,500 longer ones. The & in one file name gives the JSON encoder something to
// escape.
std::vector<licensedb::Result> ManyResults() {
  std::vector<licensedb::Result> results;
  for (int i = 0; i < 10000; ++i) {
    licensedb::Result r;
    r.Arg = "https://example.com/org/project-" + std::to_string(i) + ".git";
    if (i % 4 == 0) {
      r.ErrStr = "no license file was found";
    } else {
      r.Matches = {{"Apache-2.0", 0.97f, "LICENSE"},
                   {"MIT", 0.845f, "vendor/LICENSE & NOTICE"},
                   {"deprecated_GPL-2.0", 0.80123f, "COPYING"}};
    }
    results.push_back(std::move(r));
  }
  return results;
}

void BM_TextReport(benchmark::State& state) {
  // Built before the timed loop, so only the formatting is measured.
  auto results = ManyResults();
  for (auto _ : state) benchmark::DoNotOptimize(verdaxis::cli::TextReport(results));
}
BENCHMARK(BM_TextReport)->Unit(benchmark::kMillisecond);

// Unlike the text report, this one also writes each match's file and escapes strings.
void BM_JSONReport(benchmark::State& state) {
  auto results = ManyResults();
  for (auto _ : state) benchmark::DoNotOptimize(verdaxis::cli::JSONReport(results));
}
BENCHMARK(BM_JSONReport)->Unit(benchmark::kMillisecond);

}  // namespace
