/*
 * Runs README queries end to end against the embedded license list, and checks the license-name
 * index and the confidence formatter directly. Most tests hand README text and an in-memory
 * project to query, which supplies the path pattern and a reader that converts by extension, then
 * compare the returned confidences. A project with no files makes every reference fail, so
 * whatever is found comes from the text itself. Tests share one read-only database, except the
 * debug test, which has to change a flag and so loads its own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "licensedb/filer/testing/license_texts.h"
#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/readme_internal.h"
#include "licensedb/internal/db/testing/readme_statements.h"
#include "licensedb/internal/nlp/license_aliases.h"

namespace licensedb::internal::db {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

// Loaded on first use and kept for the whole run, so the tests pay for loading once. The reference
// is const because tests and threads share the object.
const database& embedded() {
  static const database db = loadLicenses();
  return db;
}

// A project held in memory that records every path it is asked for.
class MapFiler {
 public:
  explicit MapFiler(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  std::optional<std::string> Read(const std::string& path) const {
    // Recorded before the lookup, so paths that turn out to be missing appear in the list too. The
    // References test relies on this to see that a URL was tried.
    reads.push_back(path);
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  // Mutable because Read is const and query takes the filer by const reference. Nothing guards the
  // vector, so a filer must not be shared between threads.
  mutable std::vector<std::string> reads;

 private:
  std::map<std::string, std::string> files_;
};

std::string mitText() { return filer::testing::MITText("2020 Jane Doe"); }

// Stands in for the Markdown converter: only a converted file holds the license.
std::string fakeMarkdown(std::string_view in) { return in == "MARKDOWN" ? mitText() : ""; }

// Keys include the dot and are compared with case, so ".MD" finds no converter and the file's raw
// content is used.
const std::unordered_map<std::string, std::string (*)(std::string_view)>& converters() {
  static const std::unordered_map<std::string, std::string (*)(std::string_view)> table = {
      {".md", fakeMarkdown}};
  return table;
}

// Candidate selection's pattern of license file paths.
const RE2& referencePattern() {
  // At least one character must come before a slash, so neither "LICENSE" nor "/LICENSE" matches.
  // The tail runs to the next whitespace and takes punctuation with it: "docs/LICENSE.md," matches
  // whole, and QueryReadmeText cuts the comma before reading.
  static const RE2 re(
      R"((?i)[^\s]+/[^/\s]*(li[cs]en[cs]e(s?)|legal|copy(left|right|ing)|unlicense|l?gpl([-_ v]?)(\d\.?\d)?|bsd|mit|apache)[^\s]*)");
  return re;
}

// Reads through `filer` and converts by extension, as candidate selection does.
Confidences query(const database& db, const std::string& text, const MapFiler& filer) {
  const auto read = [&](const std::string& path) -> std::optional<std::string> {
    auto content = filer.Read(path);
    if (!content) return std::nullopt;
    const size_t dot = path.rfind('.');
    // A path without a dot looks up the empty string, which is not in the table, so its content
    // passes through unchanged.
    auto converter = converters().find(dot == std::string::npos ? "" : path.substr(dot));
    return converter == converters().end() ? *content : converter->second(*content);
  };
  return db.QueryReadmeText(text, {referencePattern(), read});
}

TEST(QueryReadmeTextTest, References) {
  const std::map<std::string, std::string> files = {
      {"LICENSE", mitText()},      {"docs/LICENSE.md", "MARKDOWN"}, {"docs/LICENSE.MD", "MARKDOWN"},
      {"docs/COPYING", mitText()}, {"legal/LICENSE", mitText()},
  };
  const struct {
    std::string what;
    std::string readme;
    std::vector<std::string> reads;
    bool mit;
  } cases[] = {
      {"a bare name is no reference", "See LICENSE for details.", {}, false},
      {"nor is a path from the root", "See /LICENSE for details.", {}, false},
      {"trailing punctuation is cut, Markdown converted",
       "See docs/LICENSE.md, please.",
       {"docs/LICENSE.md"},
       true},
      {"extensions keep their case", "See docs/LICENSE.MD.", {"docs/LICENSE.MD"}, false},
      {"a path named twice is read once",
       "See legal/LICENSE, legal/LICENSE.",
       {"legal/LICENSE"},
       true},
      {"an unreadable reference is skipped",
       "See https://example.com/LICENSE or docs/COPYING;-",
       {"https://example.com/LICENSE", "docs/COPYING"},
       true},
  };
  // Each case gets a fresh filer, so the recorded reads start empty. For "docs/COPYING;-" the
  // query strips "-" and then ";" before it asks for "docs/COPYING".
  for (const auto& c : cases) {
    MapFiler filer(files);
    const Confidences got = query(embedded(), c.readme, filer);
    // Compares order and repeats as well as membership: "legal/LICENSE," and "legal/LICENSE." are
    // cut to the same path, and a second read of it would fail here.
    EXPECT_EQ(filer.reads, c.reads) << c.what;
    EXPECT_EQ(got.contains("MIT") && got.at("MIT") > 0.9F, c.mit) << c.what;
  }
}

// Once a referenced file gives a license, the paragraph and the names are not looked at.
TEST(QueryReadmeTextTest, ReferenceFoundStopsTheOtherPasses) {
  MapFiler filer({{"legal/LICENSE", mitText()}});
  const std::string readme = "Released under the Apache License 2.0; see legal/LICENSE.";
  const Confidences got = query(embedded(), readme, filer);
  EXPECT_THAT(got, Contains(::testing::Key("MIT")));
  EXPECT_THAT(got, Not(Contains(::testing::Key("Apache-2.0"))));
  // The same text with no files: the reference cannot be read, the candidates stay empty, and the
  // search goes on to the license named in the text.
  MapFiler empty({});
  EXPECT_EQ(query(embedded(), readme, empty).at("Apache-2.0"), 1.0F);
}

// The committed table of README statements: the first stated license ranks first, alone; every
// license reported is one the README states; the ones it must not give are absent.
TEST(QueryReadmeTextTest, StatementTable) {
  const std::vector<testing::ReadmeStatement> table = testing::readmeStatements();
  // Keeps a missing or shortened table from passing with few or no rows checked.
  ASSERT_GE(table.size(), 60U);
  for (const testing::ReadmeStatement& s : table) {
    MapFiler filer({});
    const Confidences got = query(embedded(), s.text, filer);
    std::vector<std::string> reported;
    for (const auto& [license, confidence] : got) reported.push_back(license);
    std::sort(reported.begin(), reported.end());
    for (const std::string& license : reported) {
      EXPECT_THAT(s.stated, Contains(license)) << s.name << ": not stated";
    }
    // With nothing stated this requires an empty result, which is why the ranking checks below can
    // be skipped for such rows.
    EXPECT_LE(got.size(), s.stated.size()) << s.name;
    for (const std::string& license : s.absent) {
      EXPECT_FALSE(got.contains(license)) << s.name << ": " << license;
    }
    if (s.stated.empty()) continue;
    ASSERT_TRUE(got.contains(s.stated.front())) << s.name;
    const float first = got.at(s.stated.front());
    for (const auto& [license, confidence] : got) {
      if (license != s.stated.front()) {
        // Strictly less, so a tie for first place fails.
        EXPECT_LT(confidence, first) << s.name << ": " << license;
      }
    }
  }
}

// verdaxis's own README shows SSH URLs, JSON output and an MIT example among many license names;
// the one license it states is its own.
TEST(QueryReadmeTextTest, OwnReadmeStatesItsLicenseAlone) {
  // Four parent steps lead from licensedb/internal/db/readme_test.cc to the directory that holds
  // licensedb. The source tree must therefore be reachable when the test runs.
  const auto path =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
      "README.md";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_GT(text.str().size(), 1000U);
  MapFiler filer({});
  const auto found = query(embedded(), text.str(), filer);
  ASSERT_EQ(found.size(), 1U);
  EXPECT_TRUE(found.contains("Apache-2.0"));
}

TEST(QueryReadmeTextTest, Mentions) {
  const struct {
    std::string readme;
    Confidences want;
  } cases[] = {
      {"# Tool\n\nLicensed under the MIT License.\n", {{"MIT", 1.0F}}},
      {"# Bar\n\nThis project is released under the Apache License 2.0.\n", {{"Apache-2.0", 1.0F}}},
      {"Licensed under the Apache License, Version 2.0 (the \"License\").\n",
       {{"Apache-2.0", 1.0F}}},
      // A license's official notice.
      {"# Tool\n\n## License\n\nThis program is free software; you can redistribute it and/or "
       "modify it under the terms of the GNU General Public License as published by the Free "
       "Software Foundation; either version 2 of the License, or (at your option) any later "
       "version.\n\nThis program is distributed in the hope that it will be useful, but WITHOUT "
       "ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A "
       "PARTICULAR PURPOSE. See the GNU General Public License for more details.\n",
       {{"GPL-2.0-or-later", 1.0F}}},
      // A URL needs no mark and no name.
      {"Terms: https://opensource.org/licenses/MIT", {{"MIT", 1.0F}}},
      {"# Tool\n\nA fast tool for everyone.\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    MapFiler filer({});
    // Compares the whole result, so an extra license fails as surely as a missing one or a
    // confidence other than 1.0.
    EXPECT_EQ(query(embedded(), c.readme, filer), c.want) << c.readme;
  }
}

// Every short form names an identifier of the license list.
TEST(ReadmeLicenseNamesTest, AliasesNameListedLicenses) {
  for (const nlp::LicenseAlias& a : nlp::licenseAliases()) {
    // An alias may carry an empty id, which has no entry in the license list to check.
    if (!a.id.empty()) {
      EXPECT_TRUE(embedded().nameByID.contains(std::string(a.id))) << a.id;
    }
  }
  const nlp::LicenseNames names = readmeLicenseNames(embedded());
  // The deprecated "GPL-2.0" and "GPL-2.0+" leave their words to the current identifiers.
  ASSERT_NE(names.lookup("gpl 2"), nullptr);
  EXPECT_EQ(*names.lookup("gpl 2"), "GPL-2.0-only");
  ASSERT_NE(names.lookup("gnu general public 2 +"), nullptr);
  EXPECT_EQ(*names.lookup("gnu general public 2 +"), "GPL-2.0-or-later");
  // The two words together have an entry but "ssh" alone has none, so a README that merely
  // mentions ssh does not name a license through this index.
  ASSERT_NE(names.lookup("ssh short"), nullptr);
  EXPECT_EQ(names.lookup("ssh"), nullptr);
}

TEST(QueryReadmeTextTest, ConcurrentQueriesGiveTheSequentialResults) {
  const std::vector<std::string> readmes = {
      "# Tool\n\nLicensed under the MIT License.\n",
      "Copyright (c) 2020 Jane Doe.\n\nApache License 2.0 applies; see docs/LICENSE.md.\n",
      "Terms: https://opensource.org/licenses/MIT and the GNU General Public License v3.0.\n"};
  const std::map<std::string, std::string> files = {{"docs/LICENSE.md", "MARKDOWN"}};
  std::vector<Confidences> want;
  // The sequential pass also initializes the function-local statics, the shared name index among
  // them, before any thread starts. The threads therefore test concurrent queries, not concurrent
  // first use.
  for (const auto& r : readmes) want.push_back(query(embedded(), r, MapFiler(files)));
  std::vector<std::thread> threads;
  // One int per thread: each thread writes only its own element, so no lock is needed.
  std::vector<int> mismatches(8, 0);
  for (size_t t = 0; t < mismatches.size(); ++t) {
    // The index is captured by value because the loop changes it while threads run; the rest is
    // captured by reference and outlives them thanks to the join below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (size_t i = 0; i < readmes.size(); ++i) {
          mismatches[t] += query(embedded(), readmes[i], MapFiler(files)) != want[i];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_THAT(mismatches, ::testing::Each(0));
}

// Covers both sides of the padding: 1e-10 prints with a two-digit exponent that gains a zero,
// "-010", while 1.5e200 already has three digits and is left alone.
TEST(FormatReadmeConfidenceTest, ThreeDigitExponent) {
  const struct {
    double value;
    std::string want;
  } cases[] = {
      {1.0, "+1.000000e+000"},     {0.75, "+7.500000e-001"},    {1.5, "+1.500000e+000"},
      {1.0 / 3, "+3.333333e-001"}, {0.0, "+0.000000e+000"},     {1e-10, "+1.000000e-010"},
      {-2.5, "-2.500000e+000"},    {1.5e200, "+1.500000e+200"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatReadmeConfidence(c.value), c.want) << c.value;
}

// Debug lines show the candidates before the URL matches join them.
TEST(QueryReadmeTextTest, DebugLines) {
  // A separate, non-const database: setting debug on the shared one would make other tests print
  // as well.
  static database db = loadLicenses();
  db.debug = true;
  MapFiler filer({});
  ::testing::internal::CaptureStderr();
  const Confidences got = query(
      db, "Licensed under the MIT License.\n\nMirror: http://www.rosenlaw.com/AFL3.0.htm\n", filer);
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    // Keeps only the candidate lines, so other output on stderr cannot affect the checks.
    if (line.starts_with("NLP ")) lines.push_back(line);
  }
  EXPECT_THAT(lines, Contains("NLP MIT +1.000000e+000"));
  EXPECT_THAT(lines, Not(Contains(::testing::HasSubstr("AFL-3.0"))));
  EXPECT_EQ(got.at("AFL-3.0"), 1.0F);
  EXPECT_EQ(got.at("MIT"), 1.0F);
}

}  // namespace
}  // namespace licensedb::internal::db
