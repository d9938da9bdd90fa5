// Throughput of Markdown() on a realistic README and license and on inputs built to be slow.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "licensedb/internal/processors/markdown_samples.h"
#include "licensedb/internal/processors/markup.h"

namespace licensedb::internal::processors {
namespace {

using markdown_samples::RealisticLicense;
using markdown_samples::RealisticReadme;
using markdown_samples::RealisticReadmeWithHtml;
using markdown_samples::Repeat;

constexpr std::size_t kRealisticSize = 1 << 20;
constexpr std::size_t kPathologicalSize = 10 << 20;

// Joins pieces into one string; spares the benchmark operator+ chains, on which g++ 12 at -O3
// warns falsely (-Wrestrict).
std::string Concat(std::initializer_list<std::string> pieces) {
  std::string s;
  for (const std::string& p : pieces) s += p;
  return s;
}

void BM_Markdown(benchmark::State& state, const std::string& input) {
  for (auto _ : state) benchmark::DoNotOptimize(Markdown(input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

struct Input {
  const char* name;
  std::string text;
};

const std::vector<Input>& Inputs() {
  static const std::vector<Input> inputs = {
      {"realistic_readme_1MB", RealisticReadme(kRealisticSize)},
      {"realistic_readme_with_html_1MB", RealisticReadmeWithHtml(kRealisticSize)},
      {"realistic_license_1MB", RealisticLicense(kRealisticSize)},
      {"unclosed_processing_instructions_10MB", Repeat("a <? ", kPathologicalSize)},
      {"unclosed_cdata_10MB", Repeat("a <![CDATA[ ", kPathologicalSize)},
      {"unclosed_declarations_10MB", Repeat("a <!X ", kPathologicalSize)},
      {"unclosed_html_comment_10MB",
       Concat({"a <!-- ", Repeat("comment text ", kPathologicalSize)})},
      {"quotes_10MB", Repeat("'\"", kPathologicalSize)},
      {"brackets_10MB", Repeat("[", kPathologicalSize)},
      {"nested_emphasis_10MB",
       Repeat("*a **a ", kPathologicalSize / 2) + Repeat(" a** a*", kPathologicalSize / 2)},
      {"blockquotes_10MB", Repeat(">", kPathologicalSize) + "a"},
      {"nested_lists_10MB", Repeat("- ", kPathologicalSize) + "a"},
      {"email_candidates_10MB", Repeat("a@", kPathologicalSize)},
      {"wide_table_10MB", Concat({"a", Repeat("|a", 10000), "\n-", Repeat("|-", 10000), "\n",
                                  Repeat("|b", kPathologicalSize)})},
      {"unclosed_fence_10MB", "```\n" + Repeat("code line\n", kPathologicalSize)},
      {"setext_lines_10MB", Repeat("a\n", kPathologicalSize) + "="},
      {"definitions_10MB", Repeat("Term\n: definition\n", kPathologicalSize)},
      {"intraword_stars_10MB", Repeat("a*", kPathologicalSize)},
      {"diluted_quotes_10MB", Repeat("'\"abcdefg ", kPathologicalSize)},
      {"diluted_brackets_10MB", Repeat("[abcdefgh ", kPathologicalSize)},
      {"diluted_emphasis_10MB", Repeat("*abcdefghijklmn ", kPathologicalSize)},
      {"diluted_blockquotes_10MB",
       Repeat(">>>>>>>> abcdefghijklmnopqrstuvwxyz\n", kPathologicalSize)},
      {"links_10MB", Repeat("[a](http://b.org) ", kPathologicalSize)},
  };
  return inputs;
}

void Register() {
  for (std::size_t i = 0; i < Inputs().size(); ++i) {
    benchmark::RegisterBenchmark((std::string("BM_Markdown/") + Inputs()[i].name).c_str(),
                                 [i](benchmark::State& s) { BM_Markdown(s, Inputs()[i].text); })
        ->Unit(benchmark::kMillisecond);
  }
}

const bool registered = (Register(), true);

}  // namespace
}  // namespace licensedb::internal::processors
