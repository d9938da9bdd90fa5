/*
 * Tests lookups by key over flat parts: a pool of bytes, entries that give each key a run of
 * items, and the items, which are pool references or template spans. Each test lays the parts out
 * by hand, wraps them in a table and checks what the lookups give. References and runs that leave
 * their part must read as empty, and a span is kept only if it fits the text it belongs to.
 */
#include "licensedb/internal/db/image_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace licensedb::internal::db {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A pool and a table laid out by hand as the image writer lays them out.
struct Fixture {
  // "" a ab b, then texts past the keys.
  std::string pool = "aabbone twothree";
  TextRef empty{0, 0}, a{0, 1}, ab{1, 2}, b{2, 1}, one{4, 3}, two{8, 3}, three{11, 5};
  // Key, index of the first item, count. The run of "ab" is items 2 and 3; "b" starts at 4, the
  // end of the items, with an empty run.
  std::vector<TableEntry> entries = {
      {empty, 0, 1},
      {a, 1, 1},
      {ab, 2, 2},
      {b, 4, 0},
  };
  std::vector<TextRef> items = {one, two, two, three};
};

TEST(ImageTableTest, FindsEveryKeyAndNoOther) {
  const Fixture f;
  const TextMap texts(TextPool(f.pool), f.entries, f.items);
  const TextListMap lists(TextPool(f.pool), f.entries, f.items);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts.at(""), "one");
  EXPECT_EQ(texts.at("a"), "two");
  EXPECT_EQ(texts.at("ab"), "");  // a key with two texts has no single text
  EXPECT_THAT(lists.at("ab"), ElementsAre("two", "three"));
  EXPECT_THAT(lists.at("b"), IsEmpty());
  // The list is empty both for a key without texts and for a missing key; contains tells the two
  // apart.
  EXPECT_TRUE(lists.contains("b"));
  // These fall in the gaps of the key order: " " and "A" after "", "aa" after "a", "abc" after
  // "ab", and "c" past the last key.
  for (std::string_view missing : {"A", "aa", "abc", "c", " "}) {
    EXPECT_FALSE(texts.contains(missing)) << missing;
    EXPECT_EQ(texts.find(missing), texts.end()) << missing;
    EXPECT_THAT(lists.at(missing), IsEmpty()) << missing;
  }
  auto it = lists.find("ab");
  ASSERT_NE(it, lists.end());
  EXPECT_EQ(it->first, "ab");
  EXPECT_TRUE(it->second.contains("three"));
  EXPECT_FALSE(it->second.contains("one"));
  // In key order, as a map iterates.
  std::vector<std::string> keys;
  for (const auto& [key, value] : texts) keys.emplace_back(key);
  EXPECT_THAT(keys, ElementsAre("", "a", "ab", "b"));
}

TEST(ImageTableTest, TextsKeyOwnedContainers) {
  const Fixture f;
  const TextMap texts(TextPool(f.pool), f.entries, f.items);
  std::unordered_set<std::string> seen;
  const auto it = texts.find("a");
  // The value must convert to std::string implicitly, which a plain string_view does not, as this
  // set's lookup takes no other key type.
  EXPECT_FALSE(seen.contains(it->second));
  seen.insert(it->second);
  EXPECT_TRUE(seen.contains(std::string("two")));
}

TEST(ImageTableTest, DamagedPartsReadAsEmpty) {
  Fixture f;
  f.entries[0].key = {2, 99};      // past the pool: sorts as ""
  f.entries[1].first = 7;          // a run past the items
  f.entries[2].count = 99;         // likewise
  // Offset plus length wraps to 1 in 32 bits, so a bounds check that adds them in that width would
  // accept this reference.
  f.items[0] = {uint32_t(-1), 2};  // a text past the pool
  const TextListMap lists(TextPool(f.pool), f.entries, f.items);
  EXPECT_THAT(lists.at(""), ElementsAre(""));
  EXPECT_THAT(lists.at("a"), IsEmpty());
  EXPECT_THAT(lists.at("ab"), IsEmpty());
  const TextPool pool(f.pool);
  const TextRef end{16, 0}, last{15, 1}, past{15, 2};
  EXPECT_EQ(pool[end], "");
  EXPECT_EQ(pool[last], "e");
  EXPECT_EQ(pool[past], "");
}

TEST(ImageTableTest, SpansAreMadeOnceAndKeepOnlyWhatFits) {
  const std::string pool = "AB";
  const std::vector<TableEntry> entries = {{{0, 1}, 0, 3}, {{1, 1}, 3, 1}};
  using Kind = TemplateSpan::Kind;
  std::vector<TemplateSpan> items = {
      {Kind::kTitle, 0, 4, 0, -1},
      {Kind::kAlt, 5, 20, 1, 9},  // past a 10-byte text
      {Kind::kOptional, 6, 10, 0, -1},
      {Kind::kAlt, 0, 3, 0, -2},  // a bound below -1
  };
  const SpanTable table(TextPool(pool), entries, items);
  const TemplateSpans& a = table.SpansOf("A", 10);
  // The third span ends at 10, exactly the text's length, and so still fits.
  EXPECT_THAT(a, ElementsAre(items[0], items[2]));
  EXPECT_EQ(&table.SpansOf("A", 10), &a);
  EXPECT_THAT(table.SpansOf("B", 10), IsEmpty());
  EXPECT_THAT(table.SpansOf("C", 10), IsEmpty());
  // Threads asking at once all get the one vector.
  const SpanTable fresh(TextPool(pool), entries, items);
  std::vector<const TemplateSpans*> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] { got[i] = &fresh.SpansOf("A", 10); });
  }
  for (std::thread& t : threads) t.join();
  for (const TemplateSpans* g : got) EXPECT_EQ(g, got[0]);
  EXPECT_EQ(got[0]->size(), 2u);
}

TEST(ImageTableTest, NoticesAreFoundWithTheirSpans) {
  const std::string pool = "Anotice of a";
  const std::vector<TableEntry> entries = {{{0, 1}, 0, 1}};
  const std::vector<TextRef> texts = {{1, 11}};
  // The second span's end, 12, lies within the 12-byte pool but past the 11-byte notice, so the
  // limit has to be the text's own length.
  const std::vector<TemplateSpan> spans = {{TemplateSpan::Kind::kCopyright, 0, 6, 0, -1},
                                           {TemplateSpan::Kind::kOptional, 7, 12, 0, -1}};
  const NoticeTable notices(TextMap(TextPool(pool), entries, texts),
                            {TextPool(pool), entries, spans});
  ASSERT_EQ(notices.size(), 1u);
  const auto* it = notices.find("A");
  ASSERT_NE(it, notices.end());
  EXPECT_EQ(it->second.text, "notice of a");
  EXPECT_THAT(it->second.spans, ElementsAre(spans[0]));  // the second runs past the text
  EXPECT_EQ(notices.find("B"), notices.end());
  // Two separate empty tables are compared, so their end must not depend on the object.
  EXPECT_EQ(NoticeTable().find("A"), NoticeTable().end());
}

}  // namespace
}  // namespace licensedb::internal::db
