/*
 * Table-driven checks of the hexadecimal, quoting, UTF-8 decoding and lower-casing helpers: a test
 * walks its local rows and compares what the helper returns with the value stored in the row. The
 * checks are non-fatal, so one failing row does not hide those after it, and the row's input is
 * streamed into the message to tell which row it was. The UTF-8 rows go through both DecodeUtf8
 * and ValidSequenceLength, which holds the two to the same lengths.
 */
#include "licensedb/api/text.h"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace licensedb::api {
namespace {

// The rejected ASCII bytes include both neighbours of each range: '/' and ':' around 0-9, '`' and
// 'g' around a-f, '@' and 'G' around A-F. A bound that is off by one fails here.
TEST(HexTest, DigitsOfBothCasesAndTheirNeighbours) {
  const struct {
    char c;
    int value;
  } digits[] = {
      {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},  {'/', -1},    {':', -1},
      {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1}, {'x', -1}, {'\0', -1}, {'\x80', -1}, {'\xe6', -1},
  };
  // Bytes above ASCII are negative as chars: no digit either.
  for (const auto& d : digits) EXPECT_EQ(HexDigitValue(d.c), d.value) << int(d.c);

  // One bad digit in either position voids the pair. {'f', 'F'} mixes the cases and gives 15 << 4
  // | 15 = 0xff.
  const struct {
    char hi, lo;
    std::optional<std::uint8_t> byte;
  } bytes[] = {
      {'0', '0', 0x00},         {'f', 'F', 0xff},         {'7', 'e', 0x7e},
      {'A', '5', 0xa5},         {'g', '0', std::nullopt}, {'0', 'G', std::nullopt},
      {'%', '2', std::nullopt},
  };
  for (const auto& b : bytes) EXPECT_EQ(HexByte(b.hi, b.lo), b.byte) << b.hi << b.lo;
}

TEST(QuoteTest, EscapesLikeALiteral) {
  struct Case {
    // A std::string, so that the row built with length 3 keeps its final NUL byte.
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

TEST(DecodeUtf8Test, DecodesWellFormedSequencesOnly) {
  // No row decodes to this value, so a failed decode that still wrote to `cp` would be noticed.
  constexpr char32_t kUntouched = 0x2A;
  const struct {
    std::string in;
    size_t length;
    char32_t cp;  // kUntouched where nothing is decoded
  } cases[] = {
      {"", 0, kUntouched},
      {"a", 1, U'a'},
      {"\xc3\xa9x", 2, U'\u00E9'},
      {"\xc2\x80", 2, 0x80},  // the smallest two-byte value
      {"\xe2\x80\xa8", 3, 0x2028},
      {"\xef\xbf\xbf", 3, 0xFFFF},
      {"\xf0\x9f\x98\x80", 4, 0x1F600},
      {"\xf4\x8f\xbf\xbf", 4, 0x10FFFF},    // the largest code point
      {"\xc0\xaf", 0, kUntouched},          // overlong
      {"\xe0\x80\xaf", 0, kUntouched},      // overlong
      {"\xf0\x8f\xbf\xbf", 0, kUntouched},  // overlong
      {"\xed\xa0\x80", 0, kUntouched},      // a surrogate
      {"\xf4\x90\x80\x80", 0, kUntouched},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 0, kUntouched},
      {"\xe2\x80", 0, kUntouched},  // truncated
      {"\xc3\x28", 0, kUntouched},  // a continuation byte missing
      {"\x80", 0, kUntouched},
  };
  for (const auto& c : cases) {
    char32_t cp = kUntouched;
    EXPECT_EQ(DecodeUtf8(c.in, cp), c.length) << c.in;
    EXPECT_EQ(cp, c.cp) << c.in;
    EXPECT_EQ(ValidSequenceLength(c.in), c.length) << c.in;
  }
}

TEST(LowerCaseTest, MapsCharactersAndTreatsInvalidBytesAsAsked) {
  const struct {
    std::string in;
    InvalidByte invalid;
    // May be longer than `in`: Replacement writes three bytes where one invalid byte stood.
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
