// The README search: one query on a 10 KB and a 100 KB README (marks at both ends, so that one
// window from the first mark to the last would be nearly the whole text; one mark near the end;
// a license word in every section), and the committed table of
// README statements, which reports how often the stated license ranks first and how many
// licenses a README gives on average.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/testing/readme_statements.h"

namespace licensedb::internal::db {
namespace {

const database& benchDatabase() {
  static const database db = loadLicenses();
  return db;
}

const RE2& referencePattern() {
  static const RE2 re(
      R"((?i)[^\s]+/[^/\s]*(li[cs]en[cs]e(s?)|legal|copy(left|right|ing)|unlicense|l?gpl([-_ v]?)(\d\.?\d)?|bsd|mit|apache)[^\s]*)");
  return re;
}

// The project of the benchmarks has no files besides its README.
std::optional<std::string> noFile(const std::string&) { return std::nullopt; }

enum class Marks { BothEnds, AtTheEnd, EverySection, StatementsOnOneLine };

std::string readme(Marks marks, size_t size) {
  if (marks == Marks::StatementsOnOneLine) {
    // The worst case of the sentence and line scans: one line with no sentence end, statements
    // all along it, their windows apart.
    std::string t;
    while (t.size() < size) {
      t += "this tool is licensed under the MIT License and runs on every machine that has a "
           "compiler and a shell and some time to spare for the build of it all ";
    }
    return t;
  }
  const std::string section =
      "## Installation\n\nInstall the package with pip: run pip install tinytool in a virtual "
      "environment. Python 3.8 or newer is required, and the tests need pytest 7.0.\n\n"
      "## Usage\n\nImport the module and call run() with the path of your project. The tool "
      "prints one line per file, e.g. the name and the size in bytes, or JSON with --json. See "
      "the docs for more options, such as --verbose and --report.\n\n"
      "## Contributing\n\nPull requests are welcome! Please open an issue first to discuss what "
      "you would like to change.\n\n";
  std::string t = marks == Marks::BothEnds ? "# tinytool (c) 2020 Jane Doe\n\n" : "# tinytool\n\n";
  while (t.size() < size) {
    t += section;
    if (marks == Marks::EverySection) t += "The report names the license of each file.\n\n";
  }
  t += "## Terms\n\nThis project is released under the Apache License 2.0.\n";
  return t;
}

double maxOf(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void BM_QueryReadmeText(benchmark::State& state, Marks marks) {
  const database& db = benchDatabase();
  const std::string text = readme(marks, static_cast<size_t>(state.range(0)));
  db.QueryReadmeText(text, {referencePattern(), noFile});  // loads the model
  for (auto _ : state) {
    benchmark::DoNotOptimize(db.QueryReadmeText(text, {referencePattern(), noFile}));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// A 10 KB and a 100 KB README, 7 repetitions: median and worst.
void readmeSizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)
      ->Arg(100000)
      ->Repetitions(7)
      ->ComputeStatistics("max", maxOf)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_QueryReadmeText, marks_at_both_ends, Marks::BothEnds)->Apply(readmeSizes);
BENCHMARK_CAPTURE(BM_QueryReadmeText, one_mark_at_the_end, Marks::AtTheEnd)->Apply(readmeSizes);
BENCHMARK_CAPTURE(BM_QueryReadmeText, statements_on_one_line, Marks::StatementsOnOneLine)
    ->Apply(readmeSizes);
BENCHMARK_CAPTURE(BM_QueryReadmeText, mark_in_every_section, Marks::EverySection)
    ->Apply(readmeSizes);

// Every README of the statement table once per iteration. Counters: first_right, the share of
// READMEs whose first result is the first stated license (or that give nothing when none is
// stated); mean_reported, the mean number of licenses a README gives.
void BM_ReadmeStatements(benchmark::State& state) {
  const database& db = benchDatabase();
  const std::vector<testing::ReadmeStatement> table = testing::readmeStatements();
  if (table.empty()) {
    state.SkipWithError("no statement table");
    return;
  }
  int right = 0;
  size_t reported = 0;
  for (auto _ : state) {
    right = 0;
    reported = 0;
    for (const testing::ReadmeStatement& s : table) {
      const Confidences got = db.QueryReadmeText(s.text, {referencePattern(), noFile});
      reported += got.size();
      if (s.stated.empty()) {
        right += got.empty();
        continue;
      }
      auto best = std::max_element(
          got.begin(), got.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
      // A tie for first place counts as right only if no other license shares it.
      const bool top = best != got.end() && best->first == s.stated.front() &&
                       std::count_if(got.begin(), got.end(),
                                     [&](const auto& e) { return e.second == best->second; }) == 1;
      right += top;
    }
  }
  state.counters["first_right"] = static_cast<double>(right) / static_cast<double>(table.size());
  state.counters["mean_reported"] =
      static_cast<double>(reported) / static_cast<double>(table.size());
  state.counters["readmes"] = static_cast<double>(table.size());
}
BENCHMARK(BM_ReadmeStatements)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace licensedb::internal::db
