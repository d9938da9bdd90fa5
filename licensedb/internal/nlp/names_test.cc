/*
 * Checks splitLicenseName against fixed examples, against rules that must hold for any input, and
 * under concurrent calls, then the digit pattern it uses. Comparing whole results covers value,
 * count and order at once, because the pieces come back sorted. The random test has no expected
 * pieces to compare with, so it checks only their shape, count and order.
 */
#include "licensedb/internal/nlp/names.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace licensedb::internal::nlp {
namespace {

using Pieces = std::vector<substring>;

TEST(SplitLicenseNameTest, Examples) {
  // Expected pieces stand in descending byte order, letters before digits. In the BSD row "clause"
  // is dropped and "simplified" turns into "2", which joins the 2 already there for a count of 2.
  const struct {
    std::string name;
    Pieces want;
  } cases[] = {
      {"BSD 2-Clause \"Simplified\" License", {{"license", 1}, {"bsd", 1}, {"2", 2}}},
      {"GNU General Public License v3.0 or later",
       {{"public", 1}, {"license", 1}, {"gnu", 1}, {"general", 1}, {"3", 1}, {"0", 1}}},
      {"GPL-3.0-or-later", {{"gpl", 1}, {"3", 1}, {"0", 1}}},
      {"deprecated_GPL-2.0", {{"gpl", 1}, {"2", 1}, {"0", 1}}},
      {"Academic Free License v1.1", {{"license", 1}, {"free", 1}, {"academic", 1}, {"1", 2}}},
      // Runs that contain a stop word vanish whole; only "license" is left.
      {"Borceux license", {{"license", 1}}},
      {"Crossword License", {{"license", 1}}},
      {"Works for Corporation, historical", {}},
      // Non-ASCII letters only separate pieces, after lower-casing.
      {"Licence Libre du Québec", {{"qu", 1}, {"licence", 1}, {"libre", 1}, {"du", 1}, {"bec", 1}}},
      {"ÉCOLE", {{"cole", 1}}},
      // Lower-casing is Unicode's: KELVIN SIGN and dotted capital I map to ASCII letters.
      {"\u212Aelvin \u0130x", {{"kelvin", 1}, {"ix", 1}}},
      {"Ünïcödé – ½ ✓ 中文", {{"n", 1}, {"d", 1}, {"c", 1}}},
      {"– — ✓ 中文 ...", {}},
      {"", {}},
      // "v" goes only before a number run; a run that is just "v" is dropped there.
      {"GPLv2", {{"gpl", 1}, {"2", 1}}},
      {"v 2 v", {{"v", 1}, {"2", 1}}},
      {"dev tools", {{"tools", 1}, {"dev", 1}}},
      {"Simplified simplified SIMPLIFIED", {{"2", 3}}},
      // Invalid UTF-8 separates pieces like any other non-ASCII byte.
      {"ab\xff"
       "cd\xc3",
       {{"cd", 1}, {"ab", 1}}},
      {"MIT123abc", {{"mit", 1}, {"abc", 1}, {"123", 1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitLicenseName(c.name), c.want) << c.name;
  }
}

TEST(SplitLicenseNameTest, PiecesAreDistinctAndInDescendingByteOrder) {
  const Pieces got = splitLicenseName("zlib Zlib ZLIB 10 9 a-b a_b Apache-2.0 ~ 0");
  ASSERT_FALSE(got.empty());
  for (std::size_t i = 1; i < got.size(); ++i) {
    // Strictly greater, so a repeated value fails as well as a wrong order. Bytes decide, not
    // numbers: 9 comes before 2, and 2 before 10.
    EXPECT_GT(got[i - 1].value, got[i].value);
  }
  EXPECT_EQ(got.front(), (substring{"zlib", 3}));
  // One 0 comes from "2.0", the other stands alone.
  EXPECT_EQ(got.back(), (substring{"0", 2}));
}

TEST(SplitLicenseNameTest, ArbitraryBytesGiveOnlyWellFormedPieces) {
  // A fixed seed gives the same 2000 names on each run.
  std::mt19937 rng(7);
  const std::string alphabet = "aAvV09 -_.\"\xc3\xa9\xe2\x80\x93\xff\x80\xf0\x9f\x98\x80";
  for (int round = 0; round < 2000; ++round) {
    std::string name;
    const int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) {
      // Odd rounds take any byte; even rounds draw single bytes from the alphabet, which can cut
      // its UTF-8 sequences apart.
      name += round % 2 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    }
    const Pieces got = splitLicenseName(name);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(re2::RE2::FullMatch(got[i].value, "[a-z]+|[0-9]+")) << got[i].value;
      EXPECT_GT(got[i].count, 0);
      if (i > 0) {
        EXPECT_GT(got[i - 1].value, got[i].value);
      }
    }
  }
}

TEST(SplitLicenseNameTest, SafeFromManyThreads) {
  const Pieces want = splitLicenseName("GNU Lesser General Public License v2.1 only");
  std::vector<std::thread> threads;
  // One slot per thread, sized before any starts, so that the threads write without a lock and
  // nothing moves.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value because the loop goes on changing it; the rest outlives the
    // threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (splitLicenseName("GNU Lesser General Public License v2.1 only") != want) {
          ++mismatches[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

TEST(NumberPatternTest, FindsDigitRunsAnywhere) {
  // The pattern is unanchored, so a digit after a letter is enough.
  EXPECT_TRUE(re2::RE2::PartialMatch("v1", numberPattern()));
  EXPECT_TRUE(re2::RE2::PartialMatch("2", numberPattern()));
  EXPECT_FALSE(re2::RE2::PartialMatch("gpl", numberPattern()));
  EXPECT_FALSE(re2::RE2::PartialMatch("", numberPattern()));
}

}  // namespace
}  // namespace licensedb::internal::nlp
