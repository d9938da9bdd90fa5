/*
 * Checks tagging from two sides: the tagger behind partOfSpeechTagger() must do well on real
 * sentences, and a model trained inside the test must pick up context from a tiny corpus. Gold
 * data is written as word/TAG text, which annotated turns into parallel word and tag lists, while
 * tagsOf reduces results to their tags so that a whole sentence compares in one expectation. The
 * hand-tagged sample hands its gold words straight to tagWords; the license sentences pass through
 * tokenizeWords first, so they also fail when word splitting changes.
 */
#include "tools/language/tagger.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/language/model.h"
#include "tools/language/tokenizer.h"

namespace licensedb::internal::nlp {
namespace {

// "word/TAG word/TAG" to a training sentence.
TrainingSentence annotated(const std::string& text) {
  TrainingSentence s;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    // The last slash divides the item, so a word may contain slashes itself, and "./." gives the
    // word "." with the tag ".". An item without a slash would become both word and tag, because
    // npos + 1 wraps to 0.
    const size_t slash = item.rfind('/');
    s.words.push_back(item.substr(0, slash));
    s.tags.push_back(item.substr(slash + 1));
  }
  return s;
}

std::vector<std::string> tagsOf(const std::vector<TaggedWord>& words) {
  std::vector<std::string> tags;
  for (const auto& w : words) tags.push_back(w.tag);
  return tags;
}

// Hand-tagged README prose, not taken from any corpus.
const char* const kSample[] = {
    "This/DT project/NN is/VBZ licensed/VBN under/IN the/DT MIT/NNP License/NNP ./.",
    "Contributions/NNS are/VBP welcome/JJ ./.",
    "You/PRP can/MD install/VB the/DT package/NN with/IN pip/NN ./.",
    "The/DT library/NN runs/VBZ on/IN Linux/NNP and/CC Windows/NNP ./.",
    "Please/UH open/VB an/DT issue/NN if/IN you/PRP find/VBP a/DT bug/NN ./.",
    "It/PRP was/VBD written/VBN by/IN a/DT small/JJ team/NN in/IN Berlin/NNP ./.",
    "We/PRP do/VBP n't/RB support/VB older/JJR versions/NNS ./.",
    "The/DT tests/NNS take/VBP about/RB two/CD minutes/NNS ./.",
    "Read/VB the/DT documentation/NN before/IN you/PRP start/VBP ./.",
    ("The/DT new/JJ release/NN fixes/VBZ several/JJ bugs/NNS and/CC adds/VBZ a/DT faster/JJR "
     "parser/NN ./."),
    "She/PRP has/VBZ been/VBN working/VBG on/IN this/DT code/NN since/IN 2019/CD ./.",
    "Thanks/NNS to/IN everyone/NN who/WP helped/VBD !/.",
    "Run/VB the/DT script/NN and/CC check/VB the/DT output/NN ./.",
    "Send/VB your/PRP$ questions/NNS to/IN the/DT mailing/NN list/NN ./.",
};

TEST(PartOfSpeechTaggerTest, AccuracyOnHandTaggedSample) {
  size_t right = 0;
  size_t total = 0;
  for (const char* line : kSample) {
    const TrainingSentence gold = annotated(line);
    const auto tagged = tagWords(partOfSpeechTagger(), gold.words);
    // The loop below pairs results with gold tags by index, which is valid only if tagWords
    // dropped no word.
    ASSERT_EQ(tagged.size(), gold.tags.size()) << line;
    for (size_t i = 0; i < tagged.size(); ++i) right += tagged[i].tag == gold.tags[i];
    total += gold.tags.size();
  }
  // The share is taken over the tokens of all sentences together, punctuation included: of 114
  // tokens at least 103 must be right, so 11 may miss.
  EXPECT_GE(static_cast<double>(right) / static_cast<double>(total), 0.9)
      << right << " of " << total;
}

// The sentences the README search lives on: license names come out as proper nouns.
TEST(PartOfSpeechTaggerTest, LicenseSentences) {
  const struct {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"Licensed under the Apache License, Version 2.0",
       {"VBN", "IN", "DT", "NNP", "NNP", ",", "NNP", "CD"}},
      {"This project is released under the MIT License.",
       {"DT", "NN", "VBZ", "VBN", "IN", "DT", "NNP", "NNP", "."}},
      {"Distributed under the GNU General Public License.",
       {"VBN", "IN", "DT", "NNP", "NNP", "NNP", "NNP", "."}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tagsOf(tagWords(partOfSpeechTagger(), tokenizeWords(c.text))), c.want) << c.text;
  }
}

TEST(TagWordsTest, DropsEmptyWordsAndKeepsTheRest) {
  const auto tagged = tagWords(partOfSpeechTagger(), {"", "MIT", "", "License", ""});
  ASSERT_EQ(tagged.size(), 2u);
  EXPECT_EQ(tagged[0].word, "MIT");
  EXPECT_EQ(tagged[1].word, "License");
  EXPECT_TRUE(tagWords(partOfSpeechTagger(), {}).empty());
  // A model without classes has no tag to give, so the result is empty rather than words with
  // blank tags.
  EXPECT_TRUE(tagWords(TaggerModel{}, {"word"}).empty());
}

// A tiny corpus in which the tag of "run" depends on the word before it: the perceptron must
// learn the context, and the tag dictionary must take the unambiguous words.
TEST(TrainTaggerTest, LearnsContextAndIsReproducible) {
  // Thirty rounds give each word 30 occurrences, except "run" with 60, half NN and half VBP. Its
  // best share of 0.5 is below the default 0.97, which keeps it out of the tag dictionary; the
  // others pass the minimum of 20 with a share of 1.
  std::vector<TrainingSentence> corpus;
  for (int i = 0; i < 30; ++i) {
    corpus.push_back(annotated("the/DT run/NN ended/VBD"));
    corpus.push_back(annotated("we/PRP run/VBP fast/RB"));
    corpus.push_back(annotated("a/DT dog/NN barked/VBD"));
  }
  TrainingOptions options;
  options.tagdictMinCount = 20;
  const TaggerModel model = trainTagger(corpus, options);
  EXPECT_EQ(tagsOf(tagWords(model, {"the", "run", "ended"})),
            (std::vector<std::string>{"DT", "NN", "VBD"}));
  EXPECT_EQ(tagsOf(tagWords(model, {"we", "run", "fast"})),
            (std::vector<std::string>{"PRP", "VBP", "RB"}));
  EXPECT_EQ(model.tagdictWords.size(), 7u);  // every word but "run"
  // Equality compares the weights too, so a second training must repeat exactly, not merely tag
  // alike.
  EXPECT_EQ(trainTagger(corpus, options), model);
  EXPECT_TRUE(trainTagger({}, options).classes.empty());
}

}  // namespace
}  // namespace licensedb::internal::nlp
