// Throughput of Markdown() on a realistic README and license and on inputs built to be slow.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "licensedb/internal/processors/markup.h"
#include "licensedb/internal/processors/testing/markdown_samples.h"

namespace licensedb::internal::processors {
namespace {

using testing::markdown_samples::realisticLicense;
using testing::markdown_samples::realisticReadme;
using testing::markdown_samples::realisticReadmeWithHtml;
using testing::markdown_samples::repeat;

// The slow inputs get ten times the size of the realistic ones: linear work then costs about ten
// times as much, quadratic work about a hundred times. An input of 1 << 30 bytes or more would be
// returned unparsed by Markdown(), so sizes raised that far would time a copy.
constexpr std::size_t kRealisticSize = 1 << 20;
constexpr std::size_t kPathologicalSize = 10 << 20;

// Joins pieces into one string; spares the benchmark operator+ chains, on which g++ 12 at -O3
// warns falsely (-Wrestrict).
std::string concat(std::initializer_list<std::string> pieces) {
  std::string s;
  for (const std::string& p : pieces) s += p;
  return s;
}

// DoNotOptimize keeps the compiler from discarding the unused result. The byte count covers all
// iterations, so it is set after the loop, and the library derives the throughput from it.
void BM_Markdown(benchmark::State& state, const std::string& input) {
  for (auto _ : state) benchmark::DoNotOptimize(Markdown(input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

struct Input {
  const char* name;
  std::string text;
};

// Built once, on the first call, and kept until the program exits, so the registered benchmarks
// can refer to the texts by index. Every text is built then, even if a filter later selects a
// single benchmark.
const std::vector<Input>& inputs() {
  static const std::vector<Input> inputs = {
      {"realistic_readme_1MB", realisticReadme(kRealisticSize)},
      {"realistic_readme_with_html_1MB", realisticReadmeWithHtml(kRealisticSize)},
      {"realistic_license_1MB", realisticLicense(kRealisticSize)},
      {"unclosed_processing_instructions_10MB", repeat("a <? ", kPathologicalSize)},
      {"unclosed_cdata_10MB", repeat("a <![CDATA[ ", kPathologicalSize)},
      {"unclosed_declarations_10MB", repeat("a <!X ", kPathologicalSize)},
      {"unclosed_html_comment_10MB",
       concat({"a <!-- ", repeat("comment text ", kPathologicalSize)})},
      {"quotes_10MB", repeat("'\"", kPathologicalSize)},
      {"brackets_10MB", repeat("[", kPathologicalSize)},
      {"nested_emphasis_10MB",
       repeat("*a **a ", kPathologicalSize / 2) + repeat(" a** a*", kPathologicalSize / 2)},
      {"blockquotes_10MB", repeat(">", kPathologicalSize) + "a"},
      {"nested_lists_10MB", repeat("- ", kPathologicalSize) + "a"},
      {"email_candidates_10MB", repeat("a@", kPathologicalSize)},
      {"wide_table_10MB", concat({"a", repeat("|a", 10000), "\n-", repeat("|-", 10000), "\n",
                                  repeat("|b", kPathologicalSize)})},
      {"unclosed_fence_10MB", "```\n" + repeat("code line\n", kPathologicalSize)},
      {"setext_lines_10MB", repeat("a\n", kPathologicalSize) + "="},
      {"definitions_10MB", repeat("Term\n: definition\n", kPathologicalSize)},
      {"intraword_stars_10MB", repeat("a*", kPathologicalSize)},
      {"diluted_quotes_10MB", repeat("'\"abcdefg ", kPathologicalSize)},
      {"diluted_brackets_10MB", repeat("[abcdefgh ", kPathologicalSize)},
      {"diluted_emphasis_10MB", repeat("*abcdefghijklmn ", kPathologicalSize)},
      {"diluted_blockquotes_10MB",
       repeat(">>>>>>>> abcdefghijklmnopqrstuvwxyz\n", kPathologicalSize)},
      {"links_10MB", repeat("[a](http://b.org) ", kPathologicalSize)},
  };
  return inputs;
}

void registerBenchmarks() {
  for (std::size_t i = 0; i < inputs().size(); ++i) {
    // The index is captured by value because the benchmark runs long after this loop has ended.
    benchmark::RegisterBenchmark((std::string("BM_Markdown/") + inputs()[i].name).c_str(),
                                 [i](benchmark::State& s) { BM_Markdown(s, inputs()[i].text); })
        ->Unit(benchmark::kMillisecond);
  }
}

// The comma expression runs the registration during static initialization; the constant exists
// only to carry that call. The sample texts are built at that point too, so their builders must
// not rely on dynamically initialized globals of other translation units, whose order is
// unspecified.
const bool registered = (registerBenchmarks(), true);

}  // namespace
}  // namespace licensedb::internal::processors
