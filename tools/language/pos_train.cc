// pos_train: learns the language model of tools/language from the Universal Dependencies English
// Web Treebank. Reads <corpus>/en_ewt-ud-{train,dev,test}.conllu (column 2 the word, column 5
// the Penn Treebank tag, "# text =" lines the raw sentences); learns the sentence splitter's
// parameters from the raw training text and the tagger from the training words; prints tagging
// accuracy on dev and test and writes the model, gzip-compressed, to <out>. Run by hand:
//   pos_train ../shared/corpora/en-ewt tools/assets/data/tagger.model.gz
// The same corpus always gives the same file: a fixed seed, a fixed number of iterations, and a
// gzip header without a time stamp.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/language/model.h"
#include "tools/language/punkt.h"
#include "tools/language/tagger.h"
#include "tools/language/treebank.h"

namespace nlp = licensedb::internal::nlp;

namespace {

struct Corpus {
  std::vector<nlp::TrainingSentence> sentences;
  std::vector<std::string> texts;  // raw text of each sentence
  std::string running;             // raw text, paragraphs separated by blank lines
};

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

bool readCorpus(const std::string& path, Corpus& corpus) {
  std::ifstream in(path);
  if (!in) return false;
  nlp::TrainingSentence current;
  std::string line;
  bool firstInParagraph = true;
  auto flush = [&] {
    if (!current.words.empty()) corpus.sentences.push_back(std::move(current));
    current = {};
  };
  while (std::getline(in, line)) {
    if (line.empty()) {
      flush();
      continue;
    }
    if (line.starts_with("# newpar") || line.starts_with("# newdoc")) {
      if (!corpus.running.empty()) corpus.running += "\n\n";
      firstInParagraph = true;
      continue;
    }
    if (line.starts_with("# text = ")) {
      const std::string text = line.substr(9);
      corpus.texts.push_back(text);
      if (!firstInParagraph) corpus.running += ' ';
      corpus.running += text;
      firstInParagraph = false;
      continue;
    }
    if (line.starts_with('#')) continue;
    const auto fields = splitTabs(line);
    if (fields.size() < 5) continue;
    // Multi-word token ranges ("3-4") and empty nodes ("8.1") are no words of their own.
    if (fields[0].find_first_not_of("0123456789") != std::string::npos) continue;
    std::string word = fields[1];
    const std::string& tag = fields[4];
    // The tokenizer writes double quotes as Treebank quotes; the corpus keeps the raw character.
    if (word == "\"") word = tag == "``" ? "``" : "''";
    current.words.push_back(word);
    current.tags.push_back(tag);
  }
  flush();
  return true;
}

double accuracy(const nlp::TaggerModel& model, const Corpus& corpus) {
  size_t right = 0;
  size_t total = 0;
  for (const auto& s : corpus.sentences) {
    const auto tagged = nlp::tagWords(model, s.words);
    for (size_t i = 0; i < tagged.size() && i < s.tags.size(); ++i)
      right += tagged[i].tag == s.tags[i];
    total += s.tags.size();
  }
  return total == 0 ? 0 : static_cast<double>(right) / static_cast<double>(total);
}

// Precision and recall of the sentence ends that the splitter finds in the sentences of the
// corpus joined by single spaces.
std::pair<double, double> sentenceEnds(const nlp::PunktParameters& params, const Corpus& corpus) {
  std::string joined;
  std::set<size_t> gold;
  for (const auto& t : corpus.texts) {
    joined += t;
    gold.insert(joined.size());
    joined += ' ';
  }
  size_t right = 0;
  const auto split = nlp::splitSentences(joined, params);
  for (std::string_view s : split)
    right += gold.contains(static_cast<size_t>(s.data() - joined.data()) + s.size());
  if (split.empty() || gold.empty()) return {0, 0};
  return {static_cast<double>(right) / static_cast<double>(split.size()),
          static_cast<double>(right) / static_cast<double>(gold.size())};
}

bool writeGzip(const std::string& path, const std::string& data) {
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int code = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (code != Z_STREAM_END) return false;
  std::ofstream file(path, std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pos_train <en-ewt directory> <output .gz>\n";
    return 2;
  }
  const std::string dir = argv[1];
  Corpus train, dev, test;
  if (!readCorpus(dir + "/en_ewt-ud-train.conllu", train) ||
      !readCorpus(dir + "/en_ewt-ud-dev.conllu", dev) ||
      !readCorpus(dir + "/en_ewt-ud-test.conllu", test)) {
    std::cerr << "cannot read the corpus in " << dir << "\n";
    return 1;
  }
  const auto started = std::chrono::steady_clock::now();
  nlp::LanguageModel model;
  model.punkt = nlp::trainPunkt(train.running);
  nlp::TrainingOptions options;
  options.iterations = 10;
  options.pruneBelow = 0.01F;
  model.tagger = nlp::trainTagger(train.sentences, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const std::string bytes = nlp::serializeLanguageModel(model);
  if (!writeGzip(argv[2], bytes)) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 1;
  }
  std::printf("trained in %.1f s: %zu tags, %zu tag-dictionary words, %zu features, %zu weights\n",
              seconds, model.tagger.classes.size(), model.tagger.tagdictWords.size(),
              model.tagger.features.size(), model.tagger.entryWeights.size());
  std::printf(
      "sentence splitter: %zu abbreviations, %zu collocations, %zu sentence starters, "
      "%zu orthographic contexts\n",
      model.punkt.abbreviations.size(), model.punkt.collocations.size(),
      model.punkt.sentenceStarters.size(), model.punkt.orthoContext.size());
  std::printf("tagging accuracy (gold words): train %.4f  dev %.4f  test %.4f\n",
              accuracy(model.tagger, train), accuracy(model.tagger, dev),
              accuracy(model.tagger, test));
  for (const auto& [name, corpus] : {std::pair{"dev", &dev}, std::pair{"test", &test}}) {
    const auto [precision, recall] = sentenceEnds(model.punkt, *corpus);
    std::printf("sentence ends on %s: precision %.4f  recall %.4f\n", name, precision, recall);
  }
  std::printf("model: %zu bytes, %s\n", bytes.size(), argv[2]);
  return 0;
}
