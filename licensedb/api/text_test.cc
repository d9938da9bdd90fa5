#include "licensedb/api/text.h"

#include <string>

#include <gtest/gtest.h>

namespace licensedb::api {
namespace {

TEST(QuoteTest, EscapesLikeALiteral) {
  struct Case {
    std::string in;
    char delimiter;
    std::string want;
  };
  const Case cases[] = {
      {"urls.csv", '"', "\"urls.csv\""},
      {"", '"', "\"\""},
      {"a\"b\\c'", '"', "\"a\\\"b\\\\c'\""},
      {"'", '\'', "'\\''"},
      {"tab\there\nnl\r\a\b\f\v", '"', "\"tab\\there\\nnl\\r\\a\\b\\f\\v\""},
      {std::string("\x01\x7f\0", 3), '"', "\"\\x01\\x7f\\x00\""},
      {"\xc3\xa9", '\'', "'\xc3\xa9'"},              // a whole character passes through
      {"\xff\xc3", '\'', "'\\xff\\xc3'"},            // invalid and truncated bytes do not
      {"\xed\xa0\x80", '"', "\"\\xed\\xa0\\x80\""},  // a surrogate is not valid UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in, c.delimiter), c.want) << c.in;
}

TEST(ValidSequenceLengthTest, AcceptsWellFormedOnly) {
  const std::pair<std::string, size_t> cases[] = {
      {"", 0},
      {"a", 1},
      {"\xc3\xa9x", 2},
      {"\xe2\x80\xa8", 3},
      {"\xf0\x9f\x98\x80", 4},
      {"\xc0\xaf", 0},
      {"\xe0\x80\xaf", 0},
      {"\xed\xa0\x80", 0},
      {"\xf4\x90\x80\x80", 0},
      {"\xe2\x80", 0},
      {"\x80", 0},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ValidSequenceLength(in), want) << in;
}

TEST(LowerCaseTest, MapsCharactersAndTreatsInvalidBytesAsAsked) {
  const struct {
    std::string in;
    InvalidByte invalid;
    std::string want;
  } cases[] = {
      {"LICENSE.MD", InvalidByte::Keep, "license.md"},
      {"\xc3\x9c\xc3\x84 \xce\xa3", InvalidByte::Keep, "\xc3\xbc\xc3\xa4 \xcf\x83"},  // ÜÄ Σ
      {"A\xffZ", InvalidByte::Keep, "a\xffz"},
      {"A\xffZ", InvalidByte::Space, "a z"},
      {"A\xffZ", InvalidByte::Replacement, "a\xef\xbf\xbdz"},
      {"\xe2\x80Q", InvalidByte::Space, "  q"},  // a truncated sequence, byte by byte
  };
  for (const auto& c : cases) EXPECT_EQ(LowerCase(c.in, c.invalid), c.want) << c.in;
}

}  // namespace
}  // namespace licensedb::api
