#include "licensedb/internal/db/diff.h"

#include "licensedb/internal/db/diff_internal.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace licensedb::internal::db {
namespace {

using enum Operation;

// Each character becomes one symbol, so positions in the expected scripts are character offsets.
std::vector<int32_t> Symbols(std::string_view s) { return {s.begin(), s.end()}; }

// Runs are written as operation, position in the first, position in the second, length. An
// insertion beside a deletion stands after the deleted symbols: in PrefixSuffix the deletion is at
// 2 and the insertion at 3 of the first sequence.
struct DiffCase {
  const char* name;
  const char* first;
  const char* second;
  std::vector<Edit> script;
  int64_t levenshtein;
};

class DiffTableTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffTableTest, GivesScriptAndDistance) {
  const DiffCase& c = GetParam();
  const auto a = Symbols(c.first);
  const auto b = Symbols(c.second);
  const auto script = DiffSymbols(a, b);
  EXPECT_EQ(script, c.script);
  EXPECT_EQ(Levenshtein(script), c.levenshtein);
}

// The distance adds the larger of deletions and insertions for each gap between equalities:
// HalfMatch gives max(2, 1) + max(2, 1) = 4. Case names end up in the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffTableTest,
    ::testing::Values(
        DiffCase{"BothEmpty", "", "", {}, 0},
        DiffCase{"Equal", "abc", "abc", {{kEqual, 0, 0, 3}}, 0},
        DiffCase{"FirstEmpty", "", "abc", {{kInsert, 0, 0, 3}}, 3},
        DiffCase{"SecondEmpty", "abc", "", {{kDelete, 0, 0, 3}}, 3},
        // Prefix and suffix taken off leave one symbol on each side: a substitution.
        DiffCase{"PrefixSuffix",
                 "abxcd",
                 "abycd",
                 {{kEqual, 0, 0, 2}, {kDelete, 2, 2, 1}, {kInsert, 3, 2, 1}, {kEqual, 3, 3, 2}},
                 1},
        DiffCase{"PrefixOnlyInsertion", "abc", "abcde", {{kEqual, 0, 0, 3}, {kInsert, 3, 3, 2}}, 2},
        DiffCase{"SecondContained",
                 "xabcy",
                 "abc",
                 {{kDelete, 0, 0, 1}, {kEqual, 1, 0, 3}, {kDelete, 4, 3, 1}},
                 2},
        DiffCase{"FirstContained",
                 "abc",
                 "xabcyz",
                 {{kInsert, 0, 0, 1}, {kEqual, 0, 1, 3}, {kInsert, 3, 4, 2}},
                 3},
        DiffCase{"SingleSymbol", "a", "bc", {{kDelete, 0, 0, 1}, {kInsert, 1, 0, 2}}, 2},
        // The shared run "345678" is more than half of the longer side: both sides are split
        // around it and the halves diffed alone.
        DiffCase{"HalfMatch",
                 "1234567890",
                 "a345678z",
                 {{kDelete, 0, 0, 2},
                  {kInsert, 2, 0, 1},
                  {kEqual, 2, 1, 6},
                  {kDelete, 8, 7, 2},
                  {kInsert, 10, 7, 1}},
                 4},
        DiffCase{"Bisection",
                 "cat",
                 "map",
                 {{kDelete, 0, 0, 1},
                  {kInsert, 1, 0, 1},
                  {kEqual, 1, 1, 1},
                  {kDelete, 2, 2, 1},
                  {kInsert, 3, 2, 1}},
                 2},
        // Deletions and insertions on both sides of an equality count separately.
        DiffCase{"BisectionLonger",
                 "abcdef",
                 "xbcdyz",
                 {{kDelete, 0, 0, 1},
                  {kInsert, 1, 0, 1},
                  {kEqual, 1, 1, 3},
                  {kDelete, 4, 4, 2},
                  {kInsert, 6, 4, 2}},
                 3}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(DiffTest, PassedDeadlineFallsBackToDeleteAllInsertAll) {
  // No common prefix or suffix, no containment and no long shared run: only the bisection could
  // find the equalities, and it gives up at once.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int32_t> symbol(0, 3);
  // The end symbols 5, 7, 6 and 8 lie outside the random range 0 to 3 and differ from each other,
  // which rules out a common prefix or suffix and containment whatever the generator gives.
  std::vector<int32_t> a{5}, b{7};
  for (int i = 0; i < 200; ++i) {
    a.push_back(symbol(rng));
    b.push_back(symbol(rng));
  }
  a.push_back(6);
  b.push_back(8);
  const int32_t n = static_cast<int32_t>(a.size());
  const int32_t m = static_cast<int32_t>(b.size());

  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  // The bisection reads the clock in its first round, before any path is walked, so a passed
  // deadline leaves one deletion and one insertion.
  const auto coarse = DiffSymbols(a, b, past);
  EXPECT_EQ(coarse, (std::vector<Edit>{{kDelete, 0, 0, n}, {kInsert, n, 0, m}}));
  EXPECT_EQ(Levenshtein(coarse), std::max(n, m));

  // With time to spare the same inputs share many symbols.
  const auto fine = DiffSymbols(a, b);
  // After the merge, more than two runs means that at least one equality was found.
  EXPECT_GT(fine.size(), 2u);
  EXPECT_LT(Levenshtein(fine), std::max(n, m));
}

TEST(DiffTest, StepBudgetBoundsTheBisectionWhateverTheClock) {
  // Random sequences need far more bisection steps than their length: with a budget of one step
  // per symbol the diff gives up as at a passed deadline, though the deadline is a day away.
  std::mt19937 rng(12);
  std::uniform_int_distribution<int32_t> symbol(0, 3);
  std::vector<int32_t> a{5}, b{7};
  for (int i = 0; i < 400; ++i) {
    a.push_back(symbol(rng));
    b.push_back(symbol(rng));
  }
  a.push_back(6);
  b.push_back(8);
  const auto later = std::chrono::steady_clock::now() + std::chrono::hours(24);
  // Each sequence has 402 symbols, so the budget is 1 * (402 + 402 + 1) = 805 steps. Rounds cost
  // 2, 4, 6 and so on: 27 rounds take 756, and the 28th would bring the sum to 812, so the search
  // stops there.
  const auto bounded = DiffSymbols(a, b, later, 1);
  EXPECT_EQ(Levenshtein(bounded), static_cast<int64_t>(std::max(a.size(), b.size())));
  EXPECT_EQ(bounded, DiffSymbols(a, b, later, 1));  // the same every time
  // With the default budget the search can finish, and a finished search does not depend on its
  // deadline. The two-argument call still has only one second, which must be enough here.
  EXPECT_EQ(DiffSymbols(a, b, later), DiffSymbols(a, b));
  EXPECT_LT(Levenshtein(DiffSymbols(a, b, later)), Levenshtein(bounded));
}

TEST(DiffTest, PassedDeadlineKeepsPrefixAndSuffix) {
  const auto a = Symbols("headcattail");
  const auto b = Symbols("headmaptail");
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  // The prefix "head" and the suffix "tail" come off before the bisection, so giving up costs only
  // the middle: "cat" for "map" counts 3, while a full search keeps the "a" and counts 2.
  const auto script = DiffSymbols(a, b, past);
  EXPECT_EQ(script,
            (std::vector<Edit>{
                {kEqual, 0, 0, 4}, {kDelete, 4, 4, 3}, {kInsert, 7, 4, 3}, {kEqual, 7, 7, 4}}));
  EXPECT_EQ(Levenshtein(script), 3);
  EXPECT_EQ(Levenshtein(DiffSymbols(a, b)), 2);
}

TEST(LevenshteinTest, InsertionsOfOptionalSymbolsCostNothing) {
  struct Case {
    const char* name;
    std::vector<Edit> script;
    // A position beyond the end of this string counts as not optional.
    std::string optional;  // by position of the second sequence: '1' where optional
    int64_t want;
  };
  // In the second case the insertion covers positions 5 to 11 and the optional text starts at 8,
  // so only 5, 6 and 7 count and the distance is 3.
  const std::vector<Case> cases = {
      {"tail left out", {{kEqual, 0, 0, 5}, {kInsert, 5, 5, 7}}, "000001111111", 0},
      {"insertion reaching into the tail",
       {{kEqual, 0, 0, 5}, {kInsert, 5, 5, 7}},
       "000000001111",
       3},
      {"insertion before the tail", {{kInsert, 0, 0, 2}, {kEqual, 0, 2, 5}}, "0000000", 2},
      // Deletions still count, also beside free insertions: a name in place of a phrase.
      {"name in place of an optional phrase",
       {{kEqual, 0, 0, 2}, {kDelete, 2, 2, 1}, {kInsert, 3, 2, 4}, {kEqual, 3, 6, 2}},
       "00111100",
       1},
      {"optional head left out", {{kInsert, 0, 0, 3}, {kEqual, 0, 3, 4}}, "1110000", 0},
      {"substitutions outside optional text",
       {{kEqual, 0, 0, 1}, {kDelete, 1, 1, 2}, {kInsert, 3, 1, 3}, {kEqual, 3, 4, 1}},
       "",
       3},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> optional;
    for (char ch : c.optional) optional.push_back(ch == '1' ? 1 : 0);
    EXPECT_EQ(Levenshtein(c.script, optional), c.want) << c.name;
    // Optional positions can only take insertions out of the count, so the distance never rises.
    EXPECT_LE(Levenshtein(c.script, optional), Levenshtein(c.script)) << c.name;
  }
}

// A script written as runs of text, with the two sequences it stands between.
struct Script {
  std::vector<int32_t> first, second;
  std::vector<Edit> edits;
};

// Builds both sequences along with the script, so positions need not be written by hand. Equal
// "a", delete "b", insert "c" gives the sequences "ab" and "ac" and runs at (0, 0), (1, 1) and (2,
// 1).
Script Runs(std::initializer_list<std::pair<Operation, std::string_view>> runs) {
  Script s;
  for (const auto& [op, text] : runs) {
    // The positions are taken before the run's own text is appended, since a run stands where its
    // text begins.
    const auto pos1 = static_cast<int32_t>(s.first.size());
    const auto pos2 = static_cast<int32_t>(s.second.size());
    s.edits.push_back({op, pos1, pos2, static_cast<int32_t>(text.size())});
    if (op != kInsert) s.first.insert(s.first.end(), text.begin(), text.end());
    if (op != kDelete) s.second.insert(s.second.end(), text.begin(), text.end());
  }
  return s;
}

// Both scripts of a case must stand between the same two sequences; only the way they are cut into
// runs may differ.
struct MergeCase {
  const char* name;
  Script input;
  Script want;
};

class CleanupMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(CleanupMergeTest, Merges) {
  const MergeCase& c = GetParam();
  // A mistyped case stops here, before a comparison of scripts that belong to different sequences.
  ASSERT_EQ(c.input.first, c.want.first);
  ASSERT_EQ(c.input.second, c.want.second);
  // The clean-up works in place and the parameter is const, hence the copy.
  std::vector<Edit> script = c.input.edits;
  CleanupMerge(c.input.first, c.input.second, script);
  EXPECT_EQ(script, c.want.edits);
}

// SlideLeftRepeated takes two shifting passes. First the deletion "ac" moves left over "c" and
// becomes "ca", leaving "cx" after it. The next pass joins "b" and "ca" into "bca", which then
// moves over "a" to give "abc" followed by "acx".
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanupMergeTest,
    ::testing::Values(
        MergeCase{"NothingToMerge", Runs({{kEqual, "a"}, {kDelete, "b"}, {kInsert, "c"}}),
                  Runs({{kEqual, "a"}, {kDelete, "b"}, {kInsert, "c"}})},
        MergeCase{"Equalities", Runs({{kEqual, "a"}, {kEqual, "b"}, {kEqual, "c"}}),
                  Runs({{kEqual, "abc"}})},
        MergeCase{"Deletions", Runs({{kDelete, "a"}, {kDelete, "b"}, {kDelete, "c"}}),
                  Runs({{kDelete, "abc"}})},
        MergeCase{"Interleaved",
                  Runs({{kDelete, "a"},
                        {kInsert, "b"},
                        {kDelete, "c"},
                        {kInsert, "d"},
                        {kEqual, "e"},
                        {kEqual, "f"}}),
                  Runs({{kDelete, "ac"}, {kInsert, "bd"}, {kEqual, "ef"}})},
        // The common prefix and suffix of the deleted and inserted runs become equalities.
        MergeCase{"PrefixSuffixFactored", Runs({{kDelete, "a"}, {kInsert, "abc"}, {kDelete, "dc"}}),
                  Runs({{kEqual, "a"}, {kDelete, "d"}, {kInsert, "b"}, {kEqual, "c"}})},
        MergeCase{
            "PrefixSuffixIntoEqualities",
            Runs({{kEqual, "x"}, {kDelete, "a"}, {kInsert, "abc"}, {kDelete, "dc"}, {kEqual, "y"}}),
            Runs({{kEqual, "xa"}, {kDelete, "d"}, {kInsert, "b"}, {kEqual, "cy"}})},
        MergeCase{"SlideLeft", Runs({{kEqual, "a"}, {kInsert, "ba"}, {kEqual, "c"}}),
                  Runs({{kInsert, "ab"}, {kEqual, "ac"}})},
        MergeCase{"SlideRight", Runs({{kEqual, "c"}, {kInsert, "ab"}, {kEqual, "a"}}),
                  Runs({{kEqual, "ca"}, {kInsert, "ba"}})},
        // Sliding, merging and sliding again until nothing moves.
        MergeCase{
            "SlideLeftRepeated",
            Runs({{kEqual, "a"}, {kDelete, "b"}, {kEqual, "c"}, {kDelete, "ac"}, {kEqual, "x"}}),
            Runs({{kDelete, "abc"}, {kEqual, "acx"}})},
        MergeCase{
            "SlideRightRepeated",
            Runs({{kEqual, "x"}, {kDelete, "ca"}, {kEqual, "c"}, {kDelete, "b"}, {kEqual, "a"}}),
            Runs({{kEqual, "xca"}, {kDelete, "cba"}})}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(LevenshteinTest, CountsRunsBetweenEqualities) {
  const std::vector<Edit> script{{kDelete, 0, 0, 3}, {kInsert, 3, 0, 1}, {kEqual, 3, 1, 2},
                                 {kInsert, 5, 3, 4}, {kEqual, 5, 7, 1},  {kDelete, 6, 8, 2}};
  // The last deletion has no equality after it, so its 2 is counted only by the sum added at the
  // end of the script.
  EXPECT_EQ(Levenshtein(script), 3 + 4 + 2);
  EXPECT_EQ(Levenshtein({}), 0);
}

// Rebuilds the second sequence from the first and the script, checking that every run stands
// where the script says and that equalities hold equal symbols.
std::vector<int32_t> Apply(const std::vector<int32_t>& a, const std::vector<int32_t>& b,
                           const std::vector<Edit>& script) {
  std::vector<int32_t> out;
  int32_t i = 0;
  for (const Edit& e : script) {
    // These checks are non-fatal because the fatal kind needs a function that returns void.
    EXPECT_GT(e.len, 0);
    EXPECT_EQ(e.pos1, i);
    // The output built so far is a prefix of the second sequence, so its size is the position
    // where the next run must stand.
    EXPECT_EQ(e.pos2, static_cast<int32_t>(out.size()));
    switch (e.op) {
      case kEqual:
        // Equal symbols are copied from the first sequence, not the second, so a false equality
        // shows up when the caller compares the result with the second.
        out.insert(out.end(), a.begin() + i, a.begin() + i + e.len);
        i += e.len;
        break;
      case kDelete:
        i += e.len;
        break;
      case kInsert:
        out.insert(out.end(), b.begin() + e.pos2, b.begin() + e.pos2 + e.len);
        break;
    }
  }
  // The script must also use up the whole first sequence; a missing final deletion would not show
  // in the output.
  EXPECT_EQ(i, static_cast<int32_t>(a.size()));
  return out;
}

// Between two equalities the merge leaves at most one deletion followed by at most one insertion.
void ExpectMerged(const std::vector<Edit>& script) {
  for (size_t i = 1; i < script.size(); ++i) {
    const Operation prev = script[i - 1].op;
    const Operation cur = script[i].op;
    // Two equalities side by side are let through, because the merge can leave the equality that
    // closes a joined run apart from the one before it.
    if (cur == kDelete) {
      EXPECT_EQ(prev, kEqual) << "at " << i;
    }
    if (cur == kInsert) {
      EXPECT_NE(prev, kInsert) << "at " << i;
    }
  }
}

TEST(DiffPropertyTest, ScriptTurnsFirstIntoSecond) {
  // The seed fixes the generator's numbers, but how distributions use them is up to the standard
  // library, so the pairs may differ between libraries.
  std::mt19937 rng(42);
  for (int iter = 0; iter < 3000; ++iter) {
    // Alphabets of 2 to 5 symbols make chance matches frequent.
    const int alphabet = 2 + iter % 4;
    std::uniform_int_distribution<int32_t> symbol(0, alphabet - 1);
    // A third of the rounds stay at 8 symbols or fewer, where empty and single-symbol sides come
    // up often.
    std::uniform_int_distribution<int> length(0, iter % 3 == 0 ? 8 : 80);
    std::vector<int32_t> a(length(rng)), b;
    for (auto& s : a) s = symbol(rng);
    if (iter % 2 == 0) {
      // An edited copy: long shared runs, which brings in containment and the half-match split.
      b = a;
      std::uniform_int_distribution<int> edits(0, 6);
      for (int e = edits(rng); e > 0; --e) {
        // Made anew for each edit, since the length of b changes. The end position is allowed, so
        // that a symbol can be appended.
        std::uniform_int_distribution<size_t> at(0, b.size());
        const size_t p = at(rng);
        // Nothing can be erased at the end position, so an edit there, or in an empty sequence, is
        // an insertion.
        if (rng() % 2 && p < b.size()) {
          b.erase(b.begin() + static_cast<ptrdiff_t>(p));
        } else {
          b.insert(b.begin() + static_cast<ptrdiff_t>(p), symbol(rng));
        }
      }
    } else {
      b.resize(length(rng));
      for (auto& s : b) s = symbol(rng);
    }
    const auto script = DiffSymbols(a, b);
    ASSERT_EQ(Apply(a, b, script), b) << "iteration " << iter;
    ExpectMerged(script);
    const int64_t n = static_cast<int64_t>(a.size());
    const int64_t m = static_cast<int64_t>(b.size());
    const int64_t d = Levenshtein(script);
    // Insertions minus deletions equals m - n, so the distance is at least the difference in
    // length; counting the larger sum of each gap keeps it within n + m. No exact minimum is
    // expected, since the half-match split may give a longer script.
    EXPECT_GE(d, std::abs(n - m));
    EXPECT_LE(d, n + m);
  }
}

// The bisection's vector steps take many diagonals at once: they must give the plain steps'
// script on sequences long enough to fill their lanes, on both sides of the grid's edges, with
// the step budget running out part way.
TEST(DiffVectorStepsTest, GiveThePortableScript) {
  if (!DiffHasVectorSteps()) GTEST_SKIP() << "no vector steps on this processor";
  struct Shape {
    const char* name;
    int alphabet;
    int firstLength;
    int secondLength;
    int edits;  // 0: the second drawn apart from the first; else an edited copy of it
    int64_t stepsPerSymbol;
  };
  const Shape shapes[] = {
      {"unrelated, small alphabet", 4, 400, 380, 0, kDiffStepsPerSymbol},
      {"unrelated, word-like alphabet", 300, 700, 650, 0, kDiffStepsPerSymbol},
      {"edited copy", 200, 900, 0, 120, kDiffStepsPerSymbol},
      {"first far shorter", 150, 120, 1500, 0, kDiffStepsPerSymbol},
      {"second far shorter", 150, 1500, 90, 0, kDiffStepsPerSymbol},
      {"budget runs out", 50, 800, 760, 0, 3},
  };
  std::mt19937 rng(7);
  for (const Shape& shape : shapes) {
    for (int iter = 0; iter < 12; ++iter) {
      std::uniform_int_distribution<int32_t> symbol(0, shape.alphabet - 1);
      std::vector<int32_t> a(static_cast<size_t>(shape.firstLength)), b;
      for (auto& s : a) s = symbol(rng);
      if (shape.edits == 0) {
        b.resize(static_cast<size_t>(shape.secondLength));
        for (auto& s : b) s = symbol(rng);
      } else {
        b = a;
        for (int e = 0; e < shape.edits; ++e) {
          std::uniform_int_distribution<size_t> at(0, b.size() - 1);
          const size_t p = at(rng);
          switch (rng() % 3) {
            case 0:
              b.erase(b.begin() + static_cast<ptrdiff_t>(p));
              break;
            case 1:
              b.insert(b.begin() + static_cast<ptrdiff_t>(p), symbol(rng));
              break;
            default:
              b[p] = symbol(rng);
          }
        }
      }
      // A passed deadline would cut both short at once; a far one leaves the budget to decide.
      const Deadline far = std::chrono::steady_clock::now() + std::chrono::hours(1);
      const auto fast = DiffSymbols(a, b, far, shape.stepsPerSymbol);
      const auto plain = DiffSymbolsPortable(a, b, far, shape.stepsPerSymbol);
      ASSERT_EQ(fast, plain) << shape.name << ", iteration " << iter;
      ASSERT_EQ(Apply(a, b, fast), b) << shape.name << ", iteration " << iter;
    }
  }
}

}  // namespace
}  // namespace licensedb::internal::db
