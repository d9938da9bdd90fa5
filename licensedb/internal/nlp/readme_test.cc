/*
 * Checks the README language pass from the bottom up: finding the marks, cutting the paragraph and
 * the windows around them, taking license names out of statements, then the whole pass with a stub
 * in place of the paragraph query. Most tests walk a table of texts and expected results, with a
 * label printed on failure to tell the rows apart. The statement and whole-pass tests share one
 * small name index, built on first use, so a name added there can change what several tests see.
 * The last test feeds random text from a fixed seed and checks only which ids and scores may come
 * out.
 */
#include "licensedb/internal/nlp/readme.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace licensedb::internal::nlp {
namespace {

// Only the first and the last mark decide the range. In "several paragraphs" these are "(c)" in
// the first paragraph and "licence" in the third, so the paragraph "C." between them is kept
// although it holds no mark.
TEST(MarkParagraphTest, Bounds) {
  const struct {
    std::string what;
    std::string text;
    std::string want;
  } cases[] = {
      // From the second line feed of the blank line before to the first of the one after.
      {"between blank lines", "Intro.\n\nCopyright 2020 Jane.\nLicensed as MIT.\n\nUsage.",
       "\nCopyright 2020 Jane.\nLicensed as MIT."},
      {"from the start", "Released under MIT.\nMore.\n\nEnd.", "Released under MIT.\nMore."},
      // Without a blank line after, the text's last byte is left out.
      {"to the end", "Intro.\n\nLicense: MIT!", "\nLicense: MIT"},
      {"mark at the very end", "Intro.\n\nsee copyright", "\nsee copyright"},
      {"several paragraphs", "A (c) B.\n\nC.\n\nD licence E.\n\nF.",
       "A (c) B.\n\nC.\n\nD licence E."},
  };
  for (const auto& c : cases) {
    const auto marks = licenseMarks(c.text);
    // markParagraph must not be given an empty list, so a row without a mark ends the test here.
    // The EXPECT below lets the later rows run after a mismatch.
    ASSERT_FALSE(marks.empty()) << c.what;
    const TextRange r = markParagraph(c.text, marks);
    // The range is half-open, so its length is end minus begin. For the first row begin is 7, the
    // second line feed after "Intro.", which is why the wanted text starts with a line feed.
    EXPECT_EQ(c.text.substr(r.begin, r.end - r.begin), c.want) << c.what;
  }
}

// The pattern matches a stem, not a whole word: "licen", then c or s, then e or i. A mark
// therefore ends after seven letters, giving "LICENSE" out of "LICENSED" and "licensi" out of
// "licensing".
TEST(LicenseMarksTest, FindsMarksInsideWordsIgnoringCase) {
  const std::string text = "LICENSED, licensing, Copying, (C), © and Released Under; license";
  std::vector<std::string> found;
  // The ranges count bytes, not characters, so substr cuts "©" whole although it takes two bytes
  // in UTF-8.
  for (const TextRange& m : licenseMarks(text))
    found.push_back(text.substr(m.begin, m.end - m.begin));
  EXPECT_EQ(found, (std::vector<std::string>{"LICENSE", "licensi", "Copying", "(C)", "©",
                                             "Released Under", "license"}));
  // A text without marks gives an empty list, the case a caller has to rule out before asking for
  // the mark paragraph.
  EXPECT_TRUE(licenseMarks("nothing to see here").empty());
}

// In "marks far apart" the first mark starts at 0, and byte 50 falls inside the first filler, so
// the window runs on to the space at 81. The second mark starts at 151; 50 back is 101, inside the
// second filler, and the start moves forward to the space at 142. The windows [0, 81) and the one
// from 142 neither overlap nor touch, so they stay two.
TEST(MentionWindowTest, Bounds) {
  // Longer than the 50 bytes a window reaches back, so the start lands inside a run without white
  // space. In "no white space before" the mark is at 60 and the search starts at 10, finds no
  // white space and stops at the mark.
  const std::string filler(60, 'x');
  const struct {
    std::string what;
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"single mark near the start",
       "This code is released under MIT terms. Enjoy it",
       {"This code is released under MIT terms. Enjoy it"}},
      // 50 bytes back, then forward to white space; 50 bytes on from the mark's start, then on
      // to white space.
      {"single mark in the middle",
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk released under the MIT terms "
       "and then some more words follow it here",
       {" cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk released under the MIT terms and then some "
        "more words"}},
      // The start never passes the mark itself.
      {"no white space before", filler + "licensed", {"licensed"}},
      {"overlapping windows merge",
       "Intro Copyright 2020 by Jane, and the MIT License applies. After the last",
       {"Intro Copyright 2020 by Jane, and the MIT License applies. After the last"}},
      // Each mark has its own window: the words between two far marks are in neither.
      {"marks far apart",
       "Copyright 2020 Jane. " + filler + " " + filler +
           " See the License file for the terms and conditions of use, which follow here",
       {"Copyright 2020 Jane. " + filler,
        " See the License file for the terms and conditions of use, which"}},
  };
  for (const auto& c : cases) {
    const auto marks = licenseMarks(c.text);
    ASSERT_FALSE(marks.empty()) << c.what;
    std::vector<std::string> got;
    for (const TextRange& r : mentionWindows(c.text, marks)) {
      got.push_back(c.text.substr(r.begin, r.end - r.begin));
    }
    // Comparing the whole list also catches a window too many, one missing or a wrong order.
    EXPECT_EQ(got, c.want) << c.what;
  }
}

