// Cost of getting a ready license database: read back from the built-in image (what the
// program does) and built from the embedded data files (what the build-time tool does).
#include <benchmark/benchmark.h>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/snapshot.h"

namespace licensedb::internal::db {
namespace {

void BM_LoadLicenses(benchmark::State& state) {
  for (auto _ : state) {
    database db = loadLicenses();
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_LoadLicenses)->Unit(benchmark::kMillisecond);

void BM_BuildDatabaseFromAssets(benchmark::State& state) {
  for (auto _ : state) {
    database db = buildDatabase(embeddedAssets());
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_BuildDatabaseFromAssets)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SerializeDatabase(benchmark::State& state) {
  const database db = loadLicenses();
  for (auto _ : state) {
    benchmark::DoNotOptimize(serializeDatabase(db));
  }
}
BENCHMARK(BM_SerializeDatabase)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace licensedb::internal::db
