// Cost of the language components: tokenizing, tagging and chunking README prose (words/s), and
// loading the embedded language model (time, and heap that the loaded model holds).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "tools/assets/assets.h"
#include "tools/language/chunker.h"
#include "tools/language/model.h"
#include "tools/language/tagger.h"
#include "tools/language/tokenizer.h"

namespace licensedb::internal::nlp {
namespace {

// About 10 KB of README prose: installation, usage, contributing and license sections.
const std::string& readmeText() {
  // Built once and shared, so the benchmarks work on the same text. Whole sections are repeated
  // until 10,000 bytes are reached, then the license section is added once.
  static const std::string text = [] {
    const std::string section =
        "## Installation\n\nInstall the package with pip: run `pip install tinytool` in a "
        "virtual environment. Python 3.8 or newer is required, and the tests need pytest 7.0.\n\n"
        "## Usage\n\nImport the module and call run() with the path of your project. The tool "
        "prints one line per file, e.g. the name and the size in bytes. See the docs for more "
        "options, such as --verbose and --json.\n\n## Contributing\n\nPull requests are "
        "welcome! Please open an issue first to discuss what you would like to change, and make "
        "sure that the tests pass. Dr. Jane Doe and Mr. John Smith review the changes.\n\n";
    std::string t;
    while (t.size() < 10000) t += section;
    t += "## License\n\nCopyright (c) 2020 Jane Doe. This project is licensed under the MIT "
         "License - see the LICENSE file for details.\n";
    return t;
  }();
  return text;
}

size_t wordCount() {
  size_t n = 0;
  for (const auto& s : tokenizeSentences(readmeText())) n += s.size();
  return n;
}

void BM_Tokenize(benchmark::State& state) {
  const std::string& text = readmeText();
  // Loads the model before the timed loop, so that its one-time cost is not charged to the first
  // iteration.
  languageModel();
  for (auto _ : state) benchmark::DoNotOptimize(tokenizeSentences(text));
  // wordCount() tokenizes the text again, but only after the loop, when the timer has stopped.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * wordCount()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMicrosecond);

void BM_Tag(benchmark::State& state) {
  // Sentences are split outside the loop, so that only tagging is timed. The partOfSpeechTagger()
  // call inside costs little once the model is loaded, since languageModel() then just returns the
  // shared object.
  const auto sentences = tokenizeSentences(readmeText());
  for (auto _ : state) {
    for (const auto& s : sentences) benchmark::DoNotOptimize(tagWords(partOfSpeechTagger(), s));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * wordCount()));
}
BENCHMARK(BM_Tag)->Unit(benchmark::kMicrosecond);

// Tokenize, tag and chunk 10 KB of README prose.
void BM_TokenizeTagChunk(benchmark::State& state) {
  const std::string& text = readmeText();
  languageModel();
  for (auto _ : state) {
    std::vector<TaggedWord> tagged;
    for (const auto& s : tokenizeSentences(text)) {
      // All sentences go into one list, moved rather than copied, and are chunked in a single
      // call.
      for (auto& w : tagWords(partOfSpeechTagger(), s)) tagged.push_back(std::move(w));
    }
    benchmark::DoNotOptimize(chunkWords(tagged, namedEntityPattern()));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * wordCount()));
}
BENCHMARK(BM_TokenizeTagChunk)->Unit(benchmark::kMicrosecond);

// What the first README search pays once: decompress and parse the embedded model.
void BM_LoadModel(benchmark::State& state) {
  size_t held = 0;
  for (auto _ : state) {
    // uordblks counts the bytes in allocated heap blocks; the difference to a later reading is
    // what stayed allocated in between.
    const size_t before = mallinfo2().uordblks;
    // Goes around languageModel(), which loads only once per process and would leave nothing to
    // time from the second iteration on.
    auto bytes = assets::Asset("tagger.model");
    auto model = parseLanguageModel(*bytes);
    // Frees the decompressed bytes before the second reading, so that held covers the parsed model
    // and not its input. clear() alone would keep the capacity.
    bytes->clear();
    bytes->shrink_to_fit();
    held = mallinfo2().uordblks - before;
    benchmark::DoNotOptimize(model);
  }
  // held is overwritten in each iteration, so this reports the last one, in units of 1,048,576
  // bytes.
  state.counters["heap_MB"] = static_cast<double>(held) / (1 << 20);
}
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond);

// The decompression alone, of the load above.
void BM_DecompressModel(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(assets::Asset("tagger.model"));
}
BENCHMARK(BM_DecompressModel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace licensedb::internal::nlp
