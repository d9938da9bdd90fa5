/*
 * Runs texts whose licenses are known through the embedded database and compares the confidences
 * that come back with the expected ids. The texts come from `Generate()`, from `ArchiveTexts()`,
 * or from an archive text changed by `edited`, and the query tests share the one database that
 * `embedded()` holds. `notAloneFirst` and `notAlone` turn a report into a string of reasons that
 * is empty on success, so a failed check prints what was wrong, with `best` adding the top of the
 * report. The first ranks by confidence, the second looks only at which ids are present, and both
 * accept licenses of the same text through `twinsOf`. The wrapping tests at the end need no
 * database and check only how the form texts are broken into lines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/testing/realworld_forms.h"

namespace licensedb::internal::db {
namespace testing::realworld {

// Failures name the form, not its bytes.
void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }
// gtest finds `PrintTo` by argument-dependent lookup, so both overloads have to stand in the
// namespace of the types they print.
void PrintTo(const Concatenation& c, std::ostream* os) { *os << c.name; }

}  // namespace testing::realworld

namespace {

using ::testing::IsEmpty;
using testing::realworld::Concatenation;
using testing::realworld::Form;
using testing::realworld::Generate;

// The static is built on the first call and kept for the rest of the process, so the load is paid
// once however many parameterized tests run. It is const, so no test can change what a later one
// sees.
const database& embedded() {
  static const database db = loadLicenses();
  return db;
}

// `id` and every license whose text the matching rules cannot tell from its own.
std::set<std::string> twinsOf(const std::string& id) {
  // Starting from `id` itself means that a license without an entry in `sameTexts` still gives a
  // set of one, and callers need no special case for it.
  std::set<std::string> out = {id};
  if (auto it = embedded().sameTexts.find(id); it != embedded().sameTexts.end()) {
    out.insert(it->second.begin(), it->second.end());
  }
  return out;
}

// The five highest confidences, highest first.
std::string best(const Confidences& got) {
  std::vector<std::pair<std::string, float>> all(got.begin(), got.end());
  // Equal confidences are ordered by id, so the message for a given report reads the same on each
  // run.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return a.second > b.second || (a.second == b.second && a.first < b.first);
  });
  std::ostringstream s;
  for (size_t k = 0; k < all.size() && k < 5; ++k) {
    s << (k ? ", " : "") << all[k].first << " " << all[k].second;
  }
  return all.empty() ? "nothing" : s.str();
}

// Why `expected` (or a twin of it) is not alone at the top of `got`, "" when it is.
std::string notAloneFirst(const Confidences& got, const std::string& expected) {
  // The lookup is for the id itself: a report that holds only a twin of it ends here as "not
  // found".
  auto it = got.find(expected);
  if (it == got.end()) return expected + " not found";
  const std::set<std::string> twins = twinsOf(expected);
  std::string why;
  for (const auto& [id, conf] : got) {
    // A twin is excused only at an equal confidence, not above. With `expected` at 0.98, a twin at
    // 0.98 passes, another license at 0.98 is named "at its confidence", and whatever stands at
    // 0.99 is named "above it". Lower entries are ignored here; `notAlone` is the check that
    // objects to them.
    if (conf > it->second) why += id + " above it; ";
    if (conf == it->second && !twins.contains(id)) why += id + " at its confidence; ";
  }
  return why;
}

void expectAloneFirst(const std::string& text, const std::string& expected) {
  const Confidences got = embedded().QueryLicenseText(text);
  // Comparing the reasons with "" rather than testing a bool puts them into the failure message.
  const std::string why = notAloneFirst(got, expected);
  EXPECT_EQ(why, "") << "got " << best(got);
}

// Why the report of `text` is not `expected` (and licenses of the same text) alone, "" when it is.
std::string notAlone(const Confidences& got, const std::vector<std::string>& expected) {
  // The union of the twins of all expected ids, needed before the report is walked: in a file with
  // two licenses, an entry may belong to either one.
  std::set<std::string> allowed;
  for (const std::string& id : expected) {
    const std::set<std::string> twins = twinsOf(id);
    allowed.insert(twins.begin(), twins.end());
  }
  std::string why;
  for (const std::string& id : expected) {
    // One twin in the report is enough for its license to count as found, as their texts cannot be
    // told apart.
    bool found = false;
    for (const std::string& twin : twinsOf(id)) found = found || got.contains(twin);
    if (!found) why += id + " missing; ";
  }
  for (const auto& [id, c] : got) {
    // Confidence plays no part here, so even a faint extra entry fails. For an expected A and B
    // without twins and a report of A and C, the result is "B missing; C besides; ".
    if (!allowed.contains(id)) why += id + " besides; ";
  }
  return why;
}

// The whole report of each form names its license alone.
void expectAlone(const std::string& text, const std::vector<std::string>& expected) {
  const Confidences got = embedded().QueryLicenseText(text);
  EXPECT_EQ(notAlone(got, expected), "") << "got " << best(got);
}

// The matcher prints the entries of `problems` when there are any, so the failure shows them
// without further code.
TEST(RealWorldFormsTest, TableFitsTheArchive) { EXPECT_THAT(Generate().problems, IsEmpty()); }

// Each form is a parameter of its own, so the two tests below run and fail separately for each
// one.
class RealWorldFormTest : public ::testing::TestWithParam<Form> {};

// Each license file as projects ship it names its license first, and nothing else at its
// confidence but licenses of the very same text.
TEST_P(RealWorldFormTest, ExpectedLicenseAloneFirst) {
  expectAloneFirst(GetParam().text, GetParam().expected);
}

// And it is the only license of the report.
TEST_P(RealWorldFormTest, ExpectedLicenseAlone) {
  expectAlone(GetParam().text, {GetParam().expected});
}

// gtest evaluates `Generate()` when it registers the tests, before any of them runs. The form's
// name becomes part of the test's name, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(RealWorld, RealWorldFormTest, ::testing::ValuesIn(Generate().forms),
                         [](const auto& param) { return param.param.name; });

// The parameter is a license id, and the text queried is the archive's own for that id.
class NearVariantTest : public ::testing::TestWithParam<std::string> {};

// The licenses that differ from a common one by a few words still come first for their own text.
TEST_P(NearVariantTest, OwnTextFirst) {
  const std::string& id = GetParam();
  const auto& texts = testing::realworld::ArchiveTexts();
  // An assertion that ends the test here, because `at` below would throw for an id that the
  // archive lacks.
  ASSERT_TRUE(texts.contains(id));
  expectAloneFirst(texts.at(id), id);
  expectAlone(texts.at(id), {id});
}

INSTANTIATE_TEST_SUITE_P(NearVariants, NearVariantTest,
                         ::testing::Values("0BSD", "Pixar", "MIT-0", "BSD-3-Clause-HP", "X11"),
                         [](const auto& param) {
                           // gtest does not accept a hyphen in a test name, so "BSD-3-Clause-HP"
                           // becomes "BSD_3_Clause_HP". Ids that differ only in '-' and '_' would
                           // collide.
                           std::string name = param.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// `expected` is a list here, one id for each license joined into the text, where a `Form` has a
// single id.
class ConcatenationTest : public ::testing::TestWithParam<Concatenation> {};

// Licenses one after the other in one file are each found, with or without a separator line.
TEST_P(ConcatenationTest, EachLicenseFound) {
  const Concatenation& c = GetParam();
  const Confidences got = embedded().QueryLicenseText(c.text);
  std::string missing;
  for (const std::string& id : c.expected) {
    // Stays 0 when neither the license nor a twin is reported, so an absent license is listed as
    // missing like a weak one.
    float conf = 0;
    for (const std::string& twin : twinsOf(id)) {
      if (got.contains(twin)) conf = std::max(conf, got.at(twin));
    }
    // Neighbouring text may cost a little, so 0.95 is enough where the template tests demand 1.
    if (conf < 0.95f) missing += id + " at " + std::to_string(conf) + "; ";
  }
  EXPECT_EQ(missing, "") << "got " << best(got);
  EXPECT_EQ(notAlone(got, c.expected), "") << "got " << best(got);
}

INSTANTIATE_TEST_SUITE_P(Concatenations, ConcatenationTest,
                         ::testing::ValuesIn(Generate().concatenations),
                         [](const auto& param) { return param.param.name; });

// The archive text of `id` with each edit applied to its first occurrence (all of them with
// `all`), and `title` put on top.
struct TemplateCase {
  // Shown in the failure messages only; the archive text is looked up by `id`.
  const char* name;
  const char* id;
  // Pairs of the text to find and its replacement, applied in order, so a later pair searches what
  // the earlier ones left. The search is byte for byte: capitals, punctuation and line breaks have
  // to be those of the archive text.
  std::vector<std::pair<const char*, const char*>> edits;
  const char* title = "";
  // Comes after `title`, so a case that sets it has to give a title as well, "" for none.
  bool all = false;
};

std::string edited(const TemplateCase& c) {
  // A copy, so the shared archive text stays as it was for the other tests.
  std::string text = testing::realworld::ArchiveTexts().at(c.id);
  for (const auto& [from, to] : c.edits) {
    size_t at = text.find(from);
    // Catches a case whose wording is not in the archive text, which would otherwise query the
    // text without that edit. It is `EXPECT` because gtest's `ASSERT` macros cannot be used in a
    // function that returns a value; the loop below is then skipped.
    EXPECT_NE(at, std::string::npos) << c.name << ": " << from;
    while (at != std::string::npos) {
      text.replace(at, std::string_view(from).size(), to);
      // The search goes on behind the inserted text, as a replacement may contain what it
      // replaces. "The MIT License (MIT)" holds "MIT License" at offset 4; with `all`, searching
      // from the start of the insertion would find it again without end, while adding its 21
      // characters steps over it.
      at = c.all ? text.find(from, at + std::string_view(to).size()) : std::string::npos;
    }
  }
  // The title goes on last, so no edit can match inside it.
  return c.title + text;
}

// The confidence of `id`, or of a license whose text the rules cannot tell from it, in `got`.
float confidenceOf(const Confidences& got, const std::string& id) {
  // 0 stands for a license that is not reported, which fails a check for a minimum but passes a
  // check for a value below 1.
  float c = 0;
  for (const std::string& twin : twinsOf(id)) {
    if (auto it = got.find(twin); it != got.end()) c = std::max(c, it->second);
  }
  return c;
}

// Files that differ from a license's text only where the matching rules say it does not count:
// titles, copyright notices, holders' names where the template lets text be replaced, varietal
// spellings and numbering. Each is that license at exactly 1.
TEST(TemplateTest, FormsProjectsShipMatchAtOne) {
  // Each case touches only what matching should disregard, so when one fails, its name tells which
  // kind of difference was counted.
  const std::vector<TemplateCase> cases = {
      {"ISC as npm writes it",
       "ISC",
       {{"ISC License:\n\nCopyright (c) 2004-2010 by Internet Systems Consortium, Inc. (\"ISC\")\n"
         "Copyright (c) 1995-2003 by Internet Software Consortium\n",
         "The ISC License\n\nCopyright (c) 2015, Jane Doe <jane@example.com>\n"},
        {"AND ISC DISCLAIMS", "AND THE AUTHOR DISCLAIMS"},
        {"SHALL ISC BE", "SHALL THE AUTHOR BE"}}},
      {"ISC with the picker's title",
       "ISC",
       {{"ISC License:", "ISC License (ISCL)"}, {"AND ISC DISCLAIMS", "AND JANE DOE DISCLAIMS"}}},
      {"ISC without a title", "ISC", {{"ISC License:\n", ""}}},
      {"BSD-2-Clause with a holder's name",
       "BSD-2-Clause",
       {{"BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS", "BY ACME CORP. AND CONTRIBUTORS"},
        {"SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS", "SHALL ACME CORP. OR CONTRIBUTORS"}}},
      {"BSD-3-Clause with a holder's name",
       "BSD-3-Clause",
       {{"Neither the name of the copyright holder nor",
         "Neither the name of the University of Examples nor"},
        {"BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS", "BY THE UNIVERSITY OF EXAMPLES"}}},
      {"BSD-3-Clause renumbered",
       "BSD-3-Clause",
       {{"1. Redistributions of source", "a. Redistributions of source"},
        {"2. Redistributions in binary", "b. Redistributions in binary"},
        {"3. Neither", "c. Neither"}}},
      {"MIT with (MIT) in its title",
       "MIT",
       {{"MIT License", "The MIT License (MIT)"}, {"<year> <copyright holders>", "2019 Jane Doe"}}},
      {"MIT without a title", "MIT", {{"MIT License\n\n", ""}}},
      {"MIT with British spellings", "MIT", {{"sublicense", "sub-licence"}}},
      {"Apache-2.0 with British spellings", "Apache-2.0", {{"License", "Licence"}}, "", true},
      {"PostgreSQL with its own holder",
       "PostgreSQL",
       {{"PostgreSQL Database Management System\n(formerly known as Postgres, then as "
         "Postgres95)\n\nPortions Copyright (c) 1996-2010, The PostgreSQL Global Development "
         "Group\n\nPortions Copyright (c) 1994, The Regents of the University of California\n",
         "Copyright (c) 2020, Example Software Inc.\n"},
        {"THE UNIVERSITY OF CALIFORNIA", "EXAMPLE SOFTWARE INC."}},
       "",
       true},
      {"NCSA with its own holders",
       "NCSA",
       {{"<Year> <Owner Organization Name>", "2012 The Example Group"},
        {"<Name of Development Group> <Name of Institution> <URL for Development "
         "Group/Institution>",
         "The Example Group, University of Examples, https://example.org"},
        {"<Name of Development Group, Name of Institution>",
         "The Example Group, University of Examples"}}},
      {"BSL-1.0 with a title above it", "BSL-1.0", {}, "Boost Software License - Version 1.0\n\n"},
  };
  for (const TemplateCase& c : cases) {
    const Confidences got = embedded().QueryLicenseText(edited(c));
    // Compared exactly, with no tolerance: a single word still counted against the license keeps
    // the confidence below 1.
    EXPECT_EQ(confidenceOf(got, c.id), 1.0f) << c.name << ": got " << best(got);
  }
}

// What the rules do not disregard costs: an added sentence, a removed clause, paragraphs in
// another order.
TEST(TemplateTest, SubstantiveChangesStayBelowOne) {
  // The ISC case keeps the words of the grant and moves them behind the disclaimer, so counting
  // words alone could not tell it from the original; only their order gives it away.
  const std::vector<TemplateCase> cases = {
      {"MIT with a use it forbids",
       "MIT",
       {{"The above copyright notice",
         "The Software may not be used to train machine learning models.\n\nThe above "
         "copyright notice"}}},
      {"BSD-3-Clause without its third clause",
       "BSD-3-Clause",
       {{"3. Neither the name of the copyright holder nor the names of its contributors may be "
         "used to endorse or promote products derived from this software without specific prior "
         "written permission.\n",
         ""}}},
      {"ISC with a disclaimer before its grant",
       "ISC",
       {{"Permission to use, copy, modify, and/or distribute this software for any purpose with "
         "or without fee is hereby granted, provided that the above copyright notice and this "
         "permission notice appear in all copies.\n\n",
         ""},
        {"OF THIS SOFTWARE.",
         "OF THIS SOFTWARE.\n\nPermission to use, copy, modify, and/or distribute this software "
         "for any purpose with or without fee is hereby granted, provided that the above "
         "copyright notice and this permission notice appear in all copies."}}},
  };
  for (const TemplateCase& c : cases) {
    const Confidences got = embedded().QueryLicenseText(edited(c));
    // Only the upper bound is checked. How much a change costs is left open, and a license that
    // drops out of the report counts as 0.
    EXPECT_LT(confidenceOf(got, c.id), 1.0f) << c.name << ": got " << best(got);
  }
}

// The report of a file names the licenses it holds and nothing else: each region once, as the
// license that explains it best, wherever in the file it stands.
TEST(PreciseReportTest, FilesGiveTheLicensesTheyHold) {
  const auto& texts = testing::realworld::ArchiveTexts();
  // A notice, not the license's text. Its "or (at your option) any later version" is why the case
  // below wants `LGPL-2.1-or-later`.
  const std::string lgplNotice =
      "This library is free software; you can redistribute it and/or\n"
      "modify it under the terms of the GNU Lesser General Public\n"
      "License as published by the Free Software Foundation; either\n"
      "version 2.1 of the License, or (at your option) any later version.\n\n"
      "This library is distributed in the hope that it will be useful,\n"
      "but WITHOUT ANY WARRANTY; without even the implied warranty of\n"
      "MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the GNU\n"
      "Lesser General Public License for more details.\n\n"
      "You should have received a copy of the GNU Lesser General Public\n"
      "License along with this library; if not, write to the Free Software\n"
      "Foundation, Inc., 51 Franklin Street, Fifth Floor, Boston, MA  02110-1301  USA\n";
  // The wording is that of the usual notice, but the holder and the URL are not, so the notice has
  // to be recognised by its text rather than by a known address.
  const std::string apacheNotice =
      "Copyright 2020 Example Corp.\n\n"
      "Licensed under the Apache License, Version 2.0 (the \"License\");\n"
      "you may not use this file except in compliance with the License.\n"
      "You may obtain a copy of the License at\n\n    http://example.com/apache2.0/\n\n"
      "Unless required by applicable law or agreed to in writing, software\n"
      "distributed under the License is distributed on an \"AS IS\" BASIS,\n"
      "WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.\n"
      "See the License for the specific language governing permissions and\n"
      "limitations under the License.\n";
  const struct {
    const char* name;
    std::string text;
    // The complete set of licenses the report may name, apart from twins.
    std::vector<std::string> want;
  } cases[] = {
      {"GPL-3.0 COPYING", texts.at("GPL-3.0-only"), {"GPL-3.0-only"}},
      {"ISC", texts.at("ISC"), {"ISC"}},
      {"MIT", texts.at("MIT"), {"MIT"}},
      {"Apache-2.0", texts.at("Apache-2.0"), {"Apache-2.0"}},
      {"BSD-3-Clause then an LGPL-2.1 notice",
       texts.at("BSD-3-Clause") + "\n" + lgplNotice,
       {"BSD-3-Clause", "LGPL-2.1-or-later"}},
      {"a preamble before MIT",
       "This project is a small tool for turning widgets into gadgets. It was written by the\n"
       "Example Authors and is kept up on a best effort basis. Its license follows.\n\n" +
           texts.at("MIT"),
       {"MIT"}},
      {"Apache's notice with a vendor's URL", apacheNotice, {"Apache-2.0"}},
      {"Python's license", texts.at("Python-2.0"), {"Python-2.0"}},
  };
  for (const auto& c : cases) {
    const Confidences got = embedded().QueryLicenseText(c.text);
    EXPECT_EQ(notAlone(got, c.want), "") << c.name << ": got " << best(got);
    for (const std::string& id : c.want) {
      // `notAlone` ignores confidences, so this is what keeps a license from passing on a weak
      // match.
      EXPECT_GE(confidenceOf(got, id), 0.95f) << c.name << ": " << id;
    }
  }
}

// Words of `text` in order.
std::vector<std::string> words(const std::string& text) {
  // `>>` splits at any run of whitespace, so two texts that differ only in line breaks and
  // indentation give the same list.
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Each case gives the exact output, line breaks included, and the names say which rule it pins
// down.
TEST(WrapTest, FillsParagraphsAndKeepsLists) {
  struct Case {
    const char* name;
    std::string text;
    size_t width;
    std::string want;
  };
  // The widths sit close to the breaks. "1. aaaa bbbb" is exactly 12 columns and stays whole, and
  // its continuation is indented by 3 to stand under the item's text. "éé éé" is 5 columns but 9
  // bytes, so at width 8 counting bytes would break it too early.
  const std::vector<Case> cases = {
      {"fits", "short line\n\n  indented\n", 20, "short line\n\n  indented\n"},
      {"long line alone",
       "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
       "fifteen sixteen seventeen eighteen nineteen twenty twenty-one twenty-two twenty-three "
       "twenty-four twenty-five twenty-six twenty-seven twenty-eight twenty-nine thirty "
       "thirty-one thirty-two thirty-three thirty-four thirty-five thirty-six thirty-seven\nend",
       60,
       "one two three four five six seven eight nine ten eleven\n"
       "twelve thirteen fourteen fifteen sixteen seventeen eighteen\n"
       "nineteen twenty twenty-one twenty-two twenty-three\n"
       "twenty-four twenty-five twenty-six twenty-seven twenty-eight\n"
       "twenty-nine thirty thirty-one thirty-two thirty-three\n"
       "thirty-four thirty-five thirty-six thirty-seven\nend"},
      {"list item hangs", "1. aaaa bbbb cccc dddd\n", 12, "1. aaaa bbbb\n   cccc dddd\n"},
      {"hand-wrapped paragraph filled anew",
       "aaaa bbbb cccc dddd eeee\nffff gggg hhhh iiii jjjj\nkk\n\n- item\n", 15,
       "aaaa bbbb cccc\ndddd eeee ffff\ngggg hhhh iiii\njjjj kk\n\n- item\n"},
      {"wide character counts once", "\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9 aaaaaaaa", 8,
       "\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\naaaaaaaa"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::realworld::Wrap(c.text, c.width), c.want) << c.name;
  }
}

TEST(WrapTest, KeepsEveryWordOfEveryForm) {
  for (const Form& f : Generate().forms) {
    // Both widths are run, since a form may already fit one of them and so pass through without
    // being filled.
    for (const size_t width : {72u, 80u}) {
      const std::string wrapped = testing::realworld::Wrap(f.text, width);
      // Wrapping may move whitespace only: no word may be lost, split, joined or reordered.
      EXPECT_EQ(words(wrapped), words(f.text)) << f.name << " at " << width;
      std::istringstream in(wrapped);
      for (std::string line; std::getline(in, line);) {
        // Counts characters rather than bytes by leaving out UTF-8 continuation bytes, which have
        // the bits 10xxxxxx. "é" is C3 A9, and only C3 is counted.
        const size_t cols = static_cast<size_t>(
            std::count_if(line.begin(), line.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
        // A single word longer than the width cannot be broken, so it may stand on a line of its
        // own.
        EXPECT_TRUE(cols <= width || words(line).size() == 1) << f.name << ": " << line;
      }
    }
  }
}

}  // namespace
}  // namespace licensedb::internal::db
