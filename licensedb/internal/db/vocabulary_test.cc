/*
 * Looks words up by text and by index in a built vocabulary, in a view of its parts and in a copy
 * of that view, then hands View parts that do not fit together or hold wrong values. Sizes that do
 * not fit must be refused by View itself; wrong values must pass it and do no harm in Find.
 */
#include "licensedb/internal/db/vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace licensedb::internal::db {
namespace {

TEST(VocabularyTest, FindsEachWordAtItsPosition) {
  // The empty word is a word like any other.
  const std::vector<std::string_view> words = {"", "a", "ab", "abc", "b", "licence", "license"};
  const Vocabulary v(words);
  ASSERT_EQ(v.size(), words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(v.Find(words[i]), static_cast<int>(i)) << words[i];
    EXPECT_EQ(v.Word(i), words[i]);
  }
  // Near misses: a prefix of a word, a word with one more letter, another case, a leading space.
  for (std::string_view missing : {"c", "abcd", "A", " a", "licens"}) {
    EXPECT_EQ(v.Find(missing), -1) << missing;
  }
  EXPECT_EQ(Vocabulary().Find(""), -1);
  EXPECT_EQ(Vocabulary().size(), 0u);

  auto view = Vocabulary::View(v.Bytes(), v.Offsets(), v.Slots());
  ASSERT_TRUE(view.has_value()) << view.error().Text();
  EXPECT_TRUE(*view == v);
  EXPECT_EQ(view->Find("abc"), 3);
  const Vocabulary copy = *view;
  EXPECT_EQ(copy.Find("license"), 6);
}

TEST(VocabularyTest, DamagedPartsFindWrongWordsAtWorst) {
  const Vocabulary v(std::vector<std::string_view>{"a", "bb", "ccc"});
  EXPECT_FALSE(Vocabulary::View(v.Bytes(), {}, v.Slots()).has_value());
  const std::vector<uint32_t> threeSlots = {1, 2, 3};
  EXPECT_FALSE(Vocabulary::View(v.Bytes(), v.Offsets(), threeSlots).has_value());

  const std::vector<uint32_t> offsets(v.Offsets().begin(), v.Offsets().end());
  const std::vector<uint32_t> slots(v.Slots().begin(), v.Slots().end());
  struct Case {
    const char* name;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> slots;
  };
  // The bytes are "abbccc" in 8 slots. Offset 99 makes word 2 empty, slots of 50 exceed the 3
  // words and are skipped, and slots of 2 all name "bb", so other searches end after 8 probes.
  const std::vector<Case> cases = {
      {"offsets past the bytes", {0, 1, 3, 99}, slots},
      {"offsets going back", {0, 3, 1, 6}, slots},
      {"slots past the words", offsets, std::vector<uint32_t>(slots.size(), 50)},
      {"no empty slot", offsets, std::vector<uint32_t>(slots.size(), 2)},
  };
  for (const Case& c : cases) {
    auto damaged = Vocabulary::View(v.Bytes(), c.offsets, c.slots);
    ASSERT_TRUE(damaged.has_value()) << c.name;
    for (std::string_view word : {"a", "bb", "ccc", "x", ""}) {
      const int index = damaged->Find(word);
      EXPECT_LT(index, static_cast<int>(damaged->size())) << c.name;
      // A hit may be at a wrong index, but the word there must equal the one sought.
      if (index >= 0) {
        EXPECT_EQ(damaged->Word(static_cast<size_t>(index)), word) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace licensedb::internal::db
