#include "tools/language/chunker.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace licensedb::internal::nlp {
namespace {

// "A/NNP of/IN B/NNP" to tagged words.
std::vector<TaggedWord> tagged(const std::string& text) {
  std::vector<TaggedWord> words;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    const size_t slash = item.rfind('/');
    words.push_back({item.substr(0, slash), item.substr(slash + 1)});
  }
  return words;
}

TEST(ChunkWordsTest, NamedEntities) {
  const struct {
    std::string words;
    std::vector<std::string> want;
  } cases[] = {
      {"the/DT MIT/NNP License/NNP applies/VBZ", {"MIT License"}},
      {"Apache/NNP License/NNP ,/, Version/NNP 2.0/CD", {"Apache License", "Version 2.0"}},
      // Numbers before, between and after proper nouns.
      {"3/CD Foo/NNP 1/CD Bar/NNP 2/CD", {"3 Foo 1 Bar 2"}},
      // Prepositions join runs, with numbers after them; a trailing preposition is left out.
      {"Bank/NNP of/IN America/NNP", {"Bank of America"}},
      {"Foo/NNP in/IN 2/CD Bar/NNPS", {"Foo in 2 Bar"}},
      {"Foo/NNP for/IN all/DT", {"Foo"}},
      {"Foo/NNP of/IN the/DT Bar/NNP", {"Foo", "Bar"}},
      {"Foo/NNP is/VBZ Bar/NNP", {"Foo", "Bar"}},
      // Plural proper nouns count; numbers alone do not.
      {"United/NNP States/NNPS", {"United States"}},
      {"1/CD 2/CD three/CD", {}},
      // Tags longer than four characters are cut, so that every word keeps its place.
      {"(/-LRB- GNU/NNP GPL/NNP )/-RRB- v3/NN", {"GNU GPL"}},
      {"a/DT", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chunkWords(tagged(c.words), namedEntityPattern()), c.want) << c.words;
  }
}

TEST(ChunkWordsTest, MatchesDoNotOverlapAndCoverTheLongestRun) {
  EXPECT_EQ(chunkWords(tagged("A/NNP 1/CD of/IN B/NNP 2/CD ,/, C/NNP"), namedEntityPattern()),
            (std::vector<std::string>{"A 1 of B 2", "C"}));
}

}  // namespace
}  // namespace licensedb::internal::nlp
