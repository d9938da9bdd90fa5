// Part-of-speech tagging with an averaged perceptron and Penn Treebank tags: greedy, left to
// right, with a tag dictionary for frequent unambiguous words. A TaggerModel is read-only once
// built, so any number of threads may tag with it at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace licensedb::internal::nlp {

struct TaggedWord {
  std::string word;
  std::string tag;

  bool operator==(const TaggedWord&) const = default;
};

// The learnt weights. Features and words are known by their 64-bit hashes (featureHash), each
// table sorted by hash so that lookups are binary searches.
struct TaggerModel {
  // The tags, by class index (at most 255).
  std::vector<std::string> classes;
  // Words that always take one tag: hash of the word and the class index.
  std::vector<std::uint64_t> tagdictWords;
  std::vector<std::uint8_t> tagdictClasses;
  // Feature i owns entries [featureOffsets[i], featureOffsets[i + 1]) of the entry arrays.
  std::vector<std::uint64_t> features;
  std::vector<std::uint32_t> featureOffsets;
  std::vector<std::uint8_t> entryClasses;
  std::vector<float> entryWeights;

  bool operator==(const TaggerModel&) const = default;
};

// Weights are stored as 16-bit multiples of one power of two: the exponent that fits the largest
// magnitude of `weights` (0 for no weights), and the weights rounded to multiples of 2^exponent.
int weightExponent(const std::vector<float>& weights);
void quantizeWeights(std::vector<float>& weights);

// FNV-1a over `text`, continuing from `seed`.
std::uint64_t featureHash(std::string_view text, std::uint64_t seed = 0xcbf29ce484222325ULL);

// Tags the words of one sentence; empty words are dropped.
std::vector<TaggedWord> tagWords(const TaggerModel& model, const std::vector<std::string>& words);

// One annotated sentence for training.
struct TrainingSentence {
  std::vector<std::string> words;
  std::vector<std::string> tags;
};

struct TrainingOptions {
  int iterations = 5;
  std::uint64_t seed = 1;
  // A word joins the tag dictionary when seen this often, with one tag at least this share of it.
  int tagdictMinCount = 20;
  double tagdictMinShare = 0.97;
  // Averaged weights smaller than this in magnitude are left out of the model.
  float pruneBelow = 0.0F;
};

// Learns a model from annotated sentences; the same input and options give the same model. Its
// weights are already quantized, so the model tags as its stored form will.
TaggerModel trainTagger(const std::vector<TrainingSentence>& sentences,
                        const TrainingOptions& options);

}  // namespace licensedb::internal::nlp
