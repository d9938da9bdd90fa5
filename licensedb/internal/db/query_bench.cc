// One license text query on the canonical MIT, Apache-2.0 and GPL-3.0 texts, on one core, by the
// fast query and by the straightforward reference.
#include <benchmark/benchmark.h>

#include <string>

#include "licensedb/internal/assets/assets.h"
#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/query_internal.h"
#include "licensedb/internal/db/tar.h"

namespace licensedb::internal::db {
namespace {

const database& benchDatabase() {
  static const database db = loadLicenses();
  return db;
}

// The raw text of one archive entry, as a project would carry it.
std::string rawLicense(const std::string& id) {
  static const std::string archive = *assets::Asset("licenses.tar");
  TarReader reader(archive);
  while (true) {
    auto next = reader.Next();
    if (!next || !next->has_value()) break;
    if ((*next)->name == "./" + id + ".txt") return std::string((*next)->data);
  }
  return "";
}

void BM_QueryLicenseText(benchmark::State& state, const std::string& id) {
  const database& db = benchDatabase();
  const std::string text = rawLicense(id);
  if (text.empty()) {
    state.SkipWithError("no such license");
    return;
  }
  db.QueryLicenseText(text);  // warm the per-process candidate tables
  for (auto _ : state) {
    benchmark::DoNotOptimize(db.QueryLicenseText(text));
  }
}

void BM_ReferenceQueryLicenseText(benchmark::State& state, const std::string& id) {
  const database& db = benchDatabase();
  const std::string text = rawLicense(id);
  for (auto _ : state) {
    benchmark::DoNotOptimize(reference::QueryLicenseText(db, text));
  }
}

BENCHMARK_CAPTURE(BM_QueryLicenseText, MIT, std::string("MIT"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QueryLicenseText, Apache20, std::string("Apache-2.0"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QueryLicenseText, GPL30, std::string("GPL-3.0-only"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReferenceQueryLicenseText, MIT, std::string("MIT"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReferenceQueryLicenseText, Apache20, std::string("Apache-2.0"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReferenceQueryLicenseText, GPL30, std::string("GPL-3.0-only"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace licensedb::internal::db
