// Throughput of the reStructuredText renderer and of RestructuredText() on a realistic 1 MB
// document, and the time of 10 MB pathological inputs (unterminated constructs, deep nesting).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "licensedb/internal/processors/markup.h"
#include "licensedb/internal/processors/rst.h"

namespace licensedb::internal::processors {
namespace {

constexpr size_t kRealisticSize = size_t{1} << 20;
constexpr size_t kPathologicalSize = size_t{10} << 20;

// A README-like document: titles, paragraphs with inline markup, references and targets, lists,
// literal blocks, tables, directives and comments, with words drawn from a fixed vocabulary.
std::string RealisticDocument() {
  static constexpr std::string_view kWords[] = {
      "license", "software",  "permission", "copyright", "notice",  "the",   "of",
      "and",     "to",        "in",         "is",        "granted", "free",  "charge",
      "person",  "obtaining", "copy",       "files",     "without", "limit", "rights",
      "use",     "modify",    "merge",      "publish",   "install", "run",   "tests"};
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>(state >> 33);
  };
  auto sentence = [&](std::string& out, size_t words) {
    for (size_t k = 0; k < words; ++k) {
      if (k > 0) out += (k % 12 == 0) ? '\n' : ' ';
      std::string_view w = kWords[next() % std::size(kWords)];
      switch (next() % 16) {
        case 0:
          out.append("*").append(w).append("*");
          break;
        case 1:
          out.append("**").append(w).append("**");
          break;
        case 2:
          out.append("``").append(w).append("()``");
          break;
        case 3:
          out.append("`").append(w).append(" <https://example.org/").append(w).append(">`_");
          break;
        case 4:
          out += "target_";
          break;
        default:
          out += w;
      }
    }
    out += ".\n";
  };
  std::string doc;
  doc.reserve(kRealisticSize + 4096);
  for (size_t section = 0; doc.size() < kRealisticSize; ++section) {
    std::string title = "Section " + std::to_string(section);
    doc += title + "\n" + std::string(title.size(), section % 3 == 0 ? '=' : '-') + "\n\n";
    sentence(doc, 60);
    doc += "\n- first item with ``code`` and |project|\n- second item\n\n  continued\n\n";
    doc += "1. one\n2. two\n\n";
    sentence(doc, 30);
    doc += "\nExample::\n\n    $ pip install project\n    $ project --help\n\n";
    doc += ".. note:: Remember to read the LICENSE file.\n\n";
    doc +=
        "=====  ===========\nName   Description\n=====  ===========\nfoo    does things\n"
        "bar    other things\n=====  ===========\n\n";
    doc += ".. image:: https://example.org/badge.svg\n   :alt: badge\n\n";
    doc += ".. a comment that is dropped\n\n";
    doc += "See https://example.org/docs for more, or mail dev@example.org.\n\n";
  }
  doc += ".. _target: https://example.org/target\n.. |project| replace:: *Project*\n";
  return doc;
}

std::string Repeat(std::string_view unit, size_t size, std::string_view head = {}) {
  std::string s(head);
  s.reserve(size + unit.size());
  while (s.size() < size) s.append(unit);
  return s;
}

const std::string& Realistic() {
  static const std::string doc = RealisticDocument();
  return doc;
}

void BM_RenderRealistic(benchmark::State& state) {
  const std::string& doc = Realistic();
  for (auto _ : state) benchmark::DoNotOptimize(RenderRestructuredText(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RenderRealistic)->Unit(benchmark::kMillisecond);

void BM_RestructuredTextRealistic(benchmark::State& state) {
  const std::string& doc = Realistic();
  for (auto _ : state) benchmark::DoNotOptimize(RestructuredText(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RestructuredTextRealistic)->Unit(benchmark::kMillisecond);

// 10 MB inputs, each built around one construct that never ends or nests without limit.
enum Pathology {
  kBlankLines,
  kUnclosedLiteral,
  kUnterminatedStarts,
  kNestedBullets,
  kNestedQuotesByIndent,
  kGridWithoutBottom,
  kNestedAdmonitions,
};

std::string PathologicalInput(Pathology p) {
  switch (p) {
    case kBlankLines:
      return std::string(kPathologicalSize, '\n');
    case kUnclosedLiteral:
      return Repeat("word ", kPathologicalSize, "``");
    case kUnterminatedStarts:
      return Repeat("*a `b ``c |d _`e ", kPathologicalSize);
    case kNestedBullets:
      return Repeat("- ", kPathologicalSize);
    case kNestedQuotesByIndent: {
      std::string s;
      s.reserve(kPathologicalSize + 8192);
      for (size_t k = 0; s.size() < kPathologicalSize; ++k) {
        s.append(k % 4096, ' ');
        s += "level\n\n";
      }
      return s;
    }
    case kGridWithoutBottom:
      return Repeat("| cell | cell |\n", kPathologicalSize, "+------+------+\n");
    case kNestedAdmonitions:
      return Repeat(".. note:: ", kPathologicalSize);
  }
  return {};
}

void BM_RenderPathological(benchmark::State& state) {
  const std::string input = PathologicalInput(static_cast<Pathology>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RenderRestructuredText(input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_RenderPathological)
    ->ArgName("case")
    ->DenseRange(kBlankLines, kNestedAdmonitions)
    ->Unit(benchmark::kMillisecond);

void BM_RestructuredTextPathological(benchmark::State& state) {
  const std::string input = PathologicalInput(static_cast<Pathology>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RestructuredText(input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_RestructuredTextPathological)
    ->ArgName("case")
    ->DenseRange(kBlankLines, kNestedAdmonitions)
    ->Unit(benchmark::kMillisecond);

// A "Name:   123 kB" field of /proc/self/status, in kB.
long StatusKb(std::string_view field) {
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
                                ? Repeat(Realistic(), kPathologicalSize)
                                : PathologicalInput(static_cast<Pathology>(state.range(0)));
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    pid_t child = fork();
    if (child == 0) {
      long before = StatusKb("VmRSS");
      benchmark::DoNotOptimize(RenderRestructuredText(input));
      long grown = StatusKb("VmHWM") - before;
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
