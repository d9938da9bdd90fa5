// One license text query on the canonical MIT, Apache-2.0 and GPL-3.0 texts, on one core, by the
// fast query and by the straightforward reference; the fast query on a long notices file and on
// the LGPL-3.0 text repeated to a length; and the word diff alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/internal/db/candidate_internal.h"
#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/diff.h"
#include "licensedb/internal/db/diff_memo.h"
#include "licensedb/internal/db/query_internal.h"
#include "licensedb/internal/db/scoring_internal.h"
#include "licensedb/internal/db/testing/query_reference.h"
#include "licensedb/internal/db/testing/realworld_forms.h"
#include "licensedb/internal/normalize/normalize.h"
#include "tools/assets/assets.h"
#include "tools/dbbuild/tar.h"

namespace licensedb::internal::db {

namespace assets = verdaxis::tools::assets;
namespace dbbuild = verdaxis::tools::dbbuild;
namespace {

const database& benchDatabase() {
  static const database db = loadLicenses();
  return db;
}

// The raw text of one archive entry, as a project would carry it.
std::string rawLicense(const std::string& id) {
  static const std::string archive = *assets::Asset("licenses.tar");
  dbbuild::TarReader reader(archive);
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

// A third-party notices file: every ninth archive text, one after another without separator
// lines, about 320 KB; the heads cut it into its licenses.
void BM_QueryNoticesFile(benchmark::State& state) {
  const database& db = benchDatabase();
  static const std::string archive = *assets::Asset("licenses.tar");
  std::string text;
  dbbuild::TarReader reader(archive);
  for (int k = 0; text.size() < 300000;) {
    auto next = reader.Next();
    if (!next || !next->has_value()) break;
    if ((*next)->name.size() <= 6 || ++k % 9 != 0) continue;
    text.append((*next)->data);
    text += '\n';
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(db.QueryLicenseText(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_QueryNoticesFile)->Unit(benchmark::kMillisecond);

void BM_ReferenceQueryLicenseText(benchmark::State& state, const std::string& id) {
  const database& db = benchDatabase();
  const std::string text = rawLicense(id);
  for (auto _ : state) {
    benchmark::DoNotOptimize(testing::reference::QueryLicenseText(db, text));
  }
}

// The word diff alone: the stored GPL-3.0 text against the AGPL-3.0 one, some five thousand
// words each with a few hundred edits.
void BM_DiffGPLAgainstAGPL(benchmark::State& state) {
  const database& db = benchDatabase();
  std::map<std::string_view, int32_t> symbols;
  auto sequence = [&](std::string_view text) {
    std::vector<int32_t> out;
    forEachWord(text, [&](std::string_view w) {
      out.push_back(symbols.try_emplace(w, static_cast<int32_t>(symbols.size())).first->second);
    });
    return out;
  };
  const auto a = sequence(db.licenseTexts.at("GPL-3.0-only"));
  const auto b = sequence(db.licenseTexts.at("AGPL-3.0-only"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Levenshtein(DiffSymbols(a, b)));
  }
}
BENCHMARK(BM_DiffGPLAgainstAGPL)->Unit(benchmark::kMillisecond);

// The text of one real-world form.
std::string formText(std::string_view name) {
  for (const auto& f : testing::realworld::Generate().forms) {
    if (f.name == name) return f.text;
  }
  return "";
}

// The word diff of a query against a stored text that is far longer: the LGPL-3.0 file as
// projects ship it (some 1,200 words) against the stored LGPL-3.0 text, which carries the GPL-3.0
// after it as text a file may leave out (some 6,800 words).
void BM_DiffLGPLAgainstStoredText(benchmark::State& state) {
  const database& db = benchDatabase();
  const std::string text = formText("LGPL_3_0_only_wrap80");
  if (text.empty()) {
    state.SkipWithError("no such form");
    return;
  }
  const auto candidate =
      candidateFor(db.licenseTexts.at("LGPL-3.0-only"), templateSpansOf(db, "LGPL-3.0-only"));
  const QuerySequence query = querySequence(*candidate, normalize::LicenseText(text, 1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Levenshtein(DiffSymbols(query.symbols, candidate->sequence)));
  }
  state.counters["query"] = static_cast<double>(query.symbols.size());
  state.counters["stored"] = static_cast<double>(candidate->sequence.size());
}
BENCHMARK(BM_DiffLGPLAgainstStoredText)->Unit(benchmark::kMillisecond);

// The fast query on the LGPL-3.0 file (the form without the GPL-3.0) repeated to the given
// number of KB, as a file that holds the same license several times: the work grows with the
// length, not with its square.
void BM_QueryRepeatedLGPL(benchmark::State& state) {
  const database& db = benchDatabase();
  const std::string form = formText("LGPL_3_0_only_wrap80") + "\n";
  const auto size = static_cast<size_t>(state.range(0)) * 1024;
  std::string text;
  while (text.size() < size) text += form;
  text.resize(size);
  db.QueryLicenseText(text);  // warm the per-process candidate tables
  int64_t diffs = 0;
  SetDiffObserver([&](std::span<const int32_t>, std::span<const int32_t>) { ++diffs; });
  for (auto _ : state) {
    benchmark::DoNotOptimize(db.QueryLicenseText(text));
  }
  SetDiffObserver(nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  // The diffs one query runs: a few for the distinct texts of its copies, not more as it grows.
  state.counters["diffs"] =
      static_cast<double>(diffs) /
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_QueryRepeatedLGPL)
    ->Arg(8)
    ->Arg(16)
    ->Arg(24)
    ->Arg(28)
    ->Arg(32)
    ->Arg(40)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);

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
