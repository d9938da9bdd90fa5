/*
 * Checks that candidate data read in place from a table record equals data built afresh from the
 * same text and markup, and that a record whose parts do not fit gives null. One test walks the
 * keys of the embedded database, looks each up and compares the result field by field with what
 * makeCandidate returns. The other two lay out a table of a single record by hand, whose arrays a
 * case may alter before the lookup builds a table over them.
 */
#include "licensedb/internal/db/candidate_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "licensedb/internal/db/candidate_internal.h"
#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/scoring_internal.h"

namespace licensedb::internal::db {
namespace {

using Kind = TemplateSpan::Kind;

// Loaded on the first call and kept until the process ends, so views into it stay valid for the
// whole run.
const database& embedded() {
  static const database db = loadLicenses();
  return db;
}

// std::span has no operator==, so the arrays are copied into vectors, which EXPECT_EQ can compare
// and print.
template <class T>
std::vector<T> vec(std::span<const T> s) {
  return {s.begin(), s.end()};
}

// Replaceable has no operator==, hence the comparison by field; the four-iterator std::equal also
// gives false when the lengths differ.
bool sameReplaceable(std::span<const Replaceable> a, std::span<const Replaceable> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first && x.end == y.end && x.minBytes == y.minBytes &&
           x.maxBytes == y.maxBytes;
  });
}

// Every field of `got` as makeCandidate gives it for the same text and markup, and each symbol
// found by its canonical word.
void expectSameData(const CandidateData& got, const CandidateData& want, const std::string& at) {
  EXPECT_EQ(got.text, want.text) << at;
  EXPECT_EQ(vec(got.sequence), vec(want.sequence)) << at;
  EXPECT_EQ(vec(got.symbolCounts), vec(want.symbolCounts)) << at;
  EXPECT_EQ(vec(got.requiredCounts), vec(want.requiredCounts)) << at;
  EXPECT_EQ(vec(got.symbolStart), vec(want.symbolStart)) << at;
  EXPECT_EQ(vec(got.positions), vec(want.positions)) << at;
  EXPECT_EQ(vec(got.optional), vec(want.optional)) << at;
  EXPECT_TRUE(sameReplaceable(got.replaceable, want.replaceable)) << at;
  EXPECT_EQ(got.required, want.required) << at;
  EXPECT_EQ(got.ownTitle, want.ownTitle) << at;
  EXPECT_EQ(got.freeDeletions, want.freeDeletions) << at;
  EXPECT_EQ(got.spans, want.spans) << at;
  // An ASSERT, because the loop below indexes both word lists by the same k.
  ASSERT_EQ(got.wordBySymbol.size(), want.wordBySymbol.size()) << at;
  for (size_t k = 0; k < want.wordBySymbol.size(); ++k) {
    ASSERT_EQ(got.wordBySymbol[k], want.wordBySymbol[k]) << at << " symbol " << k;
    ASSERT_EQ(got.keyOf(k), want.keyOf(k)) << at << " symbol " << k;
    // The slots are not compared directly: looking up each key must lead back to its own symbol.
    ASSERT_EQ(got.symbolOf(want.keyOf(k)), static_cast<int32_t>(k)) << at << " " << want.keyOf(k);
  }
}

