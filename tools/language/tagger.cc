/*
 * Tags words with an averaged perceptron over hashed features and trains its model. trainTagger
 * numbers the tags, builds the dictionary of words that go by one tag, lets Trainer predict and
 * correct word by word, and finally writes averaged, quantized weights into sorted arrays that
 * tagWords reads by binary search. Both go left to right, feed each chosen tag into the features
 * of the next words, and share features, contextOf and lookupTagdict. After a change to these, or
 * to the strings hashed in them, a model trained before no longer fits.
 */
#include "tools/language/tagger.h"

#include <pcg_random.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>

namespace licensedb::internal::nlp {
namespace {

constexpr std::string_view kStart[] = {"-START-", "-START2-"};
constexpr std::string_view kEnd[] = {"-END-", "-END2-"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The form of a word in the context window: rare shapes fold into classes, letters lower-cased.
std::string contextForm(std::string_view w) {
  // The order of the tests decides: "2010-11" is !HYPHEN, "1984" !YEAR, "1,000" and "2nd" !DIGITS.
  // A word with a leading hyphen is exempt, so "-5" stays as it is.
  if (w.find('-') != std::string_view::npos && w.front() != '-') return "!HYPHEN";
  if (w.size() == 4 && std::all_of(w.begin(), w.end(), isDigit)) return "!YEAR";
  if (!w.empty() && isDigit(w.front())) return "!DIGITS";
  std::string out(w);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

// contextForm with the letters' case kept.
std::string wordForm(std::string_view w) {
  std::string form = contextForm(w);
  return form.starts_with('!') ? form : std::string(w);
}

// Upper-case letters as X, lower-case as x, digits as d, other bytes kept; runs collapsed.
std::string shape(std::string_view w) {
  std::string out;
  for (char c : w) {
    char s = c >= 'A' && c <= 'Z' ? 'X' : c >= 'a' && c <= 'z' ? 'x' : isDigit(c) ? 'd' : c;
    // The limit below counts collapsed runs, not letters: "Apache2.0" gives "Xxd.d".
    if (out.empty() || out.back() != s) out += s;
    if (out.size() >= 8) break;
  }
  return out;
}

std::string_view suffix(std::string_view w, size_t n) {
  return w.size() <= n ? w : w.substr(w.size() - n);
}

// The feature templates, each hashed under its own seed.
enum Template {
  kBias,
  kSuffix,
  kPrefix,
  kShape,
  kPrevTag,
  kPrev2Tag,
  kPrevTags,
  kWord,
  kPrevTagWord,
  kPrevWord,
  kPrevSuffix,
  kPrev2Word,
  kNextWord,
  kNextSuffix,
  kNext2Word,
  kPrevTagShape,
  kNextShape,
  kLowerWord,
  kTemplates
};

const std::array<std::uint64_t, kTemplates>& templateSeeds() {
  static const std::array<std::uint64_t, kTemplates> seeds = [] {
    static constexpr std::string_view names[kTemplates] = {
        "bias",       "i suffix",      "i pref1",  "i shape",        "i-1 tag",
        "i-2 tag",    "i tag+i-2 tag", "i word",   "i-1 tag+i word", "i-1 word",
        "i-1 suffix", "i-2 word",      "i+1 word", "i+1 suffix",     "i+2 word",
    };
    std::array<std::uint64_t, kTemplates> s{};
    for (int t = 0; t < kTemplates; ++t) s[t] = featureHash(std::string(names[t]) + '\x1f');
    return s;
  }();
  return seeds;
}

std::uint64_t feature(Template t, std::string_view a) { return featureHash(a, templateSeeds()[t]); }
std::uint64_t feature(Template t, std::string_view a, std::string_view b) {
  // Hashing on from the previous hash equals hashing the joined string. The separator keeps the
  // pairs ("ab", "c") and ("a", "bc") from being the same text.
  return featureHash(b, featureHash("\x1f", featureHash(a, templateSeeds()[t])));
}

// The context window of a sentence: two start markers, the words' forms, two end markers.
std::vector<std::string> contextOf(const std::vector<std::string>& words) {
  std::vector<std::string> context;
  context.reserve(words.size() + 4);
  context.emplace_back(kStart[0]);
  context.emplace_back(kStart[1]);
  for (const auto& w : words) context.push_back(contextForm(w));
  context.emplace_back(kEnd[0]);
  context.emplace_back(kEnd[1]);
  return context;
}

void features(const std::vector<std::string>& words, const std::vector<std::string>& context,
              size_t i, std::string_view prev, std::string_view prev2, std::uint64_t* out) {
  // Word i sits at i + 2 in context because of the two start markers; with the two end markers, c
  // - 2 to c + 2 stays in range for each word.
  const size_t c = i + 2;
  const std::string_view word = words[i];
  const std::string wordShape = shape(word);
  out[kBias] = feature(kBias, "");
  out[kSuffix] = feature(kSuffix, suffix(word, 3));
  out[kPrefix] = feature(kPrefix, word.substr(0, 1));
  out[kShape] = feature(kShape, wordShape);
  out[kPrevTag] = feature(kPrevTag, prev);
  out[kPrev2Tag] = feature(kPrev2Tag, prev2);
  out[kPrevTags] = feature(kPrevTags, prev, prev2);
  // The word as written, so that a capitalised word unseen in training ("License") is judged by
  // its shape and context rather than by the common noun it lower-cases to.
  out[kWord] = feature(kWord, wordForm(word));
  out[kLowerWord] = feature(kLowerWord, context[c]);
  out[kPrevTagWord] = feature(kPrevTagWord, prev, context[c]);
  out[kPrevWord] = feature(kPrevWord, context[c - 1]);
  out[kPrevSuffix] = feature(kPrevSuffix, suffix(context[c - 1], 3));
  out[kPrev2Word] = feature(kPrev2Word, context[c - 2]);
  out[kNextWord] = feature(kNextWord, context[c + 1]);
  out[kNextSuffix] = feature(kNextSuffix, suffix(context[c + 1], 3));
  out[kNext2Word] = feature(kNext2Word, context[c + 2]);
  out[kPrevTagShape] = feature(kPrevTagShape, prev, wordShape);
  out[kNextShape] = feature(kNextShape, i + 1 < words.size() ? shape(words[i + 1]) : kEnd[0]);
}

template <typename Scores>
int argmax(const Scores& scores) {
  int best = 0;
  for (int k = 1; k < static_cast<int>(scores.size()); ++k) {
    // A strict comparison, so a tie goes to the lower class number. If no feature is known and the
    // scores are all 0, class 0 wins.
    if (scores[k] > scores[best]) best = k;
  }
  return best;
}

int lookupTagdict(const TaggerModel& model, std::string_view word) {
  // Words are matched by hash alone and with their case kept. The array must be ascending, and
  // tagdictClasses runs parallel to it; -1 leaves the word to the perceptron.
  const std::uint64_t h = featureHash(word);
  auto it = std::lower_bound(model.tagdictWords.begin(), model.tagdictWords.end(), h);
  if (it == model.tagdictWords.end() || *it != h) return -1;
  return model.tagdictClasses[static_cast<size_t>(it - model.tagdictWords.begin())];
}

// The perceptron being trained: per feature, the weight, its running total and when it last
// changed, so that averaging costs nothing per step.
class Trainer {
 public:
  explicit Trainer(int nclasses) : nclasses_(nclasses) {}

  int predict(const std::uint64_t* feats) const {
    std::vector<double> scores(static_cast<size_t>(nclasses_), 0.0);
    for (int t = 0; t < kTemplates; ++t) {
      auto it = weights_.find(feats[t]);
      if (it == weights_.end()) continue;
      for (const Entry& e : it->second) scores[e.cls] += e.weight;
    }
    return argmax(scores);
  }

  void update(int truth, int guess, const std::uint64_t* feats) {
    // Right guesses count too: the average is taken over all predictions, and a weight that stays
    // unchanged goes on earning its share.
    ++instances_;
    if (truth == guess) return;
    for (int t = 0; t < kTemplates; ++t) {
      bump(feats[t], truth, 1.0);
      bump(feats[t], guess, -1.0);
    }
  }

  void average(TaggerModel& model, float pruneBelow) const {
    std::vector<std::uint64_t> keys;
    keys.reserve(weights_.size());
    for (const auto& [key, entries] : weights_) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    // The entries of feature k run from featureOffsets[k] up to featureOffsets[k + 1], so the
    // leading 0 is needed and there is one offset more than there are features. A feature whose
    // entries are all pruned gets neither key nor offset.
    model.featureOffsets.push_back(0);
    for (std::uint64_t key : keys) {
      std::vector<Entry> entries = weights_.at(key);
      std::sort(entries.begin(), entries.end(),
                [](const Entry& a, const Entry& b) { return a.cls < b.cls; });
      size_t kept = 0;
      for (const Entry& e : entries) {
        // Adds the stretch since the last change, which bump has not yet credited. A weight set to
        // 1 at instance 3 and left alone until instance 10 has the total 0 + (10 - 3) * 1 = 7 and
        // the average 0.7.
        const double total = e.total + static_cast<double>(instances_ - e.stamp) * e.weight;
        const auto avg = static_cast<float>(total / static_cast<double>(instances_));
        if (avg == 0.0F || std::abs(avg) < pruneBelow) continue;
        model.entryClasses.push_back(e.cls);
        model.entryWeights.push_back(avg);
        ++kept;
      }
      if (kept == 0) continue;
      model.features.push_back(key);
      model.featureOffsets.push_back(static_cast<std::uint32_t>(model.entryClasses.size()));
    }
  }

 private:
  struct Entry {
    // One byte is enough because trainTagger gives up beyond 255 tags.
    std::uint8_t cls;
    double weight;
    double total;
    long stamp;
  };

  void bump(std::uint64_t key, int cls, double delta) {
    auto& entries = weights_[key];
    auto it =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.cls == cls; });
    if (it == entries.end()) {
      entries.push_back({static_cast<std::uint8_t>(cls), 0.0, 0.0, instances_});
      it = entries.end() - 1;
    }
    // The old weight is credited for the instances it lasted before delta changes it; with the
    // steps swapped, the new weight would be credited for the past. A fresh entry starts at the
    // current stamp and so credits nothing.
    it->total += static_cast<double>(instances_ - it->stamp) * it->weight;
    it->stamp = instances_;
    it->weight += delta;
  }

  int nclasses_;
  long instances_ = 0;
  std::unordered_map<std::uint64_t, std::vector<Entry>> weights_;
};

}  // namespace

int weightExponent(const std::vector<float>& weights) {
  float largest = 0;
  for (float w : weights) largest = std::max(largest, std::abs(w));
  if (!(largest > 0) || !std::isfinite(largest)) return 0;
  // The smallest exponent with largest / 2^e <= 32767.
  int e = std::ilogb(largest) - 14;
  while (std::ldexp(32767.0F, e) < largest) ++e;
  // For a largest weight of 1.0, ilogb gives 0 and e starts at -14; 32767 * 2^-14 is just under 2,
  // so the loop adds nothing. A largest weight between that value and 2 takes one step more, to
  // -13.
  return e;
}

void quantizeWeights(std::vector<float>& weights) {
  const int e = weightExponent(weights);
  // Each weight becomes a whole multiple of 2^e whose factor fits a signed 16-bit integer. With e
  // = -14, 0.7 * 16384 = 11468.8 rounds to 11469, which is about 0.70001 as a weight.
  for (float& w : weights) {
    const float q = std::clamp(std::nearbyint(std::ldexp(w, -e)), -32767.0F, 32767.0F);
    w = std::ldexp(q, e);
  }
}

std::uint64_t featureHash(std::string_view text, std::uint64_t seed) {
  // These are FNV-1a steps from a seed that the caller chooses. Reading the bytes as unsigned
  // keeps the result the same where char is signed; an empty text returns the seed itself.
  std::uint64_t h = seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::vector<TaggedWord> tagWords(const TaggerModel& model, const std::vector<std::string>& input) {
  std::vector<std::string> words;
  words.reserve(input.size());
  for (const auto& w : input) {
    if (!w.empty()) words.push_back(w);
  }
  std::vector<TaggedWord> tagged;
  if (model.classes.empty()) return tagged;
  // With this space reserved, push_back does not move the elements, so the views prev and prev2
  // taken from them stay valid.
  tagged.reserve(words.size());
  const std::vector<std::string> context = contextOf(words);
  std::string_view prev = kStart[0];
  std::string_view prev2 = kStart[1];
  std::vector<float> scores(model.classes.size());
  std::uint64_t feats[kTemplates];
  for (size_t i = 0; i < words.size(); ++i) {
    int cls = lookupTagdict(model, words[i]);
    if (cls < 0) {
      features(words, context, i, prev, prev2, feats);
      std::fill(scores.begin(), scores.end(), 0.0F);
      for (std::uint64_t f : feats) {
        auto it = std::lower_bound(model.features.begin(), model.features.end(), f);
        if (it == model.features.end() || *it != f) continue;
        const auto k = static_cast<size_t>(it - model.features.begin());
        for (std::uint32_t e = model.featureOffsets[k]; e < model.featureOffsets[k + 1]; ++e) {
          scores[model.entryClasses[e]] += model.entryWeights[e];
        }
      }
      cls = argmax(scores);
    }
    tagged.push_back({words[i], model.classes[static_cast<size_t>(cls)]});
    prev2 = prev;
    prev = tagged.back().tag;
  }
  return tagged;
}

TaggerModel trainTagger(const std::vector<TrainingSentence>& sentences,
                        const TrainingOptions& options) {
  TaggerModel model;
  std::map<std::string, int> classIndex;
  for (const auto& s : sentences) {
    for (const auto& t : s.tags) classIndex.emplace(t, 0);
  }
  // The map is ordered by tag, so class numbers do not depend on the order of the sentences.
  for (auto& [tag, index] : classIndex) {
    index = static_cast<int>(model.classes.size());
    model.classes.push_back(tag);
  }
  if (model.classes.empty() || model.classes.size() > 255) return {};

  // The tag dictionary: frequent words that (nearly) always carry one tag.
  std::map<std::string, std::map<std::string, int>> wordTags;
  for (const auto& s : sentences) {
    for (size_t i = 0; i < s.words.size() && i < s.tags.size(); ++i)
      ++wordTags[s.words[i]][s.tags[i]];
  }
  std::vector<std::pair<std::uint64_t, std::uint8_t>> dict;
  for (const auto& [word, tags] : wordTags) {
    int total = 0;
    const std::pair<const std::string, int>* mode = nullptr;
    for (const auto& entry : tags) {
      total += entry.second;
      if (mode == nullptr || entry.second > mode->second) mode = &entry;
    }
    // mode is the commonest tag, the first in tag order on a tie. A word seen 50 times, 49 of them
    // with one tag, has a share of 0.98 and enters if both limits allow it.
    if (total >= options.tagdictMinCount &&
        static_cast<double>(mode->second) / total >= options.tagdictMinShare) {
      dict.emplace_back(featureHash(word), static_cast<std::uint8_t>(classIndex.at(mode->first)));
    }
  }
  // Sorted by hash for the binary search in lookupTagdict, and complete before training starts:
  // dictionary words cause no updates, but their tags still serve as context for the words after
  // them.
  std::sort(dict.begin(), dict.end());
  for (const auto& [h, cls] : dict) {
    model.tagdictWords.push_back(h);
    model.tagdictClasses.push_back(cls);
  }

  Trainer trainer(static_cast<int>(model.classes.size()));
  std::vector<size_t> order(sentences.size());
  std::iota(order.begin(), order.end(), 0);
  pcg32 rng(options.seed);
  std::uint64_t feats[kTemplates];
  for (int iter = 0; iter < options.iterations; ++iter) {
    for (const size_t index : order) {
      const auto& s = sentences[index];
      const size_t n = std::min(s.words.size(), s.tags.size());
      const std::vector<std::string> words(s.words.begin(), s.words.begin() + static_cast<long>(n));
      const std::vector<std::string> context = contextOf(words);
      std::string_view prev = kStart[0];
      std::string_view prev2 = kStart[1];
      for (size_t i = 0; i < n; ++i) {
        int guess = lookupTagdict(model, words[i]);
        if (guess < 0) {
          features(words, context, i, prev, prev2, feats);
          guess = trainer.predict(feats);
          trainer.update(classIndex.at(s.tags[i]), guess, feats);
        }
        prev2 = prev;
        // The guess rather than the true tag goes into the history, so training meets the same
        // kind of wrong context as tagWords does.
        prev = model.classes[static_cast<size_t>(guess)];
      }
    }
    // Fisher-Yates with the seeded generator, so that every platform sees the same order.
    for (size_t i = order.size(); i > 1; --i) {
      std::swap(order[i - 1], order[rng(static_cast<std::uint32_t>(i))]);
    }
  }
  // Averaging comes first, since the exponent shared by the weights follows from the largest
  // averaged one.
  trainer.average(model, options.pruneBelow);
  quantizeWeights(model.entryWeights);
  return model;
}

}  // namespace licensedb::internal::nlp
