/*
 * Checks the word cut, the phrase index and the alias table. The first test compares joined words
 * and byte offsets; the second files a small index whose entries collide on purpose, then searches
 * sentences with it; the last runs each alias of the table through an index of its own.
 */
#include "licensedb/internal/nlp/license_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "licensedb/internal/nlp/license_aliases.h"

namespace licensedb::internal::nlp {
namespace {

// Joins with single spaces, the form of the keys that `LicenseNames::lookup` takes.
std::string joined(std::string_view text) {
  std::string out;
  for (const NameWord& w : nameWords(text)) {
    if (!out.empty()) out += ' ';
    out += w.value;
  }
  return out;
}

TEST(NameWordsTest, CanonicalCut) {
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"GPLv3", "gpl 3"},
      {"GPL-3.0", "gpl 3"},
      {"GPL v3.0", "gpl 3"},
      {"GNU GPL, version 3", "gnu gpl 3"},
      {"GPLv2+", "gpl 2 +"},
      {"GPL version 2 or later", "gpl 2 +"},
      {"GPL-2.0-or-later", "gpl 2 +"},
      {"version 2 or any later version", "2 +"},
      {"LGPLv2.1", "lgpl 2.1"},
      {"GPL-3.0-only", "gpl 3"},
      {"Apache License, Version 2.0", "apache 2"},
      {"The Unlicense", "unlicense"},
      {"MIT/X11", "mit x 11"},
      {"CC0 1.0.0", "cc 0 1"},
      {"BSD 3-Clause \"New\" or \"Revised\" License", "bsd 3 clause new or revised"},
      {"Python 3.11", "python 3.11"},
      {"GNU General Public License as published by the Free Software Foundation; either version 3 "
       "of the License, or (at your option) any later version",
       "gnu general public 3 +"},
      {"as published by Jane", "as published by jane"},
      {"v 1.2.", "1.2"},
      {"GPL ver. 3", "gpl 3"},
      {"Québec 2.x", "qu bec 2 x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(c.text), c.want) << c.text;
  const std::vector<NameWord> words = nameWords("See GPLv3+.");
  // ASSERT ends the test on a wrong count, since the lines below index into `words`.
  ASSERT_EQ(words.size(), 4U);
  EXPECT_EQ(words[1].begin, 4U);  // "GPL"
  EXPECT_EQ(words[2].begin, 8U);  // "3", after the dropped "v"
  EXPECT_EQ(words[3].end, 10U);   // "+"
}

TEST(LicenseNamesTest, LongestPhraseAndSources) {
  LicenseNames names;
  // This cuts to "gnu general public 3", which is also a leading part of the next phrase's "gnu
  // general public 3 +"; the searches below must choose between the two.
  names.add("GNU General Public License v3.0 only", "GPL-3.0-only", LicenseNames::Source::FullName);
  names.add("GNU General Public License v3.0 or later", "GPL-3.0-or-later",
            LicenseNames::Source::FullName);
  names.add("Apache-2.0", "Apache-2.0", LicenseNames::Source::Identifier);
  names.add("Foo 2.0", "Foo-2.0", LicenseNames::Source::FullName);  // loses to the identifier...
  // Cuts to "apache 2", already held by an identifier, so "Other" must not come out of a search.
  names.add("Apache 2.0", "Other", LicenseNames::Source::FullName);
  names.add("Twin", "A", LicenseNames::Source::FullName);  // ...two names of one source: neither
  names.add("Twin", "B", LicenseNames::Source::FullName);
  names.add("Twin", "C", LicenseNames::Source::Alias);  // an alias decides
  names.add("Same", "S", LicenseNames::Source::FullName);
  names.add("Same", "T", LicenseNames::Source::FullName);
  names.add("3.0", "Number", LicenseNames::Source::Identifier);  // no letter: not filed
  names.add("public domain", "", LicenseNames::Source::Alias);

  const auto ids = [&](std::string_view text) {
    std::vector<std::string> out;
    for (const NameMatch& m : names.find(text)) out.push_back(m.id);
    return out;
  };
  EXPECT_EQ(ids("the GNU General Public License v3 or later, then Apache 2 and Foo 2"),
            (std::vector<std::string>{"GPL-3.0-or-later", "Apache-2.0", "Foo-2.0"}));
  EXPECT_EQ(ids("GNU General Public License, version 3"),
            (std::vector<std::string>{"GPL-3.0-only"}));
  // "same" is ambiguous, "3" was not filed and "public domain" has an empty id, so the alias for
  // "Twin" is the one result.
  EXPECT_EQ(ids("Twin Same 3.0 public domain"), (std::vector<std::string>{"C"}));
  // A version before "of" goes with the name after it, where "version" stands before it.
  const struct {
    // "section 3" lacks "version" before the number, and "for" does not count as "of"; the bare
    // name then has no entry of its own, so both give nothing. In the "Foo" case "foo 3" is not
    // filed, yet the scan goes on to "apache 2".
    std::string text;
    std::vector<std::string> want;
  } leading[] = {
      {"version 3 of the GNU General Public License", {"GPL-3.0-only"}},
      {"Version 3 or later of the GNU General Public License", {"GPL-3.0-or-later"}},
      {"version 3 of the GNU General Public License, or any later version", {"GPL-3.0-or-later"}},
      {"version 2.0 of Apache", {"Apache-2.0"}},
      {"section 3 of the GNU General Public License", {}},
      {"version 3 for the GNU General Public License", {}},
      {"version 3 of Foo and Apache 2", {"Apache-2.0"}},
  };
  for (const auto& c : leading) EXPECT_EQ(ids(c.text), c.want) << c.text;
  const std::vector<NameMatch> m = names.find("Use Apache License 2.0.");
  ASSERT_EQ(m.size(), 1U);
  // Offsets refer to the original text: "Apache" starts at byte 4 and "2.0" ends just before byte
  // 22, the full stop, with the dropped "License" inside the range.
  EXPECT_EQ(m[0].begin, 4U);
  EXPECT_EQ(m[0].end, 22U);
}

// Every short form cuts into words, and none is two words of the same identifier twice.
TEST(LicenseAliasesTest, EveryPhraseIsUsable) {
  for (const LicenseAlias& a : licenseAliases()) {
    EXPECT_FALSE(nameWords(a.phrase).empty()) << a.phrase;
    // A fresh index for each alias keeps entries from outranking one another, so clashes between
    // aliases do not show up here.
    LicenseNames one;
    one.add(a.phrase, std::string(a.id), LicenseNames::Source::Alias);
    const std::vector<NameMatch> found = one.find(a.phrase);
    if (a.id.empty()) {
      EXPECT_TRUE(found.empty()) << a.phrase;
    } else {
      // A phrase without a letter is not filed and would fail here.
      ASSERT_EQ(found.size(), 1U) << a.phrase;
      EXPECT_EQ(found[0].id, a.id);
    }
  }
}

}  // namespace
}  // namespace licensedb::internal::nlp
