// One README search on a 10 KB README, with the marks at both ends (the mention window is nearly
// the whole text) and with one mark near the end.
#include <benchmark/benchmark.h>

#include <string>

#include "licensedb/internal/db/database.h"

namespace licensedb::internal::db {
namespace {

const database& benchDatabase() {
  static const database db = loadLicenses();
  return db;
}

class NoFiles final : public filer::Filer {
 public:
  void Close() override {}
  bool PathsAreAlwaysSlash() const override { return true; }
  api::Expected<std::vector<filer::File>> ReadDir(const std::string&) const override {
    return api::Fail(api::Error("none"));
  }
  api::Expected<filer::Content> ReadFile(const std::string& path, size_t) const override {
    return api::Fail(api::Error("cannot read file " + path));
  }
};

const RE2& referencePattern() {
  static const RE2 re(
      R"((?i)[^\s]+/[^/\s]*(li[cs]en[cs]e(s?)|legal|copy(left|right|ing)|unlicense|l?gpl([-_ v]?)(\d\.?\d)?|bsd|mit|apache)[^\s]*)");
  return re;
}

std::string readme(bool markAtStart) {
  const std::string section =
      "## Installation\n\nInstall the package with pip: run pip install tinytool in a virtual "
      "environment. Python 3.8 or newer is required, and the tests need pytest 7.0.\n\n"
      "## Usage\n\nImport the module and call run() with the path of your project. The tool "
      "prints one line per file, e.g. the name and the size in bytes. See the docs for more "
      "options, such as --verbose and --json.\n\n## Contributing\n\nPull requests are welcome! "
      "Please open an issue first to discuss what you would like to change.\n\n";
  std::string t = markAtStart ? "# tinytool (c) 2020 Jane Doe\n\n" : "# tinytool\n\n";
  while (t.size() < 10000) t += section;
  t += "## Terms\n\nThis project is released under the Apache License 2.0.\n";
  return t;
}

void BM_QueryReadmeText(benchmark::State& state, bool markAtStart) {
  const database& db = benchDatabase();
  const std::string text = readme(markAtStart);
  const std::unordered_map<std::string, std::string (*)(std::string_view)> converters;
  NoFiles filer;
  db.QueryReadmeText(text, filer, {referencePattern(), converters});  // loads the model
  for (auto _ : state) {
    benchmark::DoNotOptimize(db.QueryReadmeText(text, filer, {referencePattern(), converters}));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_QueryReadmeText, marks_at_both_ends, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QueryReadmeText, one_mark_at_the_end, false)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace licensedb::internal::db
