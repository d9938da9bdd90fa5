/*
 * Runs ReadCSV over two tables of inputs, one that must parse to exact records and one that must
 * fail with a given message. Each row carries a name that is printed on failure, since the rows
 * share one test body.
 */
#include "tools/dbbuild/csv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace verdaxis::tools::dbbuild {
namespace {

using ::testing::HasSubstr;

TEST(ReadCSVTest, Parses) {
  struct Case {
    std::string name;
    std::string data;
    std::vector<CSVRecord> want;
  };
  const std::vector<Case> cases = {
      {"plain", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"no final line end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"crlf line ends", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"quoted comma", "MIT,\"A, B\"\n", {{"MIT", "A, B"}}},
      {"doubled quotes", "x,\"say \"\"hi\"\"\"\n", {{"x", "say \"hi\""}}},
      {"quoted line end", "x,\"one\ntwo\"\ny,z\n", {{"x", "one\ntwo"}, {"y", "z"}}},
      {"empty fields", ",\n\"\",\n", {{"", ""}, {"", ""}}},
      {"leading spaces kept", " a, b\n", {{" a", " b"}}},
      {"empty lines skipped", "a,b\n\n\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"non-ASCII",
       "Q,Qu\xC3\xA9"
       "bec \xE2\x80\x93 x\n",
       {{"Q",
         "Qu\xC3\xA9"
         "bec \xE2\x80\x93 x"}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    auto got = ReadCSV(c.data);
    // Stops the test before `*got` is read from a failed result.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(ReadCSVTest, Rejects) {
  struct Case {
    std::string name;
    std::string data;
    // Passed as `fieldsPerRecord`; 0 takes the count from the first record.
    size_t fields;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"quote inside unquoted field", "a,b\"c\n", 0,
       "parse error on line 1, column 4: bare \" in non-quoted field"},
      {"quote after leading space", "a, \"b\"\n", 0, "bare \" in non-quoted field"},
      {"text after closing quote", "a,\"b\"c\n", 0,
       "parse error on line 1, column 6: extraneous or missing \" in quoted-field"},
      {"unclosed quote", "a,b\nc,\"d\n", 0,
       "parse error on line 2, column 3: extraneous or missing \" in quoted-field"},
      {"field count differs from first", "a,b\nc\n", 0, "record on line 2: wrong number of fields"},
      {"field count differs from required", "a,b\n", 3, "record on line 1: wrong number of fields"},
  };
  for (const Case& c : cases) {
    auto got = ReadCSV(c.data, c.fields);
    ASSERT_FALSE(got.has_value()) << c.name;
    // A substring match lets a row state just the part of the message it is about.
    EXPECT_THAT(got.error().Text(), HasSubstr(c.want)) << c.name;
  }
}

}  // namespace
}  // namespace verdaxis::tools::dbbuild