TEST(CandidateTableTest, EveryStoredTextAndNoticeReadsAsMadeFromItsText) {
  const database& db = embedded();
  std::vector<std::string> keys;
  for (const auto& [id, text] : db.licenseTexts) keys.emplace_back(id);
  for (const auto& [id, notice] : db.notices) keys.push_back(noticeKey(id));
  // Without this floor, a nearly empty database would let the loop below pass having checked
  // almost nothing.
  ASSERT_GT(keys.size(), 500u);
  // Equal sizes mean that the table has no entries beyond the license ids and notice keys gathered
  // here.
  EXPECT_EQ(db.candidateData.size(), keys.size());
  std::set<const CandidateData*> distinct;
  for (const std::string& key : keys) {
    const auto source = sourceOf(db, key);
    ASSERT_TRUE(source) << key;
    const auto stored = db.candidateData.Find(key, *source->spans);
    ASSERT_NE(stored, nullptr) << key;
    // Read in place: the text is the image's own.
    EXPECT_EQ(stored->text.data(), source->text.data()) << key;
    // Compares pointers, not contents: candidateOf must return the very object that Find made on
    // the first request, not one rebuilt from the text.
    EXPECT_EQ(candidateOf(db, *source), stored) << key;
    expectSameData(*stored, *makeCandidate(source->text, *source->spans), key);
    // Raw pointers suffice to count the records, since the table keeps the data it made for as
    // long as it lives.
    distinct.insert(stored.get());
  }
  // Texts that are the same with the same markup share one record, so that a query scores
  // them once.
  EXPECT_LT(distinct.size(), keys.size());
  const auto a = sourceOf(db, "GPL-3.0-only"), b = sourceOf(db, "GPL-3.0-or-later");
  ASSERT_TRUE(a && b);
  // Sharing is expected only where both text and markup agree; otherwise the two ids rightly have
  // separate records.
  if (a->text == b->text && *a->spans == *b->spans) {
    EXPECT_EQ(candidateOf(db, *a), candidateOf(db, *b));
  }
}

// A table of one record, made from a text as the image writer makes it, that a case may damage.
struct OneRecord {
  std::string pool;
  TableEntry entry;
  uint32_t item = 0;
  CandidateRecord record;
  std::vector<int32_t> ints;
  std::vector<uint8_t> bytes;
  std::vector<Replaceable> replaceable;
  std::vector<TextRef> refs;
  std::vector<SymbolSlot> slots;
  TemplateSpans spans;

  OneRecord(std::string_view text, TemplateSpans markup) : spans(std::move(markup)) {
    const auto c = makeCandidate(text, spans);
    pool = "key" + std::string(text) + std::string(c->extraKeys);
    // The key is the pool's first three bytes, and its run of items starts at 0 and holds one. The
    // record's "first" fields likewise stay 0, as each array serves this record alone.
    entry = {{0, 3}, 0, 1};
    record.text = {3, static_cast<uint32_t>(text.size())};
    // The extra forms follow the text: for the 55 bytes of kText they start at 3 + 55 = 58.
    record.extras = {static_cast<uint32_t>(3 + text.size()),
                     static_cast<uint32_t>(c->extraKeys.size())};
    record.spansCount = static_cast<uint32_t>(spans.size());
    record.n = static_cast<uint32_t>(c->sequence.size());
    record.symbols = static_cast<uint32_t>(c->wordBySymbol.size());
    // The order must be the one viewRecord slices by; together the parts hold 2 * n + 3 * symbols
    // + 1 values.
    for (auto part :
         {c->sequence, c->symbolCounts, c->requiredCounts, c->symbolStart, c->positions}) {
      ints.insert(ints.end(), part.begin(), part.end());
    }
    bytes.assign(c->optional.begin(), c->optional.end());
    replaceable.assign(c->replaceable.begin(), c->replaceable.end());
    record.replaceableCount = static_cast<uint32_t>(replaceable.size());
    // Already in the record's order, word refs before key refs, so one copy serves both.
    refs = c->owned.refs;
    slots.assign(c->slots.begin(), c->slots.end());
    record.slotCount = static_cast<uint32_t>(slots.size());
    record.required = c->required;
    record.freeDeletions = c->freeDeletions;
    record.ownTitle = c->ownTitle;
  }

  std::shared_ptr<const CandidateData> find() const {
    // A new table for each call, so damage done beforehand is seen and no earlier result is
    // reused. The data returned views this object's pool and arrays and must not outlive it.
    const CandidateTable table(TextPool(pool), {&entry, 1}, {&item, 1},
                               {{&record, 1}, ints, bytes, replaceable, refs, slots, spans});
    return table.Find("key", spans);
  }
};

// The first line is 16 bytes long, which is what the markup 0 to 16 in the tests covers. "use"
// occurs twice, so one symbol has two positions, while "&" and the https URL have canonical forms
// that the text does not contain.
constexpr std::string_view kText = "copyright holder\nuse & copy see https://example.org use";

