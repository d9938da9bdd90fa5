#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "licensedb/internal/db/candidate_internal.h"
#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/diff_memo.h"
#include "licensedb/internal/db/query_internal.h"
#include "licensedb/internal/db/testing/query_reference.h"
#include "licensedb/internal/db/testing/realworld_forms.h"
#include "licensedb/internal/normalize/normalize.h"
#include "tools/assets/assets.h"
#include "tools/dbbuild/build.h"
#include "tools/dbbuild/tar.h"
#include "tools/dbbuild/testing/database_fixture.h"

namespace licensedb::internal::db {

namespace assets = verdaxis::tools::assets;
namespace dbbuild = verdaxis::tools::dbbuild;
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Loaded on the first call and kept until the process ends. Initialization of a local static is
// thread-safe, so the first call may come from any thread.
const database& embedded() {
  static const database db = loadLicenses();
  return db;
}

// One archive entry; the id is the entry's name without the leading "./" and the trailing ".txt".
struct ArchiveText {
  std::string id;
  std::string raw;
};

// The texts of one embedded archive, unnormalized, in archive order.
std::vector<ArchiveText> textsOf(std::string_view asset) {
  std::vector<ArchiveText> out;
  const std::string archive = *assets::Asset(asset);
  dbbuild::TarReader reader(archive);
  while (true) {
    auto next = reader.Next();
    if (!next || !next->has_value()) break;
    const dbbuild::TarEntry& e = **next;
    if (e.name.size() <= 6) continue;
    out.push_back({e.name.substr(2, e.name.size() - 6), std::string(e.data)});
  }
  return out;
}

// The license exceptions' texts.
const std::vector<ArchiveText>& exceptionTexts() {
  static const std::vector<ArchiveText> texts = textsOf("exceptions.tar");
  return texts;
}

// Every text of the database: the licenses, then the license exceptions.
const std::vector<ArchiveText>& archiveTexts() {
  static const std::vector<ArchiveText> texts = [] {
    std::vector<ArchiveText> out = textsOf("licenses.tar");
    out.insert(out.end(), exceptionTexts().begin(), exceptionTexts().end());
    return out;
  }();
  return texts;
}

std::string fixture(const std::string& name) {
  // The path comes from the place of this source file at build time, so testdata must still be
  // reachable there when the test runs.
  const auto path = std::filesystem::path(__FILE__).parent_path() / "testdata" / "query" / name;
  // Binary mode keeps the line endings as they are in the file.
  std::ifstream in(path, std::ios::binary);
  // A missing file fails the test without stopping it, and the caller goes on with an empty
  // string.
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An ordered copy, so that comparisons and printed failures do not depend on the iteration order
// of Confidences. Equality on it is exact, with no tolerance for rounding.
std::map<std::string, float> sorted(const Confidences& c) { return {c.begin(), c.end()}; }

// Shard k takes the texts k, k + 16, k + 32 and so on, so the shards can run as separate tests and
// together cover each text once.
constexpr int kShards = 16;

// The licenses that a file holding the text of `id` is under: `id` and every license whose text
// the matching rules cannot tell from it, deprecated identifiers left out where a current one is
// among them.
std::set<std::string> licensesOfText(const std::string& id) {
  std::set<std::string> all = {id};
  if (auto it = embedded().sameTexts.find(id); it != embedded().sameTexts.end()) {
    all.insert(it->second.begin(), it->second.end());
  }
  const bool current = std::any_of(
      all.begin(), all.end(), [](const std::string& s) { return !s.starts_with("deprecated_"); });
  if (current)
    std::erase_if(all, [](const std::string& s) { return s.starts_with("deprecated_"); });
  return all;
}

// Texts that hold the whole text of another license, which a file holding them holds too.
const std::map<std::string, std::set<std::string>>& heldWhole() {
  static const std::map<std::string, std::set<std::string>> held = {
      {"OpenSSL-standalone", {"Apache-1.0"}},
      {"BSD-Systemics-W3Works", {"BSD-Systemics"}},
      // SPDX's deprecated LGPL-3.0+ text carries the GPL-3.0 text after its own.
      {"deprecated_LGPL-3.0+", {"GPL-3.0-only", "GPL-3.0-or-later"}},
  };
  return held;
}

// Each text of the archive alone gives its own license at 1, with the licenses of the same text,
// and no other license but those whose whole text it holds. A deprecated identifier's text may
// give the current license that replaced it instead, at 1 over the same words.
class CorpusTest : public ::testing::TestWithParam<int> {};

TEST_P(CorpusTest, EveryTextFindsItselfAndItsTwins) {
  const auto& texts = archiveTexts();
  for (size_t k = static_cast<size_t>(GetParam()); k < texts.size(); k += kShards) {
    const std::string& id = texts[k].id;
    const Confidences got = embedded().QueryLicenseText(texts[k].raw);
    std::set<std::string> want = licensesOfText(id);
    if (auto held = heldWhole().find(id); held != heldWhole().end()) {
      want.insert(held->second.begin(), held->second.end());
    }
    std::set<std::string> found;
    for (const auto& [license, c] : got) found.insert(license);
    if (id.starts_with("deprecated_") && !found.contains(id)) {
      // Replaced by a current license: only current ones, all at 1.
      EXPECT_FALSE(found.empty()) << id;
      for (const auto& [license, c] : got) {
        EXPECT_FALSE(license.starts_with("deprecated_")) << id << " gives " << license;
        EXPECT_EQ(c, 1.0f) << id << " gives " << license;
      }
      continue;
    }
    EXPECT_EQ(found, want) << id << ": " << ::testing::PrintToString(sorted(got));
    for (const std::string& license : want) {
      auto it = got.find(license);
      EXPECT_TRUE(it != got.end() && it->second == 1.0f)
          << id << " should give " << license << " 1, got "
          << (it == got.end() ? -1.0f : it->second);
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
// The plain query is slow under the sanitizers; there every fourth text of a shard is compared,
// and the plain build compares them all.
constexpr size_t kReferenceStride = 4 * kShards;
#else
constexpr size_t kReferenceStride = kShards;
#endif

// The fast query gives exactly what scoring every part the plain way gives.
TEST_P(CorpusTest, FastQueryAgreesWithReference) {
  const auto& texts = archiveTexts();
  for (size_t k = static_cast<size_t>(GetParam()); k < texts.size(); k += kReferenceStride) {
    EXPECT_EQ(sorted(embedded().QueryLicenseText(texts[k].raw)),
              sorted(testing::reference::QueryLicenseText(embedded(), texts[k].raw)))
        << texts[k].id;
  }
}

// Range leaves out its end, so the shards are 0 to 15. This count and the stride of the loops must
// stay the same, or texts would be skipped or tested twice.
INSTANTIATE_TEST_SUITE_P(Shards, CorpusTest, ::testing::Range(0, kShards));

// Each license exception's text alone, as a project's LICENSE, finds that exception first: at 1,
// and every other text below it (an exception is not taken for the license it is added to).
TEST(ExceptionTest, EveryExceptionTextFindsItselfFirst) {
  ASSERT_GE(exceptionTexts().size(), 10u);
  for (const ArchiveText& e : exceptionTexts()) {
    SCOPED_TRACE(e.id);
    const Confidences got = embedded().QueryLicenseText(e.raw);
    ASSERT_TRUE(got.contains(e.id));
    EXPECT_EQ(got.at(e.id), 1.0f);
    // Only licenses whose text the matching rules cannot tell from the exception's share its 1.
    const auto same = embedded().sameTexts.find(e.id);
    for (const auto& [id, confidence] : got) {
      if (id == e.id) continue;
      if (same != embedded().sameTexts.end() &&
          std::find(same->second.begin(), same->second.end(), id) != same->second.end()) {
        continue;
      }
      EXPECT_LT(confidence, 1.0f) << id;
    }
  }
}

// A file that holds a license and the exception added to it, a blank line between them as
// projects ship them, finds both.
TEST(ExceptionTest, LicenseWithItsExceptionFindsBoth) {
  auto text = [](const std::string& id) {
    for (const ArchiveText& t : archiveTexts()) {
      if (t.id == id) return t.raw;
    }
    ADD_FAILURE() << "no text " << id;
    return std::string();
  };
  const struct {
    const char* first;
    const char* second;
  } cases[] = {
      {"GPL-3.0-only", "GCC-exception-3.1"},
      {"GPL-2.0-only", "Classpath-exception-2.0"},
      {"LGPL-2.1-only", "WxWindows-exception-3.1"},
      {"GPL-2.0-or-later", "Bison-exception-2.2"},
      {"Linux-syscall-note", "GPL-2.0-only"},  // the kernel puts the note first
      // After "limitations under the License." and an empty line, as LLVM ships it.
      {"Apache-2.0", "LLVM-exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " + " + c.second);
    const Confidences got = embedded().QueryLicenseText(text(c.first) + "\n" + text(c.second));
    for (const char* id : {c.first, c.second}) {
      EXPECT_GE(got.contains(id) ? got.at(id) : 0.0f, 0.95f) << id;
    }
  }
}

// One row of the fixture table. Both FixtureTest cases run on each row, so a new fixture file is
// also compared with the reference.
struct FixtureCase {
  const char* file;
  std::vector<std::string> top;   // each holds the highest confidence of the result
  float minTop;                   // which is at least this
  std::vector<std::string> also;  // each found at 0.9 or more

  // GoogleTest finds this by argument-dependent lookup and prints the file name in place of the
  // raw bytes of the struct.
  friend void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }
};

class FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTest, TopResult) {
  const FixtureCase& c = GetParam();
  const Confidences got = embedded().QueryLicenseText(fixture(c.file));
  ASSERT_FALSE(got.empty());
  float best = 0;
  for (const auto& [id, conf] : got) best = std::max(best, conf);
  EXPECT_GE(best, c.minTop) << ::testing::PrintToString(sorted(got));
  for (const std::string& id : c.top) {
    // Exact equality is right here, since best is a copy of one of these values. Other licenses
    // may share the top without failing the test; what is checked is that the listed ones hold it.
    EXPECT_TRUE(got.contains(id) && got.at(id) == best)
        << id << " not on top: " << ::testing::PrintToString(sorted(got));
  }
  for (const std::string& id : c.also) {
    EXPECT_TRUE(got.contains(id) && got.at(id) >= 0.9f)
        << id << " missing: " << ::testing::PrintToString(sorted(got));
  }
}

TEST_P(FixtureTest, FastQueryAgreesWithReference) {
  const std::string text = fixture(GetParam().file);
  EXPECT_EQ(sorted(embedded().QueryLicenseText(text)),
            sorted(testing::reference::QueryLicenseText(embedded(), text)));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FixtureTest,
    ::testing::Values(FixtureCase{"mit_copyright.txt", {"MIT"}, 1.0f, {}},
                      FixtureCase{"mit_rewrapped.txt", {"MIT"}, 1.0f, {}},
                      FixtureCase{"bsd3_preamble.txt", {"BSD-3-Clause"}, 0.85f, {}},
                      FixtureCase{"mit_then_bsd2.txt", {"BSD-2-Clause"}, 0.99f, {"MIT"}},
                      FixtureCase{"LICENSE-MIT", {"MIT"}, 1.0f, {}},
                      FixtureCase{"LICENSE-APACHE", {"Apache-2.0"}, 1.0f, {}},
                      FixtureCase{
                          "gpl3_no_appendix.txt", {"GPL-3.0-only", "GPL-3.0-or-later"}, 0.9f, {}},
                      FixtureCase{"apache2_filled.txt", {"Apache-2.0"}, 0.99f, {}},
                      FixtureCase{"isc_url_only.txt", {"ISC"}, 1.0f, {}}),
    [](const auto& param) {
      // GoogleTest takes only letters, digits and underscores in parameter names, so "LICENSE-MIT"
      // becomes "LICENSE_MIT". Two files whose names differ only in punctuation would clash.
      std::string name = param.param.file;
      std::replace_if(
          name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
      return name;
    });

TEST(QueryLicenseTextTest, UnrelatedProseReachesNoLicense) {
  const std::string text = fixture("prose.txt");
  for (const auto& [id, conf] : embedded().QueryLicenseText(text)) {
    EXPECT_LT(conf, 0.75f) << id;
  }
  EXPECT_EQ(sorted(embedded().QueryLicenseText(text)),
            sorted(testing::reference::QueryLicenseText(embedded(), text)));
}

TEST(QueryLicenseTextTest, EmptyAndBlankTextsFindNothing) {
  for (const char* text : {"", " ", "\n\n\t \r\n", "   \n   \n"}) {
    EXPECT_THAT(embedded().QueryLicenseText(text), IsEmpty()) << '"' << text << '"';
  }
}

TEST(QueryLicenseTextTest, LicensesOneAfterAnotherAreFoundEach) {
  // No separator line between them: the whole scores Apache-2.0, the parts cut at heads MIT.
  const std::string text = fixture("LICENSE-APACHE") + "\n" + fixture("mit_copyright.txt");
  const Confidences got = embedded().QueryLicenseText(text);
  EXPECT_GE(got.contains("Apache-2.0") ? got.at("Apache-2.0") : 0.0f, 0.75f);
  EXPECT_GE(got.contains("MIT") ? got.at("MIT") : 0.0f, 0.75f);
  EXPECT_EQ(sorted(got), sorted(testing::reference::QueryLicenseText(embedded(), text)));
}

TEST(QueryLicenseTextTest, ConcurrentQueriesGiveTheSequentialResults) {
  const std::vector<std::string> texts = {
      fixture("mit_copyright.txt"), fixture("bsd3_preamble.txt"), fixture("mit_then_bsd2.txt"),
      fixture("isc_url_only.txt")};
  // A fresh database, so that the threads also race to fill the shared candidate tables.
  const database db = loadLicenses();
  std::vector<std::map<std::string, float>> want;
  // The expected results come from embedded(), so that db has answered no query before the threads
  // start.
  for (const std::string& t : texts) want.push_back(sorted(embedded().QueryLicenseText(t)));
  std::vector<std::thread> threads;
  // One counter for each thread. The threads write to different elements, so no lock is needed,
  // and the vector must not be resized while they run.
  std::vector<int> mismatches(6, 0);
  for (size_t k = 0; k < mismatches.size(); ++k) {
    // k is captured by value because the loop changes it while the thread runs. The rest is
    // captured by reference and stays alive until the joins below.
    threads.emplace_back([&, k] {
      for (size_t i = 0; i < texts.size() * 2; ++i) {
        // Each thread goes round the texts twice from its own offset: with four texts, thread 0
        // begins at text 0 and thread 5 at text 1, so different texts are queried at the same
        // time.
        const size_t at = (i + k) % texts.size();
        if (sorted(db.QueryLicenseText(texts[at])) != want[at]) ++mismatches[k];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_THAT(mismatches, ::testing::Each(0));
}

// Licenses whose stored texts are the same, and the whole, the parts and the rereading of a file
// that compare the same words with the same stored text, cost one diff: no query diffs the same
// two sequences twice. The LGPL-3.0 with its notice first is read as a whole, as its parts and
// again on its region; twice over, its copies are parts of each other.
TEST(QueryLicenseTextTest, DiffsTheSameSequencesOnce) {
  std::map<std::string, std::string> forms;
  for (const auto& f : testing::realworld::Generate().forms) forms[f.name] = f.text;
  const auto archive = [](const std::string& id) {
    for (const ArchiveText& t : archiveTexts()) {
      if (t.id == id) return t.raw;
    }
    return std::string();
  };
  const std::string lgpl = forms["LGPL_3_0_only_notice_first"];
  const std::pair<const char*, std::string> cases[] = {
      {"GPL-3.0-only and its twins", archive("GPL-3.0-only")},
      {"LGPL-3.0-only notice first", lgpl},
      {"LGPL-3.0-only notice first, twice", lgpl + "\n" + lgpl},
      {"GPL-3.0-or-later notice first", forms["GPL_3_0_or_later_notice_first"]},
  };
  for (const auto& [name, text] : cases) {
    ASSERT_FALSE(text.empty()) << name;
    std::set<std::pair<std::vector<int32_t>, std::vector<int32_t>>> diffed;
    int runs = 0;
    SetDiffObserver([&](std::span<const int32_t> a, std::span<const int32_t> b) {
      ++runs;
      diffed.emplace(std::vector<int32_t>(a.begin(), a.end()),
                     std::vector<int32_t>(b.begin(), b.end()));
    });
    const Confidences got = embedded().QueryLicenseText(text);
    SetDiffObserver(nullptr);
    EXPECT_FALSE(got.empty()) << name;
    EXPECT_GT(runs, 0) << name;
    EXPECT_EQ(static_cast<size_t>(runs), diffed.size()) << name << ": a pair diffed again";
  }
  const Confidences gpl = embedded().QueryLicenseText(archive("GPL-3.0-only"), /*all=*/true);
  for (const std::string& license : licensesOfText("GPL-3.0-only")) {
    EXPECT_TRUE(gpl.contains(license)) << license;
  }
}

// The notice of the GPL 2.0 as its appendix gives it; `versions` says which versions it allows.
std::string gpl2Notice(const std::string& versions) {
  return "Frobnicator, a tool that turns widgets into gadgets.\n"
         "Copyright (C) 2021  Jane Doe\n\n"
         "This program is free software; you can redistribute it and/or modify\n"
         "it under the terms of the GNU General Public License as published by\n"
         "the Free Software Foundation; " +
         versions +
         "\n\n"
         "This program is distributed in the hope that it will be useful,\n"
         "but WITHOUT ANY WARRANTY; without even the implied warranty of\n"
         "MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the\n"
         "GNU General Public License for more details.\n\n"
         "You should have received a copy of the GNU General Public License along\n"
         "with this program; if not, write to the Free Software Foundation, Inc.,\n"
         "51 Franklin Street, Fifth Floor, Boston, MA 02110-1301 USA.\n";
}

// A file that holds only a license's official notice, with a project's own names and URLs in
// it, gives that license; of two notices that differ in words only the one it holds.
TEST(NoticeTest, OfficialNoticeGivesItsLicense) {
  const std::string apache =
      "Copyright 2020 Example Corp.\n\n"
      "Licensed under the Apache License, Version 2.0 (the \"License\");\n"
      "you may not use this file except in compliance with the License.\n"
      "A copy of the License is located at\n\n    http://example.com/apache2.0/\n\n"
      "Unless required by applicable law or agreed to in writing, software\n"
      "distributed under the License is distributed on an \"AS IS\" BASIS,\n"
      "WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.\n"
      "See the License for the specific language governing permissions and\n"
      "limitations under the License.\n";
  const struct {
    const char* name;
    std::string text;
    const char* want;
    const char* notWanted;
  } cases[] = {
      {"Apache's notice with a vendor's URL", apache, "Apache-2.0", nullptr},
      {"the GPL-2.0 notice for any later version",
       gpl2Notice("either version 2 of the License, or\n(at your option) any later version."),
       "GPL-2.0-or-later", "GPL-2.0-only"},
      {"the GPL-2.0 notice for version 2 only", gpl2Notice("version 2."), "GPL-2.0-only",
       "GPL-2.0-or-later"},
  };
  for (const auto& c : cases) {
    const Confidences got = embedded().QueryLicenseText(c.text);
    EXPECT_TRUE(got.contains(c.want) && got.at(c.want) >= 0.9f)
        << c.name << ": " << ::testing::PrintToString(sorted(got));
    if (c.notWanted) {
      EXPECT_FALSE(got.contains(c.notWanted)) << c.name;
    }
  }
}

TEST(URLTest, ReferenceURLAloneGivesItsLicense) {
  const database& db = embedded();
  // The full stop after the URL does not hinder the match. The two checks below show that the
  // scheme is required and that letter case counts.
  EXPECT_THAT(db.scanForURLs("see https://opensource.org/licenses/MIT."),
              UnorderedElementsAre("MIT"));
  EXPECT_THAT(db.scanForURLs("opensource.org/licenses/MIT"), IsEmpty());
  EXPECT_THAT(db.scanForURLs("HTTPS://OPENSOURCE.ORG/LICENSES/MIT"), IsEmpty());
  const Confidences got = db.QueryLicenseText("https://opensource.org/licenses/MIT\n");
  EXPECT_EQ(got.at("MIT"), 1.0f);
}

TEST(URLTest, URLEvidenceRaisesWeakScores) {
  struct Case {
    const char* name;
    Confidences before;
    float want;
  };
  // A license that is absent or at exactly 0 gets 1, one with any other score below 0.75 is raised
  // to 0.75, and a score at or above that stays. So -2.5 becomes 0.75, but 0 becomes 1.
  const std::vector<Case> cases = {
      {"absent", {}, 1.0f},
      {"zero", {{"MIT", 0.0f}}, 1.0f},
      {"weak", {{"MIT", 0.5f}}, 0.75f},
      {"negative", {{"MIT", -2.5f}}, 0.75f},
      {"strong", {{"MIT", 0.8f}}, 0.8f},
      {"at cut", {{"MIT", 0.75f}}, 0.75f},
  };
  for (const Case& c : cases) {
    // addURLMatches changes the map it is given, so each case works on a copy. "Other" has no URL
    // in the text and must keep its score.
    Confidences result = c.before;
    result["Other"] = 0.3f;
    // The scheme here is http, where the test above uses https; both lead to MIT.
    embedded().addURLMatches(result, "License: http://opensource.org/licenses/MIT");
    EXPECT_EQ(result.at("MIT"), c.want) << c.name;
    EXPECT_EQ(result.at("Other"), 0.3f) << c.name;
  }
}

// The small database of the fixture: "A" is "alpha beta gamma\n\nshared words delta\n".
const database& small() { return dbbuild::testing::fixtureDatabase(); }

TEST(ScoringTest, MissingWordsCollapseIntoOneSymbol) {
  // Words outside the vocabulary leave the signature alone; the three that A lacks count as one
  // deletion, against A's six words (the empty word after the last line feed is layout).
  const std::string t =
      normalize::LicenseText("alpha beta gamma\n\nshared words qqq rrr sss delta\n", 1);
  const Confidences got = small().queryNormalizedSection(t);
  ASSERT_TRUE(got.contains("A")) << ::testing::PrintToString(sorted(got));
  EXPECT_EQ(got.at("A"), 1.0f - 1.0f / 6.0f);
  EXPECT_EQ(sorted(got), sorted(testing::reference::queryNormalizedSection(small(), t)));
}

TEST(ScoringTest, ScoresAreMeasuredAgainstTheLicensesWords) {
  // Same relaxed words as A, so A is the candidate, but every level-1 word differs: the query is
  // the missing-word symbol and the empty last word; all six of A's words are missing.
  const std::string raw = "alpha, beta, gamma,\n\nshared, words, delta,\n";
  const Confidences normalized = small().queryNormalizedSection(normalize::LicenseText(raw, 1));
  ASSERT_TRUE(normalized.contains("A"));
  EXPECT_EQ(normalized.at("A"), 0.0f);
}

TEST(ScoringTest, NegativeScoresStayOutUnlessAURLRaisesThem) {
  // A's words in the reverse order, each after a word that no license has (so the signature is
  // A's): more words to delete than A has words.
  const std::string raw = "delta qqq words qqq shared qqq gamma qqq beta qqq alpha qqq\n";
  const Confidences normalized = small().queryNormalizedSection(normalize::LicenseText(raw, 1));
  ASSERT_TRUE(normalized.contains("A"));
  EXPECT_LT(normalized.at("A"), 0.0f);
  EXPECT_THAT(small().QueryLicenseText(raw), IsEmpty());
  const Confidences withURL = small().QueryLicenseText(raw + "mirror: http://a.example\n");
  EXPECT_EQ(sorted(withURL), (std::map<std::string, float>{{"A", 0.75f}}));
}

TEST(DebugTest, PrintsTextsDiffsAndURLs) {
  static database db = dbbuild::buildDatabase(dbbuild::testing::fixtureAssets());
  db.debug = true;
  ::testing::internal::CaptureStderr();
  const Confidences got = db.QueryLicenseText("alpha, beta gamma\n\nshared words delta\n",
                                              /*all=*/true);
  Confidences byURL;
  db.addURLMatches(byURL, "http://a.example");
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string t = "alpha, beta gamma\nshared words delta\n";
  const std::string r = "alpha beta gamma\nshared words delta\n";
  EXPECT_EQ(err, "\nnormalized and relaxed query --------\n\n" + t + "\n\n========\n\n" + r + "\n" +
                     "\x1b[31m!\x1b[0m \x1b[32malpha\x1b[0m beta gamma shared words delta \n" +
                     "URL: A\n");
  EXPECT_EQ(sorted(got), (std::map<std::string, float>{{"A", 1.0f - 1.0f / 6.0f}}));
}

TEST(FindAllSpansTest, EmptyMatchesStepOneCharacter) {
  const RE2 stars("x*");
  // The search finds nothing at 0, steps to 1 and takes "xx" as [1, 3). The empty match at 3
  // touches the end of that one and is dropped, and the one at 4 is reported.
  EXPECT_EQ(findAllSpans(stars, "axxb"), (std::vector<TextPart>{{0, 0}, {1, 3}, {4, 4}}));
  const RE2 empty("");
  // One step is one UTF-8 character.
  EXPECT_EQ(findAllSpans(empty, "\xC3\xA9z"), (std::vector<TextPart>{{0, 0}, {2, 2}, {3, 3}}));
  const RE2 word("ab");
  // Dropping applies to empty matches alone: the second "ab" starts right where the first ends and
  // is kept.
  EXPECT_EQ(findAllSpans(word, "abab ab"), (std::vector<TextPart>{{0, 2}, {2, 4}, {5, 7}}));
}

TEST(PartsAtHeadsTest, CutsAtHeads) {
  const HeadFinder heads({"alpha first", "beta first"});
  // An empty head ahead of later first lines.
  const HeadFinder everyLine({"", "alpha first"});
  struct Case {
    const char* name;
    const HeadFinder* re;
    std::string t;
    double minLength;
    std::vector<TextPart> want;
  };
  const std::vector<Case> cases = {
      {"no head", &heads, "nothing here\nat all", 0, {}},
      {"two licenses",
       &heads,
       "alpha first\nbody one\nbeta first\nbody two",
       0,
       {{0, 20}, {21, 40}}},
      {"repeated head reaches back",
       &heads,
       "alpha first\nx\nalpha first\ny",
       0,
       {{0, 13}, {0, 27}}},
      {"license heading", &heads, "intro\nfoo license\n\nbody text", 0, {{6, 28}}},
      {"short parts left out",
       &heads,
       "alpha first\nbody one\nbeta first\nbody two",
       20,
       {{0, 20}}},
      {"length equal to the floor kept",
       &heads,
       "alpha first\nbody one\nbeta first\nbody two",
       19,
       {{0, 20}, {21, 40}}},
      {"every line a head: growing prefixes",
       &everyLine,
       "alpha first\nline two\nline three",
       0,
       {{0, 20}, {0, 31}}},
      {"leading empty line skipped", &everyLine, "\nx\ny", 0, {{1, 4}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(partsAtHeads(*c.re, c.t, c.minLength), c.want) << c.name;
  }
  // A head that begins a line inside the license opened before it counts as that license's own.
  const HeadFinder three({"alpha first", "inner line", "beta first"});
  const HeadContinues inner = [](std::string_view before, std::string_view head, std::string_view,
                                 size_t) {
    return before == "alpha first" && head == "inner line";
  };
  const std::string t = "alpha first\nbody\ninner line\nmore\nbeta first\nbody two";
  EXPECT_EQ(partsAtHeads(three, t, 0), (std::vector<TextPart>{{0, 16}, {17, 32}, {33, 52}}));
  EXPECT_EQ(partsAtHeads(three, t, 0, inner), (std::vector<TextPart>{{0, 32}, {33, 52}}));
}

TEST(InnerHeadsTest, HeadsInsideTheEmbeddedTexts) {
  const InnerHeads& inner = embedded().innerHeads;
  // Lines inside the GPL texts begin other licenses; the LGPL-3.0 texts hold the GPL's own head.
  ASSERT_TRUE(inner.contains("gnu general public license"));
  EXPECT_TRUE(inner.at("gnu general public license").contains("disclaimer of warranty"));
  ASSERT_TRUE(inner.contains("gnu lesser general public license"));
  EXPECT_TRUE(inner.at("gnu lesser general public license").contains("gnu general public license"));
  // No head is listed under itself; partsAtHeads already joins a head equal to the one before by
  // its own rule.
  for (const auto& [head, heads] : inner) EXPECT_FALSE(heads.contains(head)) << head;
}

std::string archiveText(const std::string& id) {
  for (const ArchiveText& t : archiveTexts()) {
    if (t.id == id) return t.raw;
  }
  // An unknown id is recorded as a failure, and the caller goes on with an empty text.
  ADD_FAILURE() << "no text " << id;
  return "";
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the searched string
  // is not replaced again. The searched string must not be empty, or the loop would not end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The licenses that hold the highest confidence of a result.
std::vector<std::string> topOf(const Confidences& got) {
  // Starting from 0 means that an empty result, or one with negative scores alone, has no top.
  float best = 0;
  for (const auto& [id, c] : got) best = std::max(best, c);
  std::vector<std::string> top;
  for (const auto& [id, c] : got) {
    if (c == best) top.push_back(id);
  }
  // Ties come in a fixed order, so the list can be compared directly with an expected one.
  std::sort(top.begin(), top.end());
  return top;
}

TEST(FileRulesTest, CommonLicensesGoBeforeVariantsTheTextDoesNotShow) {
  std::string bsd3 = archiveText("BSD-3-Clause");
  bsd3 = replaceAll(bsd3, "THE COPYRIGHT HOLDERS AND CONTRIBUTORS", "THE AUTHOR AND CONTRIBUTORS");
  bsd3 = replaceAll(bsd3, "THE COPYRIGHT HOLDER OR CONTRIBUTORS", "THE AUTHOR OR CONTRIBUTORS");
  bsd3 = replaceAll(bsd3, "the name of the copyright holder", "the name of the author");
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> top;
  };
  const std::vector<Case> cases = {
      // The HP text says "the author" too, but nothing of HP's own.
      {"BSD-3-Clause saying the author", bsd3, {"BSD-3-Clause"}},
      {"BSD-3-Clause-HP itself", archiveText("BSD-3-Clause-HP"), {"BSD-3-Clause-HP"}},
      {"Pixar itself", archiveText("Pixar"), {"Pixar"}},
      {"0BSD itself", archiveText("0BSD"), {"0BSD"}},
      {"MIT-0 itself", archiveText("MIT-0"), {"MIT-0"}},
      {"X11 itself", archiveText("X11"), {"X11"}},
  };
  for (const Case& c : cases) {
    const Confidences got = embedded().QueryLicenseText(c.text);
    EXPECT_EQ(topOf(got), c.top) << c.name << ": " << ::testing::PrintToString(sorted(got));
    EXPECT_EQ(sorted(got), sorted(testing::reference::QueryLicenseText(embedded(), c.text)))
        << c.name;
  }
}

TEST(FileRulesTest, URLEvidenceDoesNotOutrankText) {
  const std::string mit = archiveText("MIT");
  const std::string withURL = mit + "\nSee also https://www.apache.org/licenses/LICENSE-2.0\n";
  const Confidences got = embedded().QueryLicenseText(withURL);
  EXPECT_EQ(topOf(got), std::vector<std::string>{"MIT"});
  ASSERT_TRUE(got.contains("Apache-2.0"));
  EXPECT_EQ(got.at("Apache-2.0"), 0.75f);
  EXPECT_EQ(sorted(got), sorted(testing::reference::QueryLicenseText(embedded(), withURL)));
  // Without a strong text match the URL alone still gives its license at 1.
  EXPECT_EQ(embedded()
                .QueryLicenseText("see https://www.apache.org/licenses/LICENSE-2.0\n")
                .at("Apache-2.0"),
            1.0f);
}

TEST(WideningTest, NearMissesOfTheIndexAreScored) {
  // Texts with every fifth word replaced, so that their signatures agree with their license's in
  // many positions but often in no whole band: each must still find its license.
  const database& db = embedded();
  int misses = 0;
  for (const char* id : {"MIT", "Apache-2.0", "BSD-3-Clause", "ISC", "MPL-2.0", "GPL-2.0-only",
                         "BSD-2-Clause", "Zlib", "EPL-2.0", "LGPL-2.1-only", "Unlicense", "BSL-1.0",
                         "CC0-1.0", "AGPL-3.0-only", "PostgreSQL", "NCSA"}) {
    for (int offset = 0; offset < 5; ++offset) {
      std::string text;
      int k = 0;
      for (char ch : archiveText(id)) {
        const bool space = ch == ' ' || ch == '\n';
        if (space) ++k;
        text += !space && (k % 5) == offset ? 'q' : ch;
      }
      const std::string t = normalize::LicenseText(text, 1);
      std::map<int32_t, int32_t> counts;
      for (const auto& [word, count] : countWords(t)) {
        if (const int index = db.tokens.Find(word); index >= 0) counts[index] += count;
      }
      std::vector<float> values;
      std::vector<int32_t> indices;
      for (const auto& [index, count] : counts) {
        indices.push_back(index);
        values.push_back(tfidf(count, db.docfreqs[static_cast<size_t>(index)],
                               static_cast<int>(db.licenseTexts.size())));
      }
      const auto hits = db.lsh.Query(db.hasher.Hash(values, indices));
      if (std::find(hits.begin(), hits.end(), id) != hits.end()) continue;
      ++misses;
      const Confidences got = db.QueryLicenseText(text);
      EXPECT_TRUE(got.contains(id))
          << id << " offset " << offset << ": " << ::testing::PrintToString(sorted(got));
    }
  }
  // The texts are meant to miss the index; if none does, the test shows nothing.
  EXPECT_GT(misses, 0);
}

TEST(LcsOfPrefixesTest, MatchesDynamicProgramming) {
  // The seed is fixed, so a failing iteration comes out the same on the next run.
  std::mt19937 rng(9);
  for (int iter = 0; iter < 200; ++iter) {
    const int alphabet = 2 + iter % 5;
    std::uniform_int_distribution<int32_t> symbol(0, alphabet - 1);
    // Odd iterations draw up to 150 symbols, even ones up to 20, and a length of 0 may occur for
    // either sequence.
    std::uniform_int_distribution<int> length(0, iter % 2 ? 150 : 20);
    std::vector<int32_t> a(static_cast<size_t>(length(rng))), b(static_cast<size_t>(length(rng)));
    for (auto& x : a) x = symbol(rng);
    for (auto& x : b) x = symbol(rng);
    // b's positions by symbol; the last symbol of the alphabet is left out, as a missing word.
    std::vector<int32_t> start(static_cast<size_t>(alphabet), 0), positions;
    // The positions of symbol k in b are positions[start[k]] up to, not including,
    // positions[start[k + 1]]. For an alphabet of 3 and b = 1, 0, 2, 1 that gives positions 1, 0,
    // 3 and start 0, 1, 3.
    for (int32_t k = 0; k + 1 < alphabet; ++k) {
      start[static_cast<size_t>(k)] = static_cast<int32_t>(positions.size());
      for (size_t p = 0; p < b.size(); ++p) {
        if (b[p] == k) positions.push_back(static_cast<int32_t>(p));
      }
    }
    // Closes the range of the last listed symbol. The left-out symbol has this index, so its own
    // entry marks the end of the table.
    start.back() = static_cast<int32_t>(positions.size());
    std::vector<int32_t> ends;
    // Prefix lengths rise from 0 in steps of 1, 2 or 3, so the last may fall short of the whole:
    // for seven symbols and a step of 3 they are 0, 3, 6.
    for (size_t e = 0; e <= a.size(); e += 1 + static_cast<size_t>(iter % 3)) {
      ends.push_back(static_cast<int32_t>(e));
    }
    const auto got = lcsOfPrefixes(a, ends, b.size(), start, positions);
    // Row i of the table: the common subsequence of a[0, i) and b, the left-out symbol unmatched.
    std::vector<int32_t> row(b.size() + 1, 0), want;
    size_t next = 0;
    for (size_t i = 0; i <= a.size(); ++i) {
      if (i > 0) {
        std::vector<int32_t> cur(b.size() + 1, 0);
        for (size_t j = 1; j <= b.size(); ++j) {
          // The left-out symbol does not match even itself, as two words outside the vocabulary
          // need not be the same word.
          const bool same = a[i - 1] == b[j - 1] && a[i - 1] != alphabet - 1;
          cur[j] = same ? row[j - 1] + 1 : std::max(row[j], cur[j - 1]);
        }
        row = std::move(cur);
      }
      // The prefix lengths are ascending, so one cursor is enough. The last cell of row i is the
      // answer for a[0, i) against the whole of b, and row 0 is all zeros.
      while (next < ends.size() && static_cast<size_t>(ends[next]) == i) {
        want.push_back(row.back());
        ++next;
      }
    }
    ASSERT_EQ(got, want) << "iteration " << iter;
  }
}

}  // namespace
}  // namespace licensedb::internal::db
