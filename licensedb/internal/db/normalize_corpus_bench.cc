// Throughput of LicenseText (level 1) followed by Relax over every text of the embedded
// license archive, the work a plain database build does once per license.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "licensedb/internal/normalize/normalize.h"
#include "tools/assets/assets.h"
#include "tools/dbbuild/tar.h"

namespace licensedb::internal::db {

namespace assets = verdaxis::tools::assets;
namespace dbbuild = verdaxis::tools::dbbuild;
namespace {

std::vector<std::string> corpus() {
  std::vector<std::string> texts;
  auto archive = assets::Asset("licenses.tar");
  if (!archive) return texts;
  dbbuild::TarReader reader(*archive);
  for (;;) {
    auto entry = reader.Next();
    if (!entry || !*entry) break;
    if ((*entry)->name.size() > 6) texts.emplace_back((*entry)->data);
  }
  return texts;
}

void BM_LicenseTextRelaxCorpus(benchmark::State& state) {
  const std::vector<std::string> texts = corpus();
  int64_t bytes = 0;
  for (const auto& t : texts) bytes += static_cast<int64_t>(t.size());
  for (auto _ : state) {
    for (const auto& t : texts) {
      benchmark::DoNotOptimize(normalize::Relax(normalize::LicenseText(t, 1)));
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["texts"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_LicenseTextRelaxCorpus)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace licensedb::internal::db