TEST(CandidateTableTest, ReadsTheRecordItWasGiven) {
  const OneRecord one(kText, {{Kind::kCopyright, 0, 16, 0, -1}});
  const auto got = one.find();
  ASSERT_NE(got, nullptr);
  expectSameData(*got, *makeCandidate(kText, one.spans), "record");
  // Canonical forms that are not words of the text are found too; the forms they stand for
  // are not keys.
  EXPECT_GE(got->symbolOf("and"), 0);
  EXPECT_GE(got->symbolOf("http://example.org"), 0);
  EXPECT_EQ(got->symbolOf("&"), -1);
  EXPECT_EQ(got->symbolOf("https://example.org"), -1);
  EXPECT_EQ(got->symbolOf("absent"), -1);
}

TEST(CandidateTableTest, DamagedRecordsGiveNoData) {
  // Each case breaks one thing. Some are stopped in Find (the item's index), some by the bounds of
  // a run or the size of the text in viewRecord, and the others by consistent.
  const std::vector<std::pair<const char*, std::function<void(OneRecord&)>>> cases = {
      {"other markup", [](OneRecord& o) { o.spans.clear(); }},
      {"record past the records", [](OneRecord& o) { o.item = 1; }},
      {"ints cut short", [](OneRecord& o) { o.ints.pop_back(); }},
      {"ints past the end", [](OneRecord& o) { o.record.ints = 0xffffffff; }},
      {"symbol out of range",
       [](OneRecord& o) { o.ints[0] = static_cast<int32_t>(o.record.symbols); }},
      {"negative symbol", [](OneRecord& o) { o.ints[1] = -1; }},
      {"position out of range",
       [](OneRecord& o) { o.ints.back() = static_cast<int32_t>(o.record.n); }},
      {"symbol start past the sequence",
       [](OneRecord& o) {
         // The symbol starts follow the sequence (n) and two arrays of counts (symbols each), so
         // this index is symbolStart[0] and the next one symbolStart[1].
         o.ints[2 * o.record.symbols + o.record.n] = static_cast<int32_t>(o.record.n) + 1;
       }},
      {"negative symbol start",
       [](OneRecord& o) { o.ints[2 * o.record.symbols + o.record.n + 1] = -1; }},
      {"negative position", [](OneRecord& o) { o.ints.back() = -1; }},
      {"optional bytes cut short", [](OneRecord& o) { o.bytes.pop_back(); }},
      {"replaceable past the sequence",
       [](OneRecord& o) { o.replaceable[0].end = static_cast<int32_t>(o.record.n) + 1; }},
      {"replaceable past its array", [](OneRecord& o) { o.record.replaceableCount = 2; }},
      {"refs cut short", [](OneRecord& o) { o.refs.pop_back(); }},
      {"slot of no symbol",
       [](OneRecord& o) {
         // Symbols run from 0 to symbols - 1, so this is the smallest value out of range.
         o.slots[0] = {static_cast<int32_t>(o.record.symbols), 0};
       }},
      {"no empty slot",
       [](OneRecord& o) {
         // Turns each -1 into 0, leaving no empty slot to end the search for a word that the table
         // lacks.
         for (SymbolSlot& s : o.slots) s.symbol = std::max(s.symbol, 0);
       }},
      {"slots not a power of two", [](OneRecord& o) { o.record.slotCount = 3; }},
      {"required beyond the sequence",
       [](OneRecord& o) { o.record.required = static_cast<int32_t>(o.record.n) + 1; }},
      {"text past the pool", [](OneRecord& o) { o.record.text.size += 100; }},
  };
  for (const auto& [name, damage] : cases) {
    // Built anew for each case, so that damage does not carry over from one to the next.
    OneRecord one(kText, {{Kind::kCopyright, 0, 16, 0, -1}});
    damage(one);
    EXPECT_EQ(one.find(), nullptr) << name;
  }
}

}  // namespace
}  // namespace licensedb::internal::db
