// The hand-written passes against the regular-expression form of every step, byte for byte.
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "licensedb/internal/normalize/normalize.h"
#include "licensedb/internal/normalize/normalize_internal.h"
#include "licensedb/internal/normalize/testing/normalize_reference.h"

namespace licensedb::internal::normalize {
namespace {

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Where two texts first differ, with some context, for a readable failure.
std::string firstDifference(std::string_view want, std::string_view got) {
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  const size_t from = i < 40 ? 0 : i - 40;
  return "at byte " + std::to_string(i) + "\n  want: ..." + printable(want.substr(from, 80)) +
         "\n  got:  ..." + printable(got.substr(from, 80));
}

// Runs both pipelines at `level` and compares the fast one at the end of each of its passes
// with the reference after the same step.
void expectSameSteps(const std::string& input, int level) {
  std::map<int, std::string> steps;
  const detail::StepTrace record = [&](int step, std::string_view text) {
    steps[step] = std::string(text);
  };
  const std::string want = testing::ReferenceLicenseText(input, level, &record);
  bool reported = false;
  const detail::StepTrace compare = [&](int step, std::string_view text) {
    if (reported) return;
    ASSERT_TRUE(steps.contains(step)) << step;
    if (steps[step] != text) {
      reported = true;
      ADD_FAILURE() << "level " << level << ", after step " << step << ", "
                    << firstDifference(steps[step], text) << "\n  input: " << printable(input);
    }
  };
  const std::string got = detail::FastLicenseText(input, level, &compare);
  if (!reported) {
    EXPECT_EQ(got, want) << "level " << level << ": " << firstDifference(want, got);
  }

  const std::string relaxedWant = testing::ReferenceRelax(input);
  const std::string relaxedGot = detail::FastRelax(input, nullptr);
  EXPECT_EQ(relaxedGot, relaxedWant) << "Relax: " << firstDifference(relaxedWant, relaxedGot);
}

// Pieces that exercise every step: each member of the character sets, line ends of all kinds,
// bytes that are not UTF-8, the literal texts of the patterns, their near misses and their
// overlaps.
std::vector<std::string> tokens() {
  std::vector<std::string> t = {
      " ",
      " ",
      "  ",
      "\t",
      "\f",
      "\n",
      "\n",
      "\n\n",
      "\r",
      "\r\n",
      "\r\r\n",
      "\n \n",
      " \n",
      "\xff",
      "\xc3",
      "\xe2\x82",
      "\xed\xa0\x80",
      "\xc0\xaf",
      "\xf4\x90\x80\x80",
      "\x80",
      std::string("\0", 1),
      "license",
      "License",
      "LICENCE",
      "licence.",
      "licese",
      "licen",
      "licensee",
      "license\n\n",
      "license.\n\n",
      "licenses",
      "li",
      "lisence",
      "lisense",
      "licenCe",
      "copyright",
      "Copyright",
      "copyright owner",
      "(c)",
      "(C)",
      "(c",
      "©",
      "trademark",
      "trademarks",
      "(tm)",
      "(TM)",
      "http s ://",
      "http s :/",
      "http://",
      "https://",
      "<http://a.org/b>",
      "(https://x.y/z)",
      "(http://",
      "<https://a)b>c",
      "(http://)",
      "ftp://",
      "all rights reserved",
      "All Rights Reserved.",
      "all rights reserved..",
      "rights",
      std::string(detail::kPlaceholder),
      "1.",
      "12)",
      "(3]",
      "[4}",
      "{5.",
      "a.",
      "b)",
      "(c.",
      "[z]",
      "i.",
      "ii ",
      "iii)",
      "(iv)",
      "(ii}",
      "ix",
      "i",
      "x.",
      "-",
      "*",
      "**",
      "---",
      "~",
      "~~",
      "..",
      "...",
      ".",
      "//",
      "/",
      "!!",
      "??",
      "\"",
      "'",
      "''",
      "`",
      "aa",
      "11",
      "zz",
      "sub license",
      "sub-license",
      "sub licence",
      "non-commercial",
      "per cent",
      "favourite",
      "favour",
      "fulfilment",
      "fulfil",
      "whilst",
      "wilful",
      "programme",
      "judgment",
      "acknowledgment",
      "centre",
      "licence\n\n",
      "SUB LICENSE",
      "organisation",
      "organise",
      "word",
      "Word",
      "WORD",
      "the",
      "a",
      "of",
      "2.0",
      "v1.2.3",
      "foo,",
      "bar;",
      "(",
      ")",
      "<",
      ">",
      "[",
      "]",
      "{",
      "}",
      "_",
      ",",
      "=====",
      "#",
      "&",
      "@",
  };
  for (char32_t c :
       {0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
        0x202F, 0x205F, 0x3000, 0x200B, 0x00A0, 0x0085, 0x000B, 0x2028, 0x2029, 0x180E, 0xFEFF}) {
    t.push_back(utf8(c));  // the whitespace set and characters close to it
  }
  for (char32_t c : {0x2012, 0x2013, 0x2014, 0x2015,  0x2053, 0x2E3A, 0x2E3B, 0x02D7,
                     0x2010, 0x2011, 0x2043, 0x207B,  0x208B, 0x2212, 0x223C, 0x23AF,
                     0x23E4, 0x2500, 0x2796, 0x10191, 0x058A, 0xFE58, 0xFE63, 0xFF0D}) {
    t.push_back(utf8(c));  // dashes
  }
  for (char32_t c : {0x201C, 0x201D, 0x2018, 0x2019, 0x201E, 0x201A, 0x00AB, 0x00BB, 0x2039, 0x203A,
                     0x275B, 0x275C, 0x275D, 0x275E}) {
    t.push_back(utf8(c));  // quotes
  }
  for (char32_t c : {0x2731, 0xFE61, 0x2022, 0x25CF, 0x26AB, 0x23FA, 0x1F784, 0x2219, 0x22C5}) {
    t.push_back(utf8(c));  // bullets
  }
  for (char32_t c :
       {0x00E9,  0x00C9, 0x0301, 0x0308, 0x00DF, 0x00F8, 0x0130, 0x03A3, 0x03C2, 0x212A,
        0x2126,  0x023A, 0x1E9E, 0x00C5, 0x212B, 0xAC00, 0x1100, 0x0627, 0x0660, 0x4E2D,
        0x1F600, 0xFFFD, 0x0338, 0x226E, 0x0F73, 0x00BD, 0x2122, 0x00A9, 0x0345, 0x1D15E}) {
    t.push_back(utf8(c));  // letters, digits, marks and symbols with case or decompositions
  }
  return t;
}

TEST(NormalizeEquivalence, HandPickedTexts) {
  const std::vector<std::string> texts = {
      "",
      "MIT License\n\nPermission is hereby granted",
      "  GNU GENERAL PUBLIC LICENCE.\r\n\r\n  Version 3\r\n",
      "Copyright (c) 2017 the authors\nAll rights reserved.\nLicense\nText",
      "(c) 2017 someone\n(C) foo",
      "see <http://a.org/b> (https://c.org/(d)) (http://x (http://y.z)) <https://q>",
      "a\n\n\n\n\nb\n-----\nc\n * * *\nd",
      "It\xe2\x80\x99s \xe2\x80\x9c"
      "free\xe2\x80\x9d",
      "  1. First\n  b) second\n  ii. third\n  * bullet\n i think\n iii\n",
      "licenselicense\n\nlicense\n\n\n\nlicence.\n\nx",
      "sub license sub-license sub licence favourite fulfilment",
      "trademarkstrademark(tm)(c)copyrightcopyright ownercopyrightrademark http s ://x",
      "\xff\xfe\xfd\r\x80\n\xc3(",
      "thisislikelyalicenseheaderplaceholder\n\nlicense\n\nthisislikelyalicenseheaderplaceholder",
      "\n\n\n \n  \n   x   \n",
      "\xc2\xa9 line\n\xc2\xa9\nall rights reserved\nlisence\nlicence\n",
      "copyright notice x\ncopyright notices\ncopyright noticed\ncopyright or\ncopyright law.x\n"
      "copyright owner\ncopyright holders2\ncopyright  protects\n(c) license\ncopyright laws",
  };
  for (const std::string& t : texts) {
    for (int level = 0; level <= 2; ++level) expectSameSteps(t, level);
  }
}

// Texts that grow while they are folded: every invalid byte triples, and U+023A lowercases from
// two bytes to three.
TEST(NormalizeEquivalence, GrowingTexts) {
  std::string invalid, growing, mixed;
  for (int i = 0; i < 3000; ++i) {
    invalid +=
        "\xff"
        "a";
    growing += "\u023a";
    mixed += i % 7 == 0 ? "Word \u023a\xfe" : "x\xc0";
  }
  for (const std::string& t : {invalid, growing, mixed}) expectSameSteps(t, 1);
}

TEST(NormalizeEquivalence, RandomTexts) {
  const std::vector<std::string> pieces = tokens();
  std::mt19937 gen(20261221);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int length = 5 + round % 120;
    for (int k = 0; k < length; ++k) text += pieces[pick(gen)];
    expectSameSteps(text, round % 3);
    if (HasFailure()) return;  // one detailed failure is enough
  }
}

// Every assigned plane's code points, doubled (for run collapse), after a letter (for
// composition) and at a line start (for list markers), so that lowercasing, categories, the
// character sets and the decompositions agree everywhere. Planes 3 to 13 are unassigned and
// planes 15 and 16 hold only private-use characters, which all behave alike.
TEST(NormalizeEquivalence, EveryCodePoint) {
  for (char32_t block = 0; block < 0xE1000; block += 0x1000) {
    if (block >= 0x32000 && block < 0xE0000) continue;
    std::string text;
    for (char32_t c = block; c < block + 0x1000; ++c) {
      if (c >= 0xD800 && c < 0xE000) continue;
      const std::string s = utf8(c);
      text += "x" + s + s + " \n" + s + " ";
    }
    expectSameSteps(text, 1);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace licensedb::internal::normalize
