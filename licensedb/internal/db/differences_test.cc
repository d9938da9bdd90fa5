/*
 * Checks how a text is judged against the stored license texts: whether it departs from one, and
 * which words differ on which lines. The parameterized cases make one replacement in a shipped
 * license, query the result and compare both the flag and the differences, printed as strings,
 * with what the case expects. A second test runs over whole directories of fixtures and ties the
 * per-word flags from templateFreedom, which countedChanges reads, to the number from
 * templateDistance. Both share one loaded database and read their texts from testdata beside this
 * source.
 */
#include "licensedb/internal/db/differences_internal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "licensedb/internal/normalize/normalize.h"

namespace licensedb::internal::db {
namespace {

// Loaded on the first call and kept for the life of the process, so the cases that run in one
// process pay for loading once.
const database& embedded() {
  static const database db = loadLicenses();
  return db;
}

// A license's text as the SPDX License List ships it.
std::string licenseFile(const std::string& id) {
  const auto path =
      std::filesystem::path(__FILE__).parent_path() / "testdata" / "departures" / (id + ".txt");
  // Binary mode keeps the line ends as stored. A file that cannot be opened yields an empty
  // string, not an error; replaced() then reports it for a case with a non-empty `from`.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // An empty `from` is found at 0 and replaces nothing, so a case with both strings empty queries
  // the license unchanged.
  const size_t at = text.find(from);
  // EXPECT, not ASSERT, because a fatal assertion needs a function that returns void; the check on
  // `at` below keeps replace() from throwing on npos.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// One line for each difference, so that a mismatch reads plainly in the test's output. The words
// around the difference (Before, After) are left out and so are not checked here.
std::string shown(const Difference& d) {
  return std::string(KindName(d.kind)) + " [" + d.FileWords + "] for [" + d.LicenseWords +
         "] lines " + std::to_string(d.FirstLine) + "-" + std::to_string(d.LastLine);
}

struct Form {
  std::string name;
  std::string license;
  std::string from, to;  // the change made to the license's own text
  bool modified;
  // Compared as a whole vector, so count and order matter; the order is that of the text. With ANY
  // turned into SOME, a deleted and an inserted word fall between the same two equalities, which
  // gives the single entry "changed [some] for [any]".
  std::vector<std::string> differences;  // shown()
};

class DeparturesTest : public testing::TestWithParam<Form> {};

TEST_P(DeparturesTest, ModifiedAndDifferences) {
  const Form& form = GetParam();
  const std::string text = replaced(licenseFile(form.license), form.from, form.to);
  Findings findings;
  findings.differences = true;
  const Confidences result = embedded().QueryLicenseText(text, false, nullptr, &findings);
  // Fatal, because operator[] on the next line would create a default finding, with `modified`
  // false, for a license that was not found.
  ASSERT_TRUE(result.contains(form.license)) << form.name;
  const LicenseFinding& finding = findings.licenses[form.license];
  EXPECT_EQ(finding.modified, form.modified) << form.name;
  std::vector<std::string> got;
  for (const Difference& d : finding.differences) got.push_back(shown(d));
  EXPECT_EQ(got, form.differences) << form.name;
  // Without differences the same judgement, and none listed.
  Findings plain;
  // This takes another path: without differences, findDepartures diffs the stretch only where
  // words follow the license's region, and otherwise judges by the confidence alone.
  embedded().QueryLicenseText(text, false, nullptr, &plain);
  EXPECT_EQ(plain.licenses[form.license].modified, form.modified) << form.name;
  EXPECT_TRUE(plain.licenses[form.license].differences.empty());
}

// It begins with "The Software", as does the MIT paragraph that follows the place where it is
// added inside. A diff may therefore match the first pair and report "may not ... models the
// software"; slidToLines moves such a run two words left, to the start of its line, which gives
// the words expected below.
const char kSentence[] = "The Software may not be used to train machine learning models.";

INSTANTIATE_TEST_SUITE_P(
    Departures, DeparturesTest,
    testing::Values(
        Form{"MIT as shipped", "MIT", "", "", false, {}},
        Form{"MIT with a sentence added inside",
             "MIT",
             "portions of the Software.\n",
             std::string("portions of the Software.\n") + kSentence + "\n",
             true,
             {"added [the software may not be used to train machine learning models] for [] "
              "lines 13-13"}},
        Form{"MIT with a sentence added at the end",
             "MIT",
             "DEALINGS IN THE SOFTWARE.",
             std::string("DEALINGS IN THE SOFTWARE.\n\n") + kSentence,
             true,
             {"added [the software may not be used to train machine learning models] for [] "
              "lines 20-20"}},
        Form{"MIT with a clause removed",
             "MIT",
             "Permission is hereby granted, free of charge, to any person",
             "Permission is hereby granted, to any person",
             true,
             {"missing [] for [free of charge,] lines 5-5"}},
        Form{"MIT with a word of the disclaimer changed",
             "MIT",
             "WITHOUT WARRANTY OF ANY KIND",
             "WITHOUT WARRANTY OF SOME KIND",
             true,
             {"changed [some] for [any] lines 14-14"}},
        Form{"MIT rewrapped",
             "MIT",
             "including\nwithout limitation the rights",
             "including without\nlimitation the\nrights",
             false,
             {}},
        Form{"MIT without its title", "MIT", "MIT License\n\n", "", false, {}},
        // Text above a license introduces it; text after it, before the next piece, adds to it.
        Form{"MIT after a preamble",
             "MIT",
             "MIT License\n",
             "Widgets draws buttons on small displays. Everything in this repository is "
             "distributed under the terms below.\n\nMIT License\n",
             false,
             {}},
        Form{"MIT before a separator and a note",
             "MIT",
             "DEALINGS IN THE SOFTWARE.",
             "DEALINGS IN THE SOFTWARE.\n\n----------\n\nThe icons come from elsewhere.",
             false,
             {}},
        Form{"BSD-3-Clause with a holder in the disclaimer",
             "BSD-3-Clause",
             "PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS",
             "PROVIDED BY ACME CORPORATION",
             false,
             {}},
        Form{"BSD-3-Clause with a clause removed",
             "BSD-3-Clause",
             "binary forms, with or without modification, are permitted",
             "binary forms are permitted",
             true,
             {"missing [] for [with or without modification,] lines 3-3"}},
        Form{"ISC with a sentence added",
             "ISC",
             "appear in all copies.",
             std::string("appear in all copies. ") + kSentence,
             true,
             {"added [the software may not be used to train machine learning models] for [] "
              "lines 6-6"}},
        Form{"ISC with another holder in the disclaimer",
             "ISC",
             "IN NO EVENT SHALL ISC BE LIABLE",
             "IN NO EVENT SHALL ACME BE LIABLE",
             false,
             {}}),
    [](const testing::TestParamInfo<Form>& param) {
      // A parameterized test's name may hold only letters, digits and underscores, and must be
      // unique in the suite: "MIT as shipped" becomes "MIT_as_shipped". Two forms that differ only
      // in punctuation would collide.
      std::string name;
      for (const char ch : param.param.name) {
        // The cast matters because std::isalnum is undefined for negative values, which a plain
        // char can hold.
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      }
      return name;
    });

// The rules that the differences follow are those that the confidence counts: on every query
// fixture, against every license that resembles it, the script's counted edits are its distance.
TEST(TemplateFreedomTest, CountsWhatTemplateDistanceCounts) {
  // Every entry of both directories is read as a text to query, so a fixture added there is
  // covered without a change here.
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "testdata";
  int compared = 0;
  for (const auto& sub : {"query", "departures"}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir / sub)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      const std::string text = s.str();
      const std::string normalized = normalize::LicenseText(text, 1);
      for (const auto& [id, c] : embedded().QueryLicenseText(text, /*all=*/true)) {
        const auto source = sourceOf(embedded(), id);
        // A key without a stored source has nothing to diff against; compareWithKey returns
        // nothing for it too.
        if (!source) continue;
        const auto candidate = candidateOf(embedded(), *source);
        const QuerySequence query = querySequence(*candidate, normalized);
        const auto script = DiffSymbols(query.symbols, candidate->sequence);
        std::vector<uint8_t> freeInserted, freeDeleted;
        // The flags are indexed differently: freeInserted by position in the candidate's sequence,
        // freeDeleted by query symbol. A nonzero flag marks an edit that costs nothing.
        templateFreedom(script, *candidate, query.extents, normalized, freeInserted, freeDeleted);
        EXPECT_EQ(Levenshtein(script, freeInserted, freeDeleted),
                  templateDistance(script, *candidate, query.extents, normalized))
            << entry.path() << " " << id;
        ++compared;
      }
    }
  }
  // Guards against a pass in which nothing was compared, as when the queries return no license or
  // the keys have no source.
  EXPECT_GT(compared, 20);
}

}  // namespace
}  // namespace licensedb::internal::db