// A small index: enough to see which statements count and how they rank.
const LicenseNames& testNames() {
  // Built once, on the first call, and const from then on, so the tests can share the reference
  // without affecting each other.
  static const LicenseNames names = [] {
    LicenseNames n;
    n.add("MIT License", "MIT", LicenseNames::Source::FullName);
    // The rows below also expect this entry to be found as "Apache 2.0", "Apache 2", "Apache-2.0"
    // and "Apache License v. 2.0", so they check the matching of variants as well as the
    // statements.
    n.add("Apache License 2.0", "Apache-2.0", LicenseNames::Source::FullName);
    n.add("GPL-3.0-or-later", "GPL-3.0-or-later", LicenseNames::Source::Identifier);
    // Present so that a bare "JSON", as in "We use a JSON parser" or a table cell, has an entry it
    // could be mistaken for.
    n.add("JSON License", "JSON", LicenseNames::Source::FullName);
    n.add("SIL Open Font License 1.1", "OFL-1.1", LicenseNames::Source::FullName);
    // The rows that say only "GNU AGPL" depend on a GNU license URL for the version. Where that
    // URL belongs to a sentence about other code, the expected result is empty.
    n.add("AGPL-3.0-only", "AGPL-3.0-only", LicenseNames::Source::Identifier);
    // The "no license" row puts this name in a full statement and still expects an empty result.
    n.add("public domain", "", LicenseNames::Source::Alias);
    return n;
  }();
  return names;
}

