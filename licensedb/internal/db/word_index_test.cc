#include "licensedb/internal/db/word_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace licensedb::internal::db {
namespace {

// Random words, many of them repeated and some empty, numbered in the order first met, from a
// table sized for none of them, so that it grows many times: every answer is what a map gives.
TEST(WordIndexTest, NumbersWordsAsAMapDoes) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> length(0, 6), letter('a', 'd');
  std::vector<std::string> words(20000);
  for (std::string& w : words) {
    w.resize(static_cast<size_t>(length(rng)));
    for (char& c : w) c = static_cast<char>(letter(rng));
  }
  WordIndex index;
  std::unordered_map<std::string, int32_t> expected;
  for (const std::string& w : words) {
    const auto next = static_cast<int32_t>(expected.size());
    const auto [it, isNew] = expected.try_emplace(w, next);
    const auto [number, inserted] = index.Insert(w, next);
    ASSERT_EQ(inserted, isNew) << w;
    ASSERT_EQ(number, it->second) << w;
  }
  EXPECT_EQ(index.size(), expected.size());
  for (const auto& [w, number] : expected) EXPECT_EQ(index.Find(w), number) << w;
  for (const char* absent : {"eeee", "abcde ", "A", "aaaaaaa"}) EXPECT_EQ(index.Find(absent), -1);
  EXPECT_EQ(WordIndex().Find(""), -1);
}

}  // namespace
}  // namespace licensedb::internal::db
