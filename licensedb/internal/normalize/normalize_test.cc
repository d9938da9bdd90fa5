/*
 * Pins down LicenseText, Relax and Split with tables of inputs and exact results, then checks that
 * they give the same answers when called from several threads. The first three tests show each
 * function alone, so a changed rule fails the cases that depend on it. The last one chains
 * LicenseText at level 1 into Relax, adds the number of pieces from Split, and compares every
 * threaded result with one computed beforehand on a single thread.
 */
#include "licensedb/internal/normalize/normalize.h"

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace licensedb::internal::normalize {
namespace {

using testing::ElementsAre;

struct LicenseTextCase {
  const char* name;
  std::string input;
  // Values outside 0 to 2 are allowed: the cases with -3 and 7 expect the results of 0 and 2.
  int level;
  std::string want;
};

TEST(LicenseText, Cases) {
  // Literals such as "a\xff" "b" are split because a hex escape takes in every hex digit after it,
  // and b and c are hex digits.
  const LicenseTextCase cases[] = {
      {"heading keeps its empty line",
       "MIT License\n\nPermission is hereby granted, free of charge, to any person", 1,
       "mit license\n\npermission is hereby granted, free of charge, to any person"},
      {"heading with full stop", "The Licence.\n\n\n\nText", 1, "the license\n\ntext"},
      {"heading removed keeps the empty line", "License\n\nText", 1, "\ntext"},
      {"copyright line at level 0", "Copyright (c) 2017 the authors", 0, "© © 2017 the authors"},
      {"boilerplate lines removed",
       "Copyright (c) 2017 the authors\nAll rights reserved.\nLicense\nSome text", 1, "some text"},
      {"wrapped sentences after copyright stay",
       "the above\ncopyright notice and this permission notice appear in all copies.\n"
       "Copyright holders and contributors\ncopyright owner or entity\ncopyright law.\n"
       "Copyright notices, copyright-holder\nCopyright 2024 Jane Doe\nCopyright noticed\nend",
       1,
       "the above\n© notice and this permission notice appear in all copies\n"
       "© holders and contributors\n© or entity\n© law\n© notices, ©-holder\nend"},
      {"last boilerplate line without line feed stays", "text\nAll rights reserved.", 1,
       "text\nall rights reserved"},
      {"(c) at line start is a list marker", "(c) 2017 Foo", 1, "2017 foo"},
      {"licence", "Licence", 0, "license"},
      {"sub license", "sub license", 0, "sub-license"},
      {"sub-license", "sub-license", 0, "sublicense"},
      {"spellings inside words", "unfavourite Programmes, whilst per cent", 0,
       "unfavorite programs, while percent"},
      {"copyright owner", "the copyright owner", 0, "the ©"},
      {"trademarks", "Trademarks and (TM)", 0, "™ and ™"},
      {"https at level 0", "see https://example.org/x.html", 0, "see https:/example.org/x.html"},
      {"https at level 1", "see https://example.org/x.html, version 2.0", 1,
       "see https:/exampleorg/xhtml, version 20"},
      {"spaced https", "http s ://a.org", 0, "https:/a.org"},
      {"bracketed URLs", "see <http://a.org/b> and (https://c.org/(d)) and (http://x", 0,
       "see http:/a.org/b and https:/c.org/(d) and (http:/x"},
      {"dash runs", "foo ---- bar \u2013\u2014 baz ~~", 0, "foo - bar - baz -"},
      {"empty lines vanish", "a\n\n\nb\n \n  c", 0, "a\nb\nc"},
      {"quotes", "It\u2019s \u201cfree\u201d ``x''", 1, "it\"s \"free\" \"x\""},
      {"list markers",
       "  1. First item\n  b) second\n  ii. third\n  * bullet\n\u2022 dot\n[10] ten\n{a} brace", 0,
       "first item\nsecond\nthird\nbullet\ndot\nten\nbrace"},
      {"i run closed by a space", "iii first\ni) second", 0, "first\nsecond"},
      {"only one marker per line", "1. 2. two", 0, "2. two"},
      {"run collapse keeps letters and digits", "Hello!!!   world....  aa 11 \u00e9\u00e9 //x", 0,
       "hello! world. aa 11 \u00e9\u00e9 /x"},
      {"full stops at level 1", "Hello... world. 1.2", 1, "hello world 12"},
      {"no-break space stays", "foo\u00a0bar", 1, "foo\u00a0bar"},
      {"whitespace set", "a\t\f\u2003\u202f\u3000\u200bb \u00a0c", 0, "a b \u00a0c"},
      {"trailing space and line ends", "a  \nb\t\n", 0, "a\nb\n"},
      {"CR LF and lone CR", "a\r\nb\rc\r\r\nd", 0, "a\nb\nc\nd"},
      {"unicode lowercase", "\u00c9COLE \u0130 \u03a3\u0391", 0, "\u00e9cole i \u03c3\u03b1"},
      {"invalid bytes become U+FFFD",
       "a\xff"
       "b\xe2\x82"
       "c",
       0, "a\ufffdb\ufffdc"},
      {"invalid runs collapse",
       "a\xff\xfe"
       "b",
       0, "a\ufffdb"},
      {"level 2 relaxes and keeps the placeholder",
       "MIT License\n\n\u00a9 Caf\u00e9 Inc\nPermission\u2019s", 2,
       "mit license\nthisislikelyalicenseheaderplaceholder\npermissions"},
      {"level below 0 acts as 0", "X: A.  B", -3, "x: a. b"},
      {"level above 2 acts as 2", "Caf\u00e9's", 7, "cafes"},
      {"empty", "", 1, ""},
  };
  // EXPECT_EQ does not stop the loop, so one run reports all failing rows, each by its name.
  for (const LicenseTextCase& c : cases) {
    EXPECT_EQ(LicenseText(c.input, c.level), c.want) << c.name;
  }
}

// Relax gets raw text here, without the lower-casing that LicenseText does, so "Upper" loses its
// capital and gives "pper". "é" is reduced to "e", but "ß", "ø" and Greek letters have no a-z base
// and vanish; the three spaces left before "x" then become two.
TEST(Relax, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf\u00e9", "cafe"},
      {"it\"s \u00a9 \u2122", "its "},
      {"foo\u00a0bar", "foobar"},
      {"stra\u00dfe \u00f8 \u03b1\u03b2 x", "strae  x"},
      {"a   b    c", "a  b  c"},
      {"\n\n line\n \nend", "line\nend"},
      {"Upper lower-case 42", "pper lower-case 42"},
      {"a\xff"
       "b",
       "ab"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(Relax(input), want) << input;
}

// The first element is the whole input; the pieces follow only if a separator was found.
TEST(Split, Separators) {
  // Neither line cuts: "--" is one character short of three, and "(((" shows that three equal
  // punctuation characters are not enough by themselves.
  const std::string noSeparator = "one\n--\ntwo\n(((\nthree";
  EXPECT_THAT(Split(noSeparator), ElementsAre(noSeparator));
  EXPECT_THAT(Split("a\n-----\nb\n=====\nc"), ElementsAre("a\n-----\nb\n=====\nc", "a", "b", "c"));
  // Spaces around and between the stars do not stop the line from being a separator.
  EXPECT_THAT(Split("a\n***\nb\n * * * \nc"), ElementsAre("a\n***\nb\n * * * \nc", "a", "b", "c"));
  // Four empty lines cut LF text, three do not; with CR LF two suffice.
  EXPECT_THAT(Split("a\n\n\n\n\nb"), ElementsAre("a\n\n\n\n\nb", "a", "b"));
  EXPECT_THAT(Split("a\n\n\n\nb"), ElementsAre("a\n\n\n\nb"));
  // The first piece keeps its "\r": the cut starts at the line feed, not at the whole CR LF.
  EXPECT_THAT(Split("a\r\n\r\n\r\nb"), ElementsAre("a\r\n\r\n\r\nb", "a\r", "b"));
  // Separators at the ends give empty pieces.
  EXPECT_THAT(Split("\n-----\nb\n~~~\n"), ElementsAre("\n-----\nb\n~~~\n", "", "b", ""));
  // Non-ASCII characters and bytes that are not UTF-8 count toward the three.
  EXPECT_THAT(Split("a\n\u2500\u2500\u2500\nb"), ElementsAre("a\n\u2500\u2500\u2500\nb", "a", "b"));
  EXPECT_THAT(Split("a\n\xff\xff\xff\nb"), ElementsAre("a\n\xff\xff\xff\nb", "a", "b"));
  // Empty input still gives one element, the empty text itself.
  EXPECT_THAT(Split(""), ElementsAre(""));
}

// Several threads normalizing at once get what one thread gets.
TEST(Normalize, ConcurrentCallsAgree) {
  std::vector<std::string> texts;
  for (int i = 0; i < 8; ++i) {
    std::string t = "Copyright (c) 20" + std::to_string(10 + i) + " Someone\n\nThe Licence\n\n";
    // Text i gets i + 1 list lines, from one to eight, so the texts differ in length and a result
    // mixed up between threads would not match.
    for (int k = 0; k <= i; ++k)
      t += "  1. Caf\u00e9 \u201cquoted\u201d --- text, see <https://x.org/" + std::to_string(k) +
           ">.\r\n";
    // The dash line gives Split a separator to find in every text.
    t += "\n-----\nsecond part whilst organised\n";
    texts.push_back(t);
  }
  // Computed before any thread starts, so these are the single-thread answers.
  std::vector<std::string> want;
  for (const std::string& t : texts)
    want.push_back(Relax(LicenseText(t, 1)) + "|" + std::to_string(Split(t).size()));
  std::vector<std::thread> threads;
  // One counter per worker, so the threads write to separate elements and need no lock.
  std::vector<int> mismatches(texts.size(), 0);
  for (size_t w = 0; w < texts.size(); ++w) {
    // w is captured by value because the loop changes it while threads run; the rest is captured
    // by reference and outlives them thanks to the joins below.
    threads.emplace_back([&, w] {
      for (int round = 0; round < 30; ++round) {
        // Worker w starts at text w and moves on one text per round, so workers tend to be on
        // different texts at once. Thirty rounds over eight texts visit each at least three times.
        const size_t i = (w + static_cast<size_t>(round)) % texts.size();
        const std::string got =
            Relax(LicenseText(texts[i], 1)) + "|" + std::to_string(Split(texts[i]).size());
        mismatches[w] += got != want[i];
      }
    });
  }
  // Joining comes before the check so that all counts are final and visible here; destroying a
  // thread that is still joinable would end the program.
  for (std::thread& t : threads) t.join();
  EXPECT_THAT(mismatches, testing::Each(0));
}

}  // namespace
}  // namespace licensedb::internal::normalize