// An empty expected value means that the text must state nothing, which guards against names being
// taken from denials, quotes, tables and sentences about other code. The rest fix both the license
// and the way it counts as stated, through the score.
TEST(StatedLicensesTest, WaysOfStating) {
  // This is 0.99, below the first license of a statement but still above the 0.95 of a name under
  // a heading. The step of 0.01 has to agree with the ranking in the code under test.
  const float second = kStatementConfidence - 0.01F;
  const struct {
    std::string what;
    std::string text;
    Confidences want;
  } cases[] = {
      {"a sentence", "This project is licensed under the MIT License.", {{"MIT", 1.0F}}},
      {"sentence-initial", "Released under Apache License 2.0.", {{"Apache-2.0", 1.0F}}},
      {"two licenses, in order",
       "Licensed under Apache 2.0 or MIT, at your option.",
       {{"Apache-2.0", 1.0F}, {"MIT", second}}},
      {"a statement leading into a list",
       "## License\n\nLicensed under either of\n\n * MIT license\n * Apache License 2.0\n\nat your "
       "option.",
       {{"MIT", 1.0F}, {"Apache-2.0", second}}},
      {"a label", "License: GPL-3.0-or-later\n", {{"GPL-3.0-or-later", 1.0F}}},
      {"a name followed by licensed", "A small, MIT-licensed tool.", {{"MIT", 1.0F}}},
      {"the paragraph under a heading",
       "License\n=======\n\nMIT (c) Jane\n",
       {{"MIT", kSectionConfidence}}},
      {"a badge's URL",
       "[![b](https://img.shields.io/badge/license-Apache%202.0-blue.svg)](x)",
       {{"Apache-2.0", kBadgeConfidence}}},
      {"a badge's alt text", "![License: MIT](x.svg)", {{"MIT", kBadgeConfidence}}},
      {"a badge ranks below a sentence",
       "![License: MIT](x.svg)\n\nThis project is released under the Apache License 2.0.",
       {{"Apache-2.0", 1.0F}, {"MIT", kBadgeConfidence}}},
      {"another project's license", "It depends on libfoo, which is licensed under MIT.", {}},
      {"a clause about other code ends the statement",
       "Licensed under MIT, except the fonts, licensed under Apache 2.0.",
       {{"MIT", 1.0F}}},
      {"a denial", "This code is not licensed under the MIT License.", {}},
      {"a quoted example", "The tool finds statements (\"Licensed under the MIT License\").", {}},
      {"a statement without a subject of its own",
       "the chunker that it carries inside itself: licensed under the MIT License.",
       {}},
      {"a name in another sentence", "Licensed under the terms below. MIT License.", {}},
      {"a bare mention", "We use a JSON parser under MIT; see its license.", {}},
      {"a table under the heading", "## License\n\n| lib | MIT |\n| foo | JSON |\n", {}},
      {"no license", "This work is released under the public domain license.", {}},
      // As converted Markdown lays text out: each block on its own line(s), no blank lines.
      {"a heading line before the statement",
       "tinytool\nLicensed under Apache 2.",
       {{"Apache-2.0", 1.0F}}},
      {"a statement wrapped before the name",
       "tinytool is a small tool for everyone, and the whole of it is licensed under the\nMIT "
       "License.",
       {{"MIT", 1.0F}}},
      {"a converted list",
       "License.\nLicensed under either of\n\nApache License 2.0\nMIT\n\nat "
       "your option.",
       {{"Apache-2.0", 1.0F}, {"MIT", second}}},
      {"the section ends at the next heading",
       "License.\nMIT (c) Jane\nContributing.\nApache License 2.0\n",
       {{"MIT", kSectionConfidence}}},
      {"a table's cells", "Library\nLicense\n\n\n\n\nlibjson\nMIT\n", {}},
      {"a statement is a mark of its own", "Distributed as MIT.", {{"MIT", 1.0F}}},
      {"no mark, no statement", "MIT and Apache License 2.0 are popular.", {}},
      // "v." before a number abbreviates "version" and ends no sentence.
      {"v. and a number", "Licensed under the Apache License v. 2.0.", {{"Apache-2.0", 1.0F}}},
      // A short line before a capital ends a sentence, but not before the version of its name.
      {"the version on the next line",
       "Licensed under the Apache License\nVersion 2.0, at your option.",
       {{"Apache-2.0", 1.0F}}},
      // A copyright notice's line ends its sentence, however long: converted Markdown puts the
      // next paragraph right under it.
      {"a long copyright line, then the statement",
       "Copyright (c) 2015-2020 Jane Doe and the tinytool contributors\nLicensed under the MIT "
       "License.",
       {{"MIT", 1.0F}}},
      {"a statement that runs on from a copyright line",
       "Copyright (c) 2015-2020 Jane Doe and the tinytool contributors, released under the\nMIT "
       "License.",
       {{"MIT", 1.0F}}},
      {"a copyright notice opens the sentence",
       "Copyright 2020 Jane Doe, licensed under the MIT License.",
       {{"MIT", 1.0F}}},
      {"a copyright of other code inside the sentence",
       "libfoo, copyright Bob, is licensed under the MIT License.",
       {}},
      // "Font" stands inside the name and in the OFL's word for the fonts it licenses.
      {"the Open Font License",
       "This Font Software is licensed under the SIL Open Font License 1.1.",
       {{"OFL-1.1", 1.0F}}},
      {"fonts bundled with the project",
       "The bundled fonts are licensed under the SIL Open Font License 1.1.",
       {}},
      {"a break word after the name still ends the statement",
       "Licensed under the SIL Open Font License 1.1, except the icons, under MIT.",
       {{"OFL-1.1", 1.0F}}},
      // An unconverted Markdown link's target is no aside in parentheses; an aside still is.
      {"a link target under the heading",
       "## License\n\n[GNU AGPL](https://www.gnu.org/licenses/agpl-3.0.html)\n",
       {{"AGPL-3.0-only", kSectionConfidence}}},
      {"an aside under the heading", "## License\n\n(see MIT License)\n", {}},
      {"names joined before licensed",
       "This crate is MIT/Apache-2.0 licensed.",
       {{"MIT", 1.0F}, {"Apache-2.0", second}}},
      {"joined names about other code", "It depends on MIT and Apache-2.0 licensed crates.", {}},
      {"a statement that ends its line with under, then a list",
       "## License\n\ntinytool is dual-licensed under\n\n- MIT License\n- Apache License 2.0\n",
       {{"MIT", 1.0F}, {"Apache-2.0", second}}},
      // A GNU license URL in the sentence after a statement or License paragraph that named
      // no license gives its version.
      {"a GNU URL after the statement",
       "Licensed under the GNU AGPL. See https://www.gnu.org/licenses/agpl-3.0.html for the text.",
       {{"AGPL-3.0-only", 1.0F}}},
      {"a GNU URL after the License paragraph",
       "## License\n\nGNU Affero General Public License.\nSee "
       "http://gnu.org/licenses/agpl-3.0.en.html\n",
       {{"AGPL-3.0-only", kSectionConfidence}}},
      {"a GNU URL after a statement that named one",
       "Licensed under the MIT License. See https://www.gnu.org/licenses/agpl-3.0.html for the "
       "AGPL.",
       {{"MIT", 1.0F}}},
      {"a GNU URL about other code",
       "Licensed under the GNU AGPL. Its parser is under https://www.gnu.org/licenses/"
       "agpl-3.0.html.",
       {}},
  };
  for (const auto& c : cases) {
    // Calls the statement search directly, so no score of a paragraph query can mix into the
    // result.
    EXPECT_EQ(statedLicenses(c.text, testNames()), c.want) << c.what;
  }
}

