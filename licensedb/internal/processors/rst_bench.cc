// Throughput of the reStructuredText renderer and of RestructuredText() (direct, and by way of the
// HTML) on a realistic 1 MB document, and the time of 10 MB pathological inputs (unterminated
// constructs, deep nesting).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "licensedb/internal/processors/html2text.h"
#include "licensedb/internal/processors/markup.h"
#include "licensedb/internal/processors/rst.h"
#include "licensedb/internal/processors/testing/rst_samples.h"

namespace licensedb::internal::processors {
namespace {

constexpr size_t kRealisticSize = size_t{1} << 20;
constexpr size_t kPathologicalSize = size_t{10} << 20;

using testing::rst_samples::kBlankLines;
using testing::rst_samples::kNestedAdmonitions;
using testing::rst_samples::Pathology;
using testing::rst_samples::repeat;

std::string pathologicalInput(Pathology p) {
  return testing::rst_samples::pathologicalInput(p, kPathologicalSize);
}

const std::string& realistic() {
  static const std::string doc = testing::rst_samples::realisticDocument(kRealisticSize);
  return doc;
}

void BM_RenderRealistic(benchmark::State& state) {
  const std::string& doc = realistic();
  for (auto _ : state) benchmark::DoNotOptimize(renderRestructuredText(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RenderRealistic)->Unit(benchmark::kMillisecond);

void BM_RestructuredTextRealistic(benchmark::State& state) {
  const std::string& doc = realistic();
  for (auto _ : state) benchmark::DoNotOptimize(RestructuredText(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RestructuredTextRealistic)->Unit(benchmark::kMillisecond);

// The same text by way of the HTML and its tokenizer, for comparison with the direct route.
void BM_RestructuredTextViaHtmlRealistic(benchmark::State& state) {
  const std::string& doc = realistic();
  for (auto _ : state) benchmark::DoNotOptimize(HTML(renderRestructuredText(doc)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RestructuredTextViaHtmlRealistic)->Unit(benchmark::kMillisecond);

void BM_RenderPathological(benchmark::State& state) {
  const std::string input = pathologicalInput(static_cast<Pathology>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(renderRestructuredText(input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_RenderPathological)
    ->ArgName("case")
    ->DenseRange(kBlankLines, kNestedAdmonitions)
    ->Unit(benchmark::kMillisecond);

void BM_RestructuredTextPathological(benchmark::State& state) {
  const std::string input = pathologicalInput(static_cast<Pathology>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RestructuredText(input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_RestructuredTextPathological)
    ->ArgName("case")
    ->DenseRange(kBlankLines, kNestedAdmonitions)
    ->Unit(benchmark::kMillisecond);

// A "Name:   123 kB" field of /proc/self/status, in kB.
long statusKb(std::string_view field) {
  long value = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      std::string_view l(line);
      if (l.starts_with(field) && l.size() > field.size() && l[field.size()] == ':') {
        value = std::strtol(line + field.size() + 1, nullptr, 10);
        break;
      }
    }
    std::fclose(f);
  }
  return value;
}

// Peak memory of one rendering, measured in a child process so that each input starts afresh:
// the child's high-water resident size minus its resident size before rendering, in MB and as
// bytes per input byte.
void BM_RenderPeakMemory(benchmark::State& state) {
  // Case -1 is the realistic document repeated to the size of the pathological ones.
  const std::string input = state.range(0) < 0
                                ? repeat(realistic(), kPathologicalSize)
                                : pathologicalInput(static_cast<Pathology>(state.range(0)));
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    pid_t child = fork();
    if (child == 0) {
      long before = statusKb("VmRSS");
      benchmark::DoNotOptimize(renderRestructuredText(input));
      long grown = statusKb("VmHWM") - before;
      ssize_t written = write(fds[1], &grown, sizeof grown);
      _exit(written == sizeof grown ? 0 : 1);
    }
    close(fds[1]);
    long grownKb = 0;
    bool ok = child > 0 && read(fds[0], &grownKb, sizeof grownKb) == sizeof grownKb;
    close(fds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    if (!ok) {
      state.SkipWithError("measuring child failed");
      return;
    }
    double peakMb = static_cast<double>(grownKb) / 1024.0;
    state.counters["peak_MB"] = peakMb;
    state.counters["peak_per_input_byte"] =
        static_cast<double>(grownKb) * 1024.0 / static_cast<double>(input.size());
  }
}
BENCHMARK(BM_RenderPeakMemory)
    ->ArgName("case")
    ->DenseRange(-1, kNestedAdmonitions)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace licensedb::internal::processors
