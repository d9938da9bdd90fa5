#include "tools/language/punkt.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/language/model.h"
#include "tools/language/tokenizer.h"

namespace licensedb::internal::nlp {
namespace {

using Sentences = std::vector<std::string>;

Sentences split(std::string_view text, const PunktParameters& params) {
  Sentences out;
  for (std::string_view s : splitSentences(text, params)) out.emplace_back(s);
  return out;
}

TEST(SplitSentencesTest, WithTheEmbeddedParameters) {
  const struct {
    std::string text;
    Sentences want;
  } cases[] = {
      {"Licensed under the MIT License. See LICENSE for details.",
       {"Licensed under the MIT License.", "See LICENSE for details."}},
      // Learnt abbreviations and initials do not end a sentence.
      {"Mr. Smith wrote it. He left.", {"Mr. Smith wrote it.", "He left."}},
      {"Ask J. Doe about it, e.g. by mail.", {"Ask J. Doe about it, e.g. by mail."}},
      {"Version 2.0 is out! Try it? Yes", {"Version 2.0 is out!", "Try it?", "Yes"}},
      // Closing quotes and brackets stay with the sentence they close.
      {"He said \"stop.\" Then he left.", {"He said \"stop.\"", "Then he left."}},
      {"(See the docs.) Done.", {"(See the docs.)", "Done."}},
      {"no final period", {"no final period"}},
      {"# Tool\n\n## License\nLicensed as MIT. Enjoy",
       {"# Tool", "## License\nLicensed as MIT.", "Enjoy"}},
      {"  padded.\n\n", {"padded."}},
      {"", {}},
      {" \n\t ", {}},
  };
  const PunktParameters& params = languageModel().punkt;
  for (const auto& c : cases) {
    EXPECT_EQ(split(c.text, params), c.want) << c.text;
  }
}

TEST(SplitSentencesTest, EmptyParametersBreakAtEveryPeriod) {
  EXPECT_EQ(split("Dr. No. Yes", PunktParameters{}), (Sentences{"Dr.", "No.", "Yes"}));
}

// A short type that nearly always carries its period becomes an abbreviation; one often seen
// without it does not.
TEST(TrainPunktTest, LearnsAbbreviationsFromRunningText) {
  std::string text;
  for (int i = 0; i < 30; ++i) {
    text +=
        "It weighs ca. five kilos. The kilos add up to more. We carry the box home. Home is near. ";
  }
  const PunktParameters params = trainPunkt(text);
  EXPECT_TRUE(params.abbreviations.contains("ca"));
  EXPECT_FALSE(params.abbreviations.contains("kilos"));
  EXPECT_FALSE(params.abbreviations.contains("home"));
  EXPECT_EQ(split("It weighs ca. five kilos. We carry it.", params),
            (Sentences{"It weighs ca. five kilos.", "We carry it."}));
  EXPECT_EQ(trainPunkt(text), params);
}

TEST(TokenizeWordsTest, SplitsSentencesThenWords) {
  EXPECT_EQ(tokenizeWords("Use Apache 2.0. It's free."),
            (std::vector<std::string>{"Use", "Apache", "2.0", ".", "It", "'s", "free", "."}));
}

// Arbitrary bytes and the pieces that the rules act on, mixed: every word is non-empty and holds no
// white space.
TEST(TokenizeSentencesTest, ByteSoup) {
  // What the sentence splitter and the word rules act on: sentence ends, abbreviations,
  // contractions, quotes, numbers and every kind of white space, with broken UTF-8.
  const std::vector<std::string> pieces = {
      "Word", "word", " ",   "  ",   "\n",  "\n\n",  "\t",   "\r", ".",  "...",
      "?",    "!",    "Mr.", "e.g.", "2.0", "1,000", "n't",  "'s", "\"", "``",
      "''",   "(",    ")",   "--",   "-",   "\xff",  "\xc3", "é",  "©"};
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> piece(0, pieces.size());  // pieces.size(): a random byte
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int n = static_cast<int>(rng() % 80); n > 0; --n) {
      const size_t k = piece(rng);
      text += k < pieces.size() ? pieces[k] : std::string(1, static_cast<char>(rng() % 256));
    }
    for (const auto& sentence : tokenizeSentences(text)) {
      for (const std::string& w : sentence) {
        EXPECT_FALSE(w.empty());
        EXPECT_EQ(w.find_first_of(" \t\n"), std::string::npos) << w;
      }
    }
  }
}

}  // namespace
}  // namespace licensedb::internal::nlp