// A name is taken only where a mention window begins it: far from every license word and
// statement, a label-like line gives nothing.
TEST(StatedLicensesTest, OnlyInsideTheWindows) {
  // Long enough that the heading's window, which looks 50 bytes on from the mark, ends at the
  // white space after this run.
  const std::string far(200, 'x');
  // The heading and its blank line take 17 bytes, so the run covers 17 to 216. The window ends at
  // the space at 217, and "MIT" begins at 218, just outside.
  EXPECT_EQ(statedLicenses("License\n=======\n\n" + far + " MIT", testNames()), Confidences{});
  // Here "MIT" begins at 17, well inside the window, and counts as a name under the heading.
  EXPECT_EQ(statedLicenses("License\n=======\n\nMIT " + far, testNames()),
            (Confidences{{"MIT", kSectionConfidence}}));
}

TEST(InvestigateReadmeFileTest, QueriesTheParagraphAndAddsStatedLicenses) {
  std::vector<std::string> queried;
  // Copies each text it is given, so the list can be checked after the call for both the number of
  // queries and their exact bytes.
  const auto query = [&](std::string_view text) {
    queried.emplace_back(text);
    // "MIT" gets a low score here on purpose, so that the merge has two scores for one license to
    // settle.
    return Confidences{{"Paragraph", 0.9F}, {"MIT", 0.5F}};
  };
  const std::string text = "# Tool\n\nFast.\n\nLicensed under the MIT License.\n\nEnd.";
  // The stated 1.0 for "MIT" wins over the 0.5 of the query, while "Paragraph", which only the
  // query gives, passes through with its 0.9.
  EXPECT_EQ(investigateReadmeFile(text, testNames(), query),
            (Confidences{{"Paragraph", 0.9F}, {"MIT", 1.0F}}));
  EXPECT_EQ(queried, (std::vector<std::string>{"\nLicensed under the MIT License."}));

  // Emptied so that the last check speaks only for the two texts that follow.
  queried.clear();
  EXPECT_TRUE(investigateReadmeFile("Apache MIT, no marks here.", testNames(), query).empty());
  // "Distributed under" is not in the license mark pattern, so the paragraph is not queried, yet
  // it opens a mention window of its own and the statement counts in full.
  EXPECT_EQ(investigateReadmeFile("Distributed under MIT.", testNames(), query),
            (Confidences{{"MIT", 1.0F}}));
  EXPECT_TRUE(queried.empty());
}

