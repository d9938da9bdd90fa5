/*
 * Pins the output of treebankWords with a table of sentences and their exact words, covering
 * contractions, numbers, quotes, brackets and blank input. Many rows depend on the order of the
 * rules as well as on the rules themselves. In "John's, isn't" the comma is set apart first, which
 * leaves the space after 's that the clitic rule needs in order to match.
 */
#include "tools/language/treebank.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace licensedb::internal::nlp {
namespace {

using Words = std::vector<std::string>;

TEST(TreebankWordsTest, Sentences) {
  const struct {
    std::string sentence;
    Words want;
  } cases[] = {
      {"Don't stop.", {"Do", "n't", "stop", "."}},
      {"I can't go", {"I", "ca", "n't", "go"}},
      {"It's John's, isn't it?", {"It", "'s", "John", "'s", ",", "is", "n't", "it", "?"}},
      {"We'll see; they've gone: done",
       {"We", "'ll", "see", ";", "they", "'ve", "gone", ":", "done"}},
      {"I cannot wait", {"I", "can", "not", "wait"}},
      // Numbers keep their inner periods and commas; only the final period stands apart.
      {"Version 2.0 costs $1,000.", {"Version", "2.0", "costs", "$", "1,000", "."}},
      {"Meet at 10:30 a.m. in the U.S. office",
       {"Meet", "at", "10:30", "a.m.", "in", "the", "U.S.", "office"}},
      {"Licensed under the Apache License, Version 2.0",
       {"Licensed", "under", "the", "Apache", "License", ",", "Version", "2.0"}},
      // Quotes become Treebank quotes; brackets and the period behind them stand apart.
      {"He said \"hi\" (twice).", {"He", "said", "``", "hi", "''", "(", "twice", ")", "."}},
      {"\"Quoted.\"", {"``", "Quoted", ".", "''"}},
      {"Wait... what?!", {"Wait", "...", "what", "?", "!"}},
      {"a--b & c", {"a", "--", "b", "&", "c"}},
      {"See docs/LICENSE.md, please.", {"See", "docs/LICENSE.md", ",", "please", "."}},
      {"", {}},
      {" \t\n ", {}},
  };
  // The row with "Quoted." inside quotes shows the final period splitting off although a closing
  // quote follows it. The empty and blank rows hold because padding adds only spaces, which the
  // word scan skips.
  for (const auto& c : cases) {
    EXPECT_EQ(treebankWords(c.sentence), c.want) << c.sentence;
  }
}

}  // namespace
}  // namespace licensedb::internal::nlp
