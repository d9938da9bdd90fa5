/*
 * Checks how the license database is built, first from a small in-memory fixture whose results can
 * be worked out by hand, then from the embedded data files. Tests share databases that are built
 * once on first use and only read; a test that needs other input builds its own from a changed
 * copy of the assets. Runs that print debug lines or end the process happen in child processes, so
 * their environment changes and exits do not reach the other tests.
 */
#include "licensedb/internal/db/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "licensedb/internal/db/database_internal.h"
#include "tools/dbbuild/build.h"
#include "tools/dbbuild/testing/database_fixture.h"

namespace verdaxis::tools::dbbuild {

// The tests read the database's own records.
using namespace licensedb::internal::db;  // NOLINT(google-build-using-namespace)
namespace {

using testing::fixtureArchive;
using testing::fixtureAssets;
using testing::fixtureDatabase;
using testing::signatureOf;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;

// Matches the date and time that open each log line, which differ from run to run.
constexpr char kDatePrefix[] = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

TEST(TfidfTest, Values) {
  struct Case {
    int freq, docfreq, ndocs;
    float want;
  };
  // The weights come close to ln(1 + freq) * ln(ndocs / docfreq): for freq 1, docfreq 1 and 530
  // documents, 0.6931 * 6.2729 is about 4.348. The logarithm is approximate, and the wanted values
  // include its error: exact logarithms would give about 0.0045286 in the last row, outside the
  // tolerance.
  const std::vector<Case> cases = {
      {1, 530, 530, 0.0f},  // Log(1) is slightly negative: clamped
      {1, 1, 530, 4.3479743f},
      {2, 1, 530, 6.8913460f},
      {10, 529, 530, 0.0045179f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(tfidf(c.freq, c.docfreq, c.ndocs), c.want, 2e-6)
        << c.freq << " " << c.docfreq << " " << c.ndocs;
  }
  // The tolerance above would also accept a tiny negative weight; the clamp must give exactly
  // zero.
  EXPECT_EQ(tfidf(1, 530, 530), 0.0f);
}

TEST(EscapeMetaTest, QuotesExactlyTheMetacharacters) {
  EXPECT_EQ(escapeMeta(R"(a\.+*?()|[]{}^$b)"), R"(a\\\.\+\*\?\(\)\|\[\]\{\}\^\$b)");
  EXPECT_EQ(escapeMeta("-/#&%\xC3\xA9 x"), "-/#&%\xC3\xA9 x");
  const std::string literal = R"(x.y (c) [1] {2} a|b ^$ \ q+* r?)";
  // Compiling the escaped text and matching it against its source shows that RE2 reads the escapes
  // as literals.
  const RE2 re(escapeMeta(literal));
  ASSERT_TRUE(re.ok()) << re.error();
  EXPECT_TRUE(RE2::FullMatch(literal, re));
  // Here "z" stands where the literal has "."; an unescaped dot would match it.
  EXPECT_FALSE(RE2::FullMatch("xzy (c) [1] {2} a|b ^$ \\ q+* r?", re));
}

// Sorted so that ElementsAre can be used whatever order the map iterates in. The order is by byte,
// which puts "deprecated_X-1.0" after the names that begin with a capital.
std::vector<std::string> keysOf(const auto& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(BuildDatabaseTest, TakesIdsFromEntryNames) {
  const database& db = fixtureDatabase();
  EXPECT_THAT(keysOf(db.licenseTexts),
              ElementsAre("A", "One", "Twin-1", "Twin-2", "deprecated_X-1.0"));
  // Unlike the sorted list above, the index keeps archive order. The directory entry "./" adds no
  // key.
  EXPECT_THAT(db.lsh.Keys(), ElementsAre("A", "deprecated_X-1.0", "Twin-1", "Twin-2", "One"));
  // Worked out from the stored texts rather than the archive's, because the build may change a
  // text before storing it.
  size_t shortest = SIZE_MAX;
  for (const auto& [id, text] : db.licenseTexts) shortest = std::min(shortest, text.size());
  EXPECT_EQ(db.minLicenseLength, static_cast<int>(shortest));
  // The URL and name tables keep the CSV identifiers.
  EXPECT_EQ(db.idByURL.at("://x.example/1.0"), "X-1.0");
  EXPECT_EQ(db.nameByID.at("A"), "A, \"the\" A license");
}

// The exceptions archive is read after the licenses, each text stored and indexed like a
// license's, with no name or URL of its own.
TEST(BuildDatabaseTest, ExceptionTextsAreAddedLikeLicenses) {
  AssetBytes assets = fixtureAssets();
  assets.exceptions = testing::makeTar({
      {"./", ""},
      {"./E-exception.txt", "as a special exception echo\n\nfoxtrot words here\n"},
  });
  // A local database, since the shared fixture must stay as the other tests expect it.
  const database db = buildDatabase(assets);
  EXPECT_THAT(keysOf(db.licenseTexts),
              ElementsAre("A", "E-exception", "One", "Twin-1", "Twin-2", "deprecated_X-1.0"));
  EXPECT_THAT(db.lsh.Keys(),
              ElementsAre("A", "deprecated_X-1.0", "Twin-1", "Twin-2", "One", "E-exception"));
  EXPECT_FALSE(db.nameByID.contains("E-exception"));
  EXPECT_FALSE(db.urlsByID.contains("E-exception"));
  EXPECT_EQ(db.nameByID, fixtureDatabase().nameByID);
  // Its head and words count as a license's do.
  EXPECT_THAT(db.firstLineRe.Heads().Literals(), Contains("as a special exception echo"));
  EXPECT_EQ(db.docfreqs[static_cast<size_t>(db.tokens.Find("foxtrot"))], 1);
  EXPECT_THAT(db.lsh.Query(signatureOf(db, "E-exception")), Contains("E-exception"));
}

TEST(BuildDatabaseTest, FirstLinePatternHoldsEachDistinctHead) {
  const database& db = fixtureDatabase();
  // Makes sure "One" really covers a text without a line end; for it, find() below gives npos and
  // substr() keeps the whole text.
  ASSERT_EQ(db.licenseTexts.at("One").find('\n'), std::string::npos);
  std::vector<std::string> want;
  // In archive order; the twins share one head, and the one-line text is a head too.
  for (const char* id : {"A", "deprecated_X-1.0", "Twin-1", "One"}) {
    const std::string text(db.licenseTexts.at(id));
    want.push_back(text.substr(0, text.find('\n')));
  }
  EXPECT_EQ(db.firstLineRe.Heads().Literals(), want);
  EXPECT_FALSE(db.firstLineRe.EmptyHead());

  const std::string twin(db.licenseTexts.at("Twin-1"));
  const std::string head = twin.substr(0, twin.find('\n'));
  const std::string text = "preamble\n" + head + "\nmore";
  // The match takes in the line end before the head but not the one after it. "preamble\n" is 9
  // bytes with its "\n" at offset 8, so the part starts at 8 and ends at 9 plus the head's length.
  EXPECT_EQ(db.firstLineRe.FindAll(text), (std::vector<TextPart>{{8, 9 + head.size()}}));
  EXPECT_TRUE(db.firstLineRe.FindAll("not at line start " + head).empty());
}

// Leading line ends are skipped, and a text with nothing else gives an empty line instead of
// failing.
TEST(BuildDatabaseTest, FirstNonEmptyLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"head\nbody", "head"}, {"\n\nhead\nbody", "head"}, {"only", "only"}, {"", ""},
      {"\n\n", ""},           {"\nlast", "last"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(firstNonEmptyLine(text), want) << '"' << text << '"';
  }
}

TEST(BuildDatabaseTest, VocabularyIsSortedWithDocumentFrequencies) {
  const database& db = fixtureDatabase();
  ASSERT_EQ(db.tokens.size(), db.docfreqs.size());
  std::vector<std::string> byIndex;
  for (size_t i = 0; i < db.tokens.size(); ++i) {
    byIndex.emplace_back(db.tokens.Word(i));
    // Word() and Find() must be inverses, because `docfreqs` is addressed by the index that Find()
    // gives.
    EXPECT_EQ(db.tokens.Find(byIndex.back()), static_cast<int>(i));
  }
  EXPECT_EQ(db.tokens.Find("not a word"), -1);
  EXPECT_TRUE(std::is_sorted(byIndex.begin(), byIndex.end()));
  // The count is of texts that hold the word, not of its occurrences: "shared" is in each of the
  // five fixture texts, "alpha" only in A.
  EXPECT_EQ(db.docfreqs[static_cast<size_t>(db.tokens.Find("shared"))], 5);
  EXPECT_EQ(db.docfreqs[static_cast<size_t>(db.tokens.Find("twin"))], 2);  // twice in each twin
  EXPECT_EQ(db.docfreqs[static_cast<size_t>(db.tokens.Find("alpha"))], 1);
  // Signatures are hashed from token indices, so the hasher needs one dimension per vocabulary
  // word.
  EXPECT_EQ(db.hasher.Dim(), static_cast<int>(db.tokens.size()));
  // 154 is 11 * 14, the two numbers that the debug line prints after "LSH:".
  EXPECT_EQ(db.hasher.SampleSize(), 154);
}

TEST(BuildDatabaseTest, IdenticalTextsShareSignatures) {
  const database& db = fixtureDatabase();
  EXPECT_EQ(signatureOf(db, "Twin-1"), signatureOf(db, "Twin-2"));
  // A superset is enough: the lookup is approximate and may return other licenses that share a
  // band.
  EXPECT_THAT(db.lsh.Query(signatureOf(db, "Twin-2")), IsSupersetOf({"Twin-1", "Twin-2"}));
  for (const auto& [id, text] : db.licenseTexts) {
    EXPECT_THAT(db.lsh.Query(signatureOf(db, id)), Contains(id));
  }
  // Five licenses, each filed once; the fixture gives no text a second entry.
  EXPECT_EQ(db.lsh.Indexed(), 5u);
}

TEST(BuildDatabaseTest, DebugLines) {
  const int minLength = fixtureDatabase().minLicenseLength;
  // In this style the child runs the test binary afresh up to the EXPECT_EXIT statement, instead
  // of continuing from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // "^" and "$" enclose the three lines, so further output on stderr would fail the test too.
  const std::string want =
      std::string("^") + kDatePrefix + "Minimum license length: " + std::to_string(minLength) +
      "\n" + kDatePrefix + "Number of supported licenses: 5\n" + kDatePrefix + "LSH: 11 14\n$";
  // The build returns normally, so the statement must call exit itself; EXPECT_EXIT fails when its
  // statement does not end the process.
  EXPECT_EXIT(
      {
        setenv("LICENSE_DEBUG", "yes", 1);
        buildDatabase(fixtureAssets());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), want);
  // A variable that is set but empty leaves debugging off, and "^$" then demands a silent stderr.
  EXPECT_EXIT(
      {
        setenv("LICENSE_DEBUG", "", 1);
        buildDatabase(fixtureAssets());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST(BuildDatabaseTest, FailuresAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Returns fresh fixture assets with one change applied, so each case has a single bad input and
  // the failure can come only from that.
  auto with = [](auto change) {
    AssetBytes assets = fixtureAssets();
    change(assets);
    return assets;
  };
  const std::string archive = fixtureArchive();
  struct Case {
    std::string name;
    AssetBytes assets;
    std::string want;
  };
  std::vector<Case> cases;
  cases.push_back({"urls missing",
                   with([](AssetBytes& a) { a.urls = api::Fail("Asset urls.csv not found"); }),
                   "failed to load urls.csv from the assets: Asset urls.csv not found"});
  cases.push_back({"urls unparsable", with([](AssetBytes& a) { a.urls = std::string("a,b\"\n"); }),
                   "failed to parse urls.csv from the assets: parse error on line 1"});
  // With its default count ReadCSV would accept this row, taking 2 from the first record. The
  // failure shows that the loader passes a count of its own; the fixture's URL rows have three
  // fields.
  cases.push_back({"urls with two fields",
                   with([](AssetBytes& a) { a.urls = std::string("a,b\n"); }),
                   "failed to parse urls.csv from the assets: record on line 1: wrong number"});
  // Empty data is no error to ReadCSV, which returns an empty list, so this message has to come
  // from the loader.
  cases.push_back({"urls empty", with([](AssetBytes& a) { a.urls = std::string(""); }),
                   "failed to parse urls.csv from the assets: no records"});
  cases.push_back({"names missing", with([](AssetBytes& a) { a.names = api::Fail("gone"); }),
                   "failed to load names.csv from the assets: gone"});
  cases.push_back({"names unparsable",
                   with([](AssetBytes& a) { a.names = std::string("a,\"b\n"); }),
                   "failed to parse names.csv from the assets: parse error on line 1"});
  cases.push_back({"licenses missing",
                   with([](AssetBytes& a) { a.licenses = api::Fail("no tar"); }),
                   "failed to load licenses.tar from the assets: no tar"});
  // Tar works in blocks of 512 bytes: the header of "./" fills the first, the header of "./A.txt"
  // the second, and its text starts at 1024. The cut leaves 10 bytes of a text of 37.
  cases.push_back({"entry cut short",
                   with([&](AssetBytes& a) { a.licenses = archive.substr(0, 512 * 2 + 10); }),
                   "failed to load licenses.tar from the assets: ./A.txt: incomplete read"});
  cases.push_back({"damaged header", with([&](AssetBytes& a) {
                     std::string damaged = archive;
                     // Offset 3 of that name is the "." in "./A.txt". The header's checksum is not
                     // adjusted, so it no longer fits the changed byte.
                     damaged[512 + 3] ^= 0x20;  // the name of the second header
                     a.licenses = damaged;
                   }),
                   "failed to load licenses.tar from the assets: invalid tar header"});
  cases.push_back({"exceptions missing",
                   with([](AssetBytes& a) { a.exceptions = api::Fail("no exceptions"); }),
                   "failed to load exceptions.tar from the assets: no exceptions"});
  cases.push_back({"exception cut short",
                   with([&](AssetBytes& a) { a.exceptions = archive.substr(0, 512 * 2 + 10); }),
                   "failed to load exceptions.tar from the assets: ./A.txt: incomplete read"});
  // A bad asset must end the process with status 1 and a message that begins stderr. The pattern
  // has no "$", so `want` may be just the start of the message.
  for (const Case& c : cases) {
    EXPECT_EXIT(buildDatabase(c.assets), ::testing::ExitedWithCode(1),
                std::string("^") + kDatePrefix + c.want)
        << c.name;
  }
}

// The embedded data.

TEST(EmbeddedTablesTest, Urls) {
  DatabaseParts db;
  loadUrls(db);
  // A URL text that several rows share maps to the first of them.
  EXPECT_EQ(db.idByURL.at("://www.gnu.org/licenses/gpl-3.0-standalone.html"), "GPL-3.0");
  EXPECT_EQ(db.idByURL.at("://opensource.org/licenses/GPL-3.0"), "GPL-3.0");
  EXPECT_EQ(db.idByURL.at("://www.mozilla.org/MPL/2.0/"), "MPL-2.0");
  EXPECT_EQ(db.idByURL.at("://opensource.org/licenses/OFL-1.1"), "OFL-1.1");
  // Each URL is known with and without "www.".
  EXPECT_EQ(db.idByURL.at("://mozilla.org/MPL/2.0/"), "MPL-2.0");
  EXPECT_EQ(db.idByURL.at("://www.opensource.org/licenses/MIT"), "MIT");
  EXPECT_THAT(db.urlsByID.at("GPL-3.0"),
              ElementsAre("https://www.gnu.org/licenses/gpl-3.0-standalone.html",
                          "https://opensource.org/licenses/GPL-3.0"));
  EXPECT_THAT(db.urlsByID.at("MIT"), ElementsAre("https://opensource.org/license/mit/",
                                                 "https://opensource.org/licenses/MIT"));

  // The first URL text found in `text`, or "" when none is.
  auto firstURL = [&](std::string_view text) {
    // The matches are offsets into `text`; only the first is used here.
    const auto found = db.urlRe.FindLeftmostLongest(text);
    return found.empty() ? std::string_view()
                         : text.substr(found[0].start, found[0].end - found[0].start);
  };
  EXPECT_EQ(firstURL("see http://www.gnu.org/licenses/gpl-3.0-standalone.html."),
            "://www.gnu.org/licenses/gpl-3.0-standalone.html");
  EXPECT_EQ(firstURL("at https://mozilla.org/MPL/2.0/."), "://mozilla.org/MPL/2.0/");
  // Where one URL text begins another, the longer one is found.
  for (const auto& [url, id] : db.idByURL) {
    // The ids are compared, not the URL texts, so a shorter URL found by mistake fails here only
    // when it belongs to another license.
    const std::string text = "x" + url + " y";
    EXPECT_EQ(db.idByURL.at(std::string(firstURL(text))), id) << url;
  }
  // The stored URL texts begin at "://", so an address written without a scheme must not be found
  // as one of them.
  EXPECT_NE(firstURL("see www.gnu.org/licenses/gpl-3.0-standalone.html"),
            "://www.gnu.org/licenses/gpl-3.0-standalone.html");
}

TEST(EmbeddedTablesTest, OtherWWWForm) {
  EXPECT_EQ(otherWWWForm("://www.gnu.org/x"), "://gnu.org/x");
  EXPECT_EQ(otherWWWForm("://gnu.org/x"), "://www.gnu.org/x");
  EXPECT_EQ(otherWWWForm(".example.org"), "");
  EXPECT_EQ(otherWWWForm("://www."), "");
  EXPECT_EQ(otherWWWForm("://"), "");
}

TEST(EmbeddedTablesTest, Names) {
  DatabaseParts db;
  loadNames(db);
  // The name has quotes in it, which a CSV field can hold only as doubled quotes, so this also
  // covers their decoding.
  EXPECT_EQ(db.nameByID.at("BSD-2-Clause"), "BSD 2-Clause \"Simplified\" License");
}

// Loaded on first use and then shared, which spares the tests below from loading the embedded data
// again.
const database& embeddedDatabase() {
  static const database db = loadLicenses();
  return db;
}

TEST(EmbeddedDatabaseTest, DeprecatedIdsKeepTheirPrefix) {
  const database& db = embeddedDatabase();
  EXPECT_TRUE(db.licenseTexts.contains("deprecated_GPL-2.0"));
  EXPECT_FALSE(db.licenseTexts.contains("GPL-2.0"));
  EXPECT_TRUE(db.licenseTexts.contains("MIT"));
  EXPECT_EQ(db.lsh.NumBands(), 14);
  // Every license and every notice is filed under its key; some licenses a second time,
  // without what a file may leave out.
  EXPECT_GE(db.lsh.Indexed(), db.licenseTexts.size() + db.notices.size());
  for (const auto& [id, notice] : db.notices) {
    EXPECT_THAT(db.lsh.Keys(), Contains(noticeKey(id)));
  }
}

// Whether every word of the text of `id` from its first line that starts with `line` to its end
// lies in text that a file may leave out.
bool leftOutFrom(const database& db, const std::string& id, const std::string& line) {
  const std::string_view text = db.licenseTexts.at(id);
  // The "\n" in front ties the match to the start of a line, and means that the text's very first
  // line is not found. `from` is the offset of that "\n", so the check below starts at from + 1.
  const size_t from = text.find("\n" + line);
  if (from == std::string_view::npos) return false;
  std::vector<bool> covered(text.size(), false);
  for (const TemplateSpan& s : templateSpansOf(db, id)) {
    // These spans are passed over, so a word that only they cover still counts as not left out.
    if (s.kind == TemplateSpan::Kind::kAlt) continue;
    for (int32_t at = s.start; at < s.end; ++at) covered[static_cast<size_t>(at)] = true;
  }
  for (size_t at = from + 1; at < text.size(); ++at) {
    // Blanks and line ends between spans need no cover: spans 10-20 and 21-30 with a space at 20
    // leave no word uncovered.
    if (text[at] != ' ' && text[at] != '\n' && !covered[at]) return false;
  }
  return true;
}

TEST(EmbeddedDatabaseTest, OptionalTails) {
  const database& db = embeddedDatabase();
  const std::vector<std::pair<std::string, std::string>> tails = {
      {"Apache-2.0", "end of terms and conditions"},
      {"GPL-3.0-only", "end of terms and conditions"},
      {"GPL-3.0-or-later", "end of terms and conditions"},
      {"LGPL-2.1-only", "end of terms and conditions"},
      // The GPL text that SPDX's LGPL-3.0 texts carry after their own.
      {"LGPL-3.0-only", "gnu general public license"},
  };
  for (const auto& [id, line] : tails) {
    EXPECT_TRUE(leftOutFrom(db, id, line)) << id;
    // Having an optional tail must not stop the full text from finding its own license.
    EXPECT_THAT(db.lsh.Query(testing::signatureOf(db, id)), Contains(id)) << id;
  }
  // A counterexample, without which an answer of true for each text would pass.
  EXPECT_FALSE(leftOutFrom(db, "MIT", "the software is provided"));
}

TEST(WithoutRangesTest, Cases) {
  // Ranges are half-open, so {1, 3} removes "bc". They may come in any order and overlap: {1, 4}
  // and {2, 5} together remove offsets 1 to 4 once. An end beyond the text is cut to its length.
  EXPECT_EQ(withoutRanges("abcdef", {{1, 3}}), "adef");
  EXPECT_EQ(withoutRanges("abcdef", {{4, 6}, {0, 1}}), "bcd");
  EXPECT_EQ(withoutRanges("abcdef", {{1, 4}, {2, 5}}), "af");  // overlapping
  EXPECT_EQ(withoutRanges("abc", {{2, 99}}), "ab");
  EXPECT_EQ(withoutRanges("abc", {}), "abc");
}

// The wanted value is the offset of the tail's first line: "terms\n" is 6 bytes, so the tail
// starts at 6. A marker must begin a line and have text before it. The second marker counts only
// for the LGPL-3.0 ids and only with a version line right after it. Where both markers occur, the
// earlier one wins, which gives 2 in the last two rows.
TEST(TailStartOfTest, Cases) {
  struct Case {
    const char* id;
    std::string text;
    size_t want;
  };
  const size_t none = std::string_view::npos;
  const std::vector<Case> cases = {
      {"X", "terms\nend of terms and conditions\nhow to apply", 6},
      {"X", "end of terms and conditions\nhow to apply", none},
      {"X", "terms\nthe end of terms and conditions", none},
      {"LGPL-3.0-only", "lesser\ngnu general public license\nversion 3\nx", 7},
      {"deprecated_LGPL-3.0", "lesser\ngnu general public license\nversion 3", 7},
      {"LGPL-3.0-only", "lesser\ngnu general public license\nnot a version line", none},
      {"GPL-3.0-only", "lesser\ngnu general public license\nversion 3", none},
      {"LGPL-3.0-only", "a\ngnu general public license\nversion 3\nend of terms and conditions", 2},
      {"LGPL-3.0-only", "a\nend of terms and conditions\ngnu general public license\nversion 3", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tailStartOf(c.id, c.text), c.want) << c.id << ": " << c.text;
  }
}

TEST(EmbeddedDatabaseTest, DebugLines) {
  // Taken before the child sets the variable; its length and license count go into the wanted
  // output.
  const database& db = embeddedDatabase();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string want =
      std::string("^") + kDatePrefix +
      "Minimum license length: " + std::to_string(db.minLicenseLength) + "\n" + kDatePrefix +
      "Number of supported licenses: " + std::to_string(db.licenseTexts.size()) + "\n" +
      kDatePrefix + "LSH: 11 14\n$";
  // Exit code 3 tells a database whose `debug` flag was not set apart from one that printed the
  // wrong lines.
  EXPECT_EXIT(
      {
        setenv("LICENSE_DEBUG", "1", 1);
        std::exit(loadLicenses().debug ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), want);
  // setenv ran only in the child, and the shared database was loaded with debugging off.
  EXPECT_FALSE(db.debug);
}

TEST(EmbeddedDatabaseTest, EveryLicenseFindsItselfAndItsTwins) {
  // The plain build's table hasher gives the same signatures as the lazy one, faster.
  const database& db = testing::plainEmbeddedDatabase();
  // A precondition for the next check: equal texts give equal signatures, so each must be found
  // through the other.
  ASSERT_EQ(db.licenseTexts.at("GPL-2.0-only"), db.licenseTexts.at("deprecated_GPL-2.0"));
  EXPECT_THAT(db.lsh.Query(signatureOf(db, "GPL-2.0-only")),
              IsSupersetOf({"GPL-2.0-only", "GPL-2.0-or-later", "deprecated_GPL-2.0"}));
  // Each stored text, hashed again from its words, must lead back to its own key.
  for (const auto& [id, text] : db.licenseTexts) {
    EXPECT_THAT(db.lsh.Query(signatureOf(db, id)), Contains(id));
  }
}

}  // namespace
}  // namespace verdaxis::tools::dbbuild