// Arbitrary bytes, marks and name-like words mixed: the pass neither crashes nor gives a
// confidence outside the ways of stating.
TEST(InvestigateReadmeFileTest, ByteSoup) {
  // Besides names and marks, the pieces hold cut-off forms: a byte that UTF-8 never uses, a lead
  // byte without its continuation, incomplete percent escapes, and brackets and quotes that may
  // stay unclosed.
  const std::vector<std::string> pieces = {"License", " ",
                                           "\n",      "\n\n",
                                           "MIT",     "2.0",
                                           ".",       "(c)",
                                           "©",       "\xff",
                                           "\xc3",    "\"",
                                           "'s",      "n't",
                                           "Apache",  "Copyright",
                                           "of",      "Mr.",
                                           "...",     "--",
                                           "\t",      "released under",
                                           "é",       ":",
                                           "* ",      "#",
                                           "|",       "`",
                                           "(",       "![",
                                           "](",      ")",
                                           "=====",   "img.shields.io/badge/",
                                           "-",       "%2",
                                           "%",       "licensed under",
                                           "is",      "badgen.net/badge/",
                                           "/"};
  // Gives nothing, so every score checked below comes from the stated licenses.
  const auto query = [](std::string_view) { return Confidences{}; };
  // The fixed seed gives the same texts on each run, so a failure can be repeated. Plain
  // remainders keep that true across standard libraries, whose distributions may differ.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // From 0 to 79 pieces, so the empty text can come up too.
    const int n = static_cast<int>(rng() % 80);
    for (int i = 0; i < n; ++i) {
      if (rng() % 4 == 0) {
        // About one piece in four is a single byte of any value, including zero, which the text
        // must carry by its length.
        text += static_cast<char>(rng() % 256);
      } else {
        text += pieces[rng() % pieces.size()];
      }
    }
    for (const auto& [license, score] : investigateReadmeFile(text, testNames(), query)) {
      // These are the ids that testNames can yield; a license added to that index has to be added
      // here as well.
      EXPECT_TRUE(license == "MIT" || license == "Apache-2.0" || license == "GPL-3.0-or-later" ||
                  license == "JSON" || license == "OFL-1.1" || license == "AGPL-3.0-only")
          << license;
      // The floor lies below the badge score because later licenses rank lower than the first: six
      // ids in steps of 0.01 would run from 0.90 down to 0.85, still above 0.84.
      EXPECT_GT(score, kBadgeConfidence - 0.06F) << license;
      EXPECT_LE(score, kStatementConfidence) << license;
    }
  }
}

}  // namespace
}  // namespace licensedb::internal::nlp
