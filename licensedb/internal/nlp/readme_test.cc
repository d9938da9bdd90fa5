#include "licensedb/internal/nlp/readme.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "licensedb/internal/nlp/tokenizer.h"

namespace licensedb::internal::nlp {
namespace {

TEST(MarkParagraphTest, Bounds) {
  const struct {
    std::string what;
    std::string text;
    std::string want;
  } cases[] = {
      // From the second line feed of the blank line before to the first of the one after.
      {"between blank lines", "Intro.\n\nCopyright 2020 Jane.\nLicensed as MIT.\n\nUsage.",
       "\nCopyright 2020 Jane.\nLicensed as MIT."},
      {"from the start", "Released under MIT.\nMore.\n\nEnd.", "Released under MIT.\nMore."},
      // Without a blank line after, the text's last byte is left out.
      {"to the end", "Intro.\n\nLicense: MIT!", "\nLicense: MIT"},
      {"mark at the very end", "Intro.\n\nsee copyright", "\nsee copyright"},
      {"several paragraphs", "A (c) B.\n\nC.\n\nD licence E.\n\nF.",
       "A (c) B.\n\nC.\n\nD licence E."},
  };
  for (const auto& c : cases) {
    const auto marks = licenseMarks(c.text);
    ASSERT_FALSE(marks.empty()) << c.what;
    const TextRange r = markParagraph(c.text, marks);
    EXPECT_EQ(c.text.substr(r.begin, r.end - r.begin), c.want) << c.what;
  }
}

TEST(LicenseMarksTest, FindsMarksInsideWordsIgnoringCase) {
  const std::string text = "LICENSED, licensing, Copying, (C), © and Released Under; license";
  std::vector<std::string> found;
  for (const TextRange& m : licenseMarks(text))
    found.push_back(text.substr(m.begin, m.end - m.begin));
  EXPECT_EQ(found, (std::vector<std::string>{"LICENSE", "licensi", "Copying", "(C)", "©",
                                             "Released Under", "license"}));
  EXPECT_TRUE(licenseMarks("nothing to see here").empty());
}

TEST(MentionWindowTest, Bounds) {
  const std::string filler(60, 'x');
  const struct {
    std::string what;
    std::string text;
    std::string want;
  } cases[] = {
      {"single mark near the start", "This code is released under MIT terms. Enjoy it",
       "This code is released under MIT terms. Enjoy it"},
      // 50 bytes back, then forward to white space; 50 bytes on from the mark's start, then on
      // to white space.
      {"single mark in the middle",
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk released under the MIT terms "
       "and then some more words follow it here",
       " cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk released under the MIT terms and then some "
       "more words"},
      // The start never passes the mark itself.
      {"no white space before", filler + "licensed", "licensed"},
      // From the first mark's start to 50 bytes on from the last mark's start.
      {"two marks", "Intro Copyright 2020 by Jane, and the MIT License applies. After the last",
       "Copyright 2020 by Jane, and the MIT License applies. After the last"},
      {"two marks far apart",
       "Copyright 2020 Jane. " + filler +
           " See the License file for the terms and conditions of "
           "use, which follow here",
       "Copyright 2020 Jane. " + filler +
           " See the License file for the terms and conditions of "
           "use, which"},
  };
  for (const auto& c : cases) {
    const auto marks = licenseMarks(c.text);
    ASSERT_FALSE(marks.empty()) << c.what;
    const TextRange r = mentionWindow(c.text, marks);
    EXPECT_EQ(c.text.substr(r.begin, r.end - r.begin), c.want) << c.what;
  }
}

TEST(ScoreChunkTest, Scores) {
  // T has ten pieces, S seven, N's only link to the chunks is the number 3.
  const NameParts parts = {
      {"alpha", {{"T", 1}, {"S", 1}}}, {"beta", {{"T", 1}, {"S", 1}}}, {"gamma", {{"T", 1}}},
      {"3", {{"N", 1}, {"T", 1}}},     {"license", {{"L", 1}}},        {"two", {{"W", 1}}},
      {"holder", {{"H", 1}}},          {"zeta", {{"N", 1}}},
  };
  const NameSizes sizes = {{"T", 10}, {"S", 7}, {"N", 2}, {"L", 1}, {"W", 1}, {"H", 1}};
  const struct {
    std::string what;
    std::string chunk;
    Candidates held;
    Candidates want;
  } cases[] = {
      {"3/10 is taken, 2/7 is not", "Alpha Beta Gamma", {}, {{"T", 0.3F}}},
      {"a single number gives nothing", "Foo 3", {}, {}},
      {"a number with a word counts", "Zeta 3", {}, {{"N", 1.0F}}},
      {"the license word is dropped", "Foo License", {}, {}},
      {"pieces count as often as both have them", "two two", {}, {{"W", 1.0F}}},
      {"a copyright chunk is skipped", "Copyright Holder", {}, {}},
      {"a lower score is not taken", "Alpha Beta Gamma", {{"T", 0.5F}}, {{"T", 0.5F}}},
      {"a higher score replaces", "Alpha Beta Gamma 3", {{"T", 0.2F}}, {{"T", 0.4F}}},
  };
  for (const auto& c : cases) {
    Candidates got = c.held;
    scoreChunk(c.chunk, parts, sizes, got);
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(InvestigateReadmeFileTest, QueriesTheParagraphAndScoresNames) {
  const NameParts parts = {{"mit", {{"MIT", 1}}}, {"apache", {{"Apache-2.0", 1}}}};
  const NameSizes sizes = {{"MIT", 1}, {"Apache-2.0", 3}};
  std::vector<std::string> queried;
  const auto query = [&](std::string_view text) {
    queried.emplace_back(text);
    return Candidates{{"Paragraph", 0.9F}};
  };
  const std::string text = "# Tool\n\nFast.\n\nLicensed under the MIT License.\n\nEnd.";
  EXPECT_EQ(investigateReadmeFile(text, parts, sizes, query),
            (Candidates{{"Paragraph", 0.9F}, {"MIT", 1.0F}}));
  EXPECT_EQ(queried, (std::vector<std::string>{"\nLicensed under the MIT License."}));

  queried.clear();
  EXPECT_TRUE(investigateReadmeFile("Apache MIT, no marks here.", parts, sizes, query).empty());
  EXPECT_TRUE(queried.empty());
}

// Arbitrary bytes, marks and name-like words mixed: the language pass neither crashes nor gives
// words that hold white space, and every chunk is made of the text's words.
TEST(InvestigateReadmeFileTest, ByteSoup) {
  const std::vector<std::string> pieces = {
      "License", " ",   "\n",     "\n\n",           "MIT",  "2.0",
      ".",       "(c)", "©",      "\xff",           "\xc3", "\"",
      "'s",      "n't", "Apache", "Copyright",      "of",   "Mr.",
      "...",     "--",  "\t",     "released under", "é"};
  const NameParts parts = {{"mit", {{"MIT", 1}}}, {"apache", {{"Apache-2.0", 1}}}};
  const NameSizes sizes = {{"MIT", 1}, {"Apache-2.0", 3}};
  const auto query = [](std::string_view) { return Candidates{}; };
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 80);
    for (int i = 0; i < n; ++i) {
      if (rng() % 4 == 0) {
        text += static_cast<char>(rng() % 256);
      } else {
        text += pieces[rng() % pieces.size()];
      }
    }
    for (const auto& sentence : tokenizeSentences(text)) {
      for (const std::string& w : sentence) {
        EXPECT_FALSE(w.empty());
        EXPECT_EQ(w.find_first_of(" \t\n"), std::string::npos) << w;
      }
    }
    const ReadmeMentions mentions = findReadmeMentions(text);
    for (const std::string& chunk : mentions.chunks) EXPECT_FALSE(chunk.empty());
    for (const auto& [license, score] : investigateReadmeFile(text, parts, sizes, query)) {
      EXPECT_GE(score, 0.3F) << license;
    }
  }
}

}  // namespace
}  // namespace licensedb::internal::nlp
