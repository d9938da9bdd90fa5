// The license files of the real-world suite, each queried once per iteration, and every text of
// the embedded archive queried once per iteration (the corpus test's work), on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/testing/realworld_forms.h"

namespace licensedb::internal::db {
namespace {

const database& benchDatabase() {
  static const database db = loadLicenses();
  return db;
}

void queryAll(benchmark::State& state, const std::vector<std::string>& texts) {
  const database& db = benchDatabase();
  int64_t bytes = 0;
  for (const std::string& t : texts) {
    bytes += static_cast<int64_t>(t.size());
    db.QueryLicenseText(t);  // warm the per-process candidate tables
  }
  for (auto _ : state) {
    for (const std::string& t : texts) benchmark::DoNotOptimize(db.QueryLicenseText(t));
  }
  state.counters["files"] = static_cast<double>(texts.size());
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_RealWorldForms(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const auto& f : testing::realworld::Generate().forms) texts.push_back(f.text);
  for (const auto& c : testing::realworld::Generate().concatenations) texts.push_back(c.text);
  queryAll(state, texts);
  // How many forms give their license (or a license of the same text) a confidence of exactly 1.
  const database& db = benchDatabase();
  int atOne = 0;
  for (const auto& f : testing::realworld::Generate().forms) {
    const Confidences got = db.QueryLicenseText(f.text);
    const std::string_view own = db.licenseTexts.at(f.expected);
    for (const auto& [id, c] : got) {
      auto text = db.licenseTexts.find(id);
      if (c == 1.0f && text != db.licenseTexts.end() && text->second == own) {
        ++atOne;
        break;
      }
    }
  }
  state.counters["forms"] = static_cast<double>(testing::realworld::Generate().forms.size());
  state.counters["forms_at_1"] = atOne;
  // The licenses each form's report names, with every candidate and as the report gives them,
  // and the share of reports that name its license (or licenses of the same text) and no other.
  for (const bool all : {true, false}) {
    double reported = 0, exact = 0;
    for (const auto& f : testing::realworld::Generate().forms) {
      const Confidences got = db.QueryLicenseText(f.text, all);
      reported += static_cast<double>(got.size());
      std::vector<std::string> same = {f.expected};
      if (auto it = db.sameTexts.find(f.expected); it != db.sameTexts.end()) {
        same.assign(it->second.begin(), it->second.end());
      }
      const bool only = !got.empty() && std::all_of(got.begin(), got.end(), [&](const auto& e) {
        return std::find(same.begin(), same.end(), e.first) != same.end();
      });
      exact += only ? 1 : 0;
    }
    const double n = static_cast<double>(testing::realworld::Generate().forms.size());
    state.counters[all ? "mean_all" : "mean_reported"] = reported / n;
    state.counters[all ? "exact_all" : "exact_reported"] = exact / n;
  }
}
BENCHMARK(BM_RealWorldForms)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Corpus(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const auto& [id, text] : testing::realworld::ArchiveTexts()) texts.push_back(text);
  queryAll(state, texts);
}
BENCHMARK(BM_Corpus)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace licensedb::internal::db
