// Cost of getting a ready license database: read back from the built-in image (what the
// program does) and built from the embedded data files (what the build-time tool does).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/scoring_internal.h"
#include "licensedb/internal/db/snapshot.h"
#include "tools/dbbuild/build.h"
#include "tools/dbbuild/snapshot_writer.h"

namespace licensedb::internal::db {

namespace dbbuild = verdaxis::tools::dbbuild;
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
    database db = dbbuild::buildDatabase(dbbuild::embeddedAssets());
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_BuildDatabaseFromAssets)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SerializeDatabase(benchmark::State& state) {
  const dbbuild::DatabaseParts parts = dbbuild::buildDatabaseParts(dbbuild::embeddedAssets());
  for (auto _ : state) {
    benchmark::DoNotOptimize(dbbuild::serializeDatabase(parts));
  }
}
BENCHMARK(BM_SerializeDatabase)->Unit(benchmark::kMillisecond);

// One look-up of a stored license's signature in the index of the embedded data.
void BM_LSHQuery(benchmark::State& state) {
  const database db = loadLicenses();
  const std::string_view id = db.lsh.Keys().front();
  std::map<int32_t, int32_t> counts;
  for (const auto& [word, count] : countWords(db.licenseTexts.at(id))) {
    counts[db.tokens.Find(word)] = count;
  }
  const std::vector<std::pair<int32_t, int32_t>> pairs(counts.begin(), counts.end());
  const std::vector<uint64_t> signature = signatureOf(db, pairs);
  for (auto _ : state) {
    benchmark::DoNotOptimize(db.lsh.Query(signature));
  }
}
BENCHMARK(BM_LSHQuery)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace licensedb::internal::db
