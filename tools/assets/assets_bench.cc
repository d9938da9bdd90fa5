// Cost of one Asset call (a full decompression into a fresh buffer) for each embedded file.
#include <benchmark/benchmark.h>

#include "tools/assets/assets.h"

namespace {

void BM_Asset(benchmark::State& state, const char* name) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto data = verdaxis::tools::assets::Asset(name);
    if (!data) {
      state.SkipWithError(data.error().Text().c_str());
      return;
    }
    bytes = data->size();
    benchmark::DoNotOptimize(data->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK_CAPTURE(BM_Asset, licenses_tar, "licenses.tar")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Asset, urls_csv, "urls.csv")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Asset, names_csv, "names.csv")->Unit(benchmark::kMicrosecond);

}  // namespace
