// Per-argument cost of the analysis when the license database is not needed: name matching,
// and whole analyses of empty and of typical project directories.

#include <benchmark/benchmark.h>

#include "licensedb/analysis_internal.h"
#include "licensedb/filer/testing/temp_dir.h"
#include "licensedb/internal/investigation_internal.h"

namespace licensedb {
namespace {

void BM_IsLicenseFileName(benchmark::State& state) {
  const std::vector<std::string> names = {
      "LICENSE", "README.md",      "src",        "CMakeLists.txt", "COPYING.LESSER",
      "main.cc", "Apache-2.0.txt", ".gitignore", "NOTICE",         "MIT-LICENSE.txt",
  };
  for (auto _ : state) {
    for (const auto& n : names) benchmark::DoNotOptimize(internal::isLicenseFileName(n));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_IsLicenseFileName);

// Analyse over state.range(0) arguments, all the same empty directory.
void BM_AnalyseEmptyDirs(benchmark::State& state) {
  filer::testing::TempDir dir;
  dir.mkdir("empty");
  std::vector<std::string> args(static_cast<size_t>(state.range(0)), dir.at("empty"));
  for (auto _ : state) benchmark::DoNotOptimize(Analyse(args));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AnalyseEmptyDirs)->Arg(1)->Arg(1000)->Arg(10000)->UseRealTime();

// One project with a typical root: source files, a README and no license-named file.
void BM_ProcessTypicalRoot(benchmark::State& state) {
  filer::testing::TempDir dir;
  for (int i = 0; i < 40; ++i) dir.write("file" + std::to_string(i) + ".cc", "int x;");
  dir.write("README.md", "# A project\n\nNo license words here.\n");
  dir.mkdir("src");
  dir.mkdir("docs");
  for (auto _ : state) benchmark::DoNotOptimize(process(dir.path()));
}
BENCHMARK(BM_ProcessTypicalRoot);

}  // namespace
}  // namespace licensedb
