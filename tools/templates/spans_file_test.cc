/*
 * Checks the text form of spans.tsv in both directions. One sample is formatted and compared byte
 * for byte, then parsed back and compared as values, and malformed inputs must give exact messages
 * with their line number.
 */
#include "tools/templates/spans_file.h"
#include "licensedb/internal/db/word_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace verdaxis::tools::templates {
namespace {

// The written file tells its readers that the hash is 64-bit FNV-1a, so these values tie HashWord
// to that algorithm.
TEST(SpansFile, HashIsFnv1a64) {
  EXPECT_EQ(licensedb::internal::db::HashWord(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(licensedb::internal::db::HashWord("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(licensedb::internal::db::HashWord("foobar"), 0x85944171f73967e8ULL);
}

// Every order is 0 because parsing leaves it so; another value would break the round trip. The
// first hash needs zero padding, the second fills all 16 digits.
std::vector<TextSpans> sample() {
  return {
      {"A-1.0",
       120,
       0x00ab,
       {{"title", 0, 11, false, 0, 0, 0},
        {"alt", 0, 11, true, 3, -1, 0},
        {"headerpart", 20, 40, false, 0, 0, 0},
        {"headeralt", 25, 30, true, 0, 12, 0}}},
      {"deprecated_B", 0, 0xffffffffffffffffULL, {}},
  };
}

TEST(SpansFile, FormatIsExact) {
  const std::string file = FormatSpansFile(sample(), "3.28.0");
  const std::string body =
      "text\tA-1.0\t120\t00000000000000ab\n"
      "title\t0\t11\n"
      "alt\t0\t11\t3\t-1\n"
      "headerpart\t20\t40\n"
      "headeralt\t25\t30\t0\t12\n"
      "text\tdeprecated_B\t0\tffffffffffffffff\n";
  // Guards the unsigned subtraction below, which would wrap if the file were shorter than the
  // body.
  ASSERT_GE(file.size(), body.size());
  EXPECT_EQ(file.substr(file.size() - body.size()), body);
  const std::string head = file.substr(0, file.size() - body.size());
  EXPECT_NE(head.find("release 3.28.0;"), std::string::npos);
  // Steps from line start to line start, and stops because the last comment line ends in a line
  // feed, which brings the position to the size of head.
  for (size_t at = 0; at < head.size(); at = head.find('\n', at) + 1) EXPECT_EQ(head[at], '#');
}

TEST(SpansFile, ParsesWhatItWrites) {
  auto parsed = ParseSpansFile(FormatSpansFile(sample(), "x"));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Text();
  EXPECT_EQ(*parsed, sample());
}

TEST(SpansFile, ParseErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"text\tA\t1\t00000000000000ab", "line 1: no line feed at the end"},
      {"alt\t0\t1\t0\t1\n", "line 1: a span line before any text line"},
      {"# c\ntext\tA\t1\n", "line 2: a text line is: text ID LENGTH HASH"},
      {"text\tA\t1\t0000000000000zab\n", "line 1: bad hash"},
      {"text\tA\t1\t00000000000000ab\nbold\t0\t1\n", "line 2: unknown kind bold"},
      {"text\tA\t1\t00000000000000ab\nalt\t0\t1\n", "line 2: bad alt line"},
      {"text\tA\t1\t00000000000000ab\ntitle\t0\tx\n", "line 2: bad title line"},
  };
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(file);
    auto parsed = ParseSpansFile(file);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().Text(), message);
  }
}

}  // namespace
}  // namespace verdaxis::tools::templates
