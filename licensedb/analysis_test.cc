#include "licensedb/analysis.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "licensedb/analysis_internal.h"
#include "licensedb/filer/testing/temp_dir.h"
#include "licensedb/licensedb.h"

namespace licensedb {
namespace {

TEST(IsURLReference, Table) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"word", true},
      {"no/such/dir", true},
      {"../x", true},
      {"/abs/path", true},
      {"https://github.com/owner/repo.git", true},
      {"http://[::1]:8080/r", true},
      {"//host/path", true},
      {"a:b", true},  // a scheme and a path
      {"%41", true},
      {"?q#f", true},
      {"%zz", false},
      {"%4", false},
      {"a%2", false},
      {":x", false},
      {"1a:b", false},  // no scheme, and a colon in the first segment
      {"a\x01"
       "b",
       false},
      {"x\x7f", false},
      {"tab\there", false},
      {std::string("nul\0byte", 8), false},
      {"a b", false},
      {"git@host:owner/repo.git", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isURLReference(c.text), c.valid) << c.text;
}

TEST(IsRepositoryAddress, ShortSshFormBesideUrlReferences) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"git@host:owner/repo.git", true},
      {"github.com:owner/repo", true},
      {"[::1]:repo.git", true},
      {"https://github.com/owner/repo.git", true},
      {"no/such/dir", true},
      {"dir/%zz:c", false},  // a "/" before the ":": a path, and no URL reference
      {"git@host:", false},
      {":x", false},
      {"git@host:a b", false},
      {"%zz", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isRepositoryAddress(c.text), c.valid) << c.text;
}

TEST(Process, ErrorsOfEachKind) {
  filer::testing::TempDir dir;
  dir.write("file", "x");
  dir.mkdir("empty");
  dir.symlink(dir.at("missing"), "dangling");
  // Clone errors are matched up to the Git client's own reason.
  const std::string clone = "could not clone repo from ";
  struct Case {
    std::string arg;
    std::string err;
    bool prefix = false;
  };
  const Case cases[] = {
      {dir.at("file"), "not a directory"},
      {dir.at("file/x"), "stat " + dir.at("file/x") + ": not a directory"},
      {dir.at("no/such/dir"), clone + dir.at("no/such/dir") + ": ", true},
      {dir.at("dangling"), clone + dir.at("dangling") + ": ", true},
      {"", clone + ": ", true},
      {dir.at("bad%zz"), "arg should be a valid path or a URL"},
      {":nothing-here", "arg should be a valid path or a URL"},
      {dir.at("ctl\x01"), "arg should be a valid path or a URL"},
      {dir.path() + std::string("\0/empty", 7), "arg should be a valid path or a URL"},
      {dir.at("empty"), "no license file was found"},
      // The short SSH form reaches the Git filer, which refuses a host read as an option.
      {"git@-host:repo.git", clone + "git@-host:repo.git: ", true},
      // Too long to be a path: the status query's error, with the credentials hidden.
      {"https://user:s3cret@" + std::string(5000, 'h') + "/r.git",
       "stat https://<redacted>@" + std::string(5000, 'h') + "/r.git: file name too long"},
  };
  for (const auto& c : cases) {
    auto got = process(c.arg);
    ASSERT_FALSE(got) << c.arg;
    EXPECT_EQ(got.error().Text().find("s3cret"), std::string::npos) << got.error().Text();
    if (c.prefix) {
      EXPECT_TRUE(got.error().Text().starts_with(c.err)) << got.error().Text();
      EXPECT_GT(got.error().Text().size(), c.err.size());
    } else {
      EXPECT_EQ(got.error().Text(), c.err);
    }
  }
}

TEST(Process, SortsMatchesByConfidence) {
  filer::testing::TempDir dir;
  dir.write("LICENSE", std::string(200, 'x'));
  dir.write("COPYING", std::string(200, 'y'));
  internal::Investigators with;
  with.LicenseText = [](const std::string& content) -> internal::Confidences {
    if (content[0] == 'x') return {{"MIT", 0.5f}, {"Apache-2.0", 0.9f}, {"ISC", 0.7f}};
    return {{"MIT", 0.95f}};
  };
  auto got = processWith(dir.path(), with);
  ASSERT_TRUE(got) << got.error().Text();
  const std::vector<std::pair<std::string, std::string>> want = {
      {"MIT", "COPYING"}, {"Apache-2.0", "LICENSE"}, {"ISC", "LICENSE"}};
  ASSERT_EQ(got->size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*got)[i].License, want[i].first);
    EXPECT_EQ((*got)[i].File, want[i].second);
  }
  EXPECT_FLOAT_EQ((*got)[0].Confidence, 0.95f);
}

// Every file that showed a license is listed, best first; with digests asked for, each carries
// the SHA-1 of its bytes, read once, and a file cut at the read limit carries none.
TEST(Process, ListsEveryFileOfALicenseWithItsDigest) {
  filer::testing::TempDir dir;
  dir.write("LICENSE", "abc");
  dir.write("COPYING", "b" + std::string(200, 'y'));
  dir.mkdir("LICENSES");
  dir.write("LICENSES/MIT.txt", "c" + std::string(filer::kReadLimit, 'z'));
  internal::Investigators with;
  with.LicenseText = [](const std::string& content) -> internal::Confidences {
    if (content[0] == 'a') return {{"MIT", 0.9f}};
    if (content[0] == 'b') return {{"MIT", 0.9f}, {"ISC", 0.5f}};
    return {{"MIT", 1.0f}};
  };
  for (bool digests : {false, true}) {
    SCOPED_TRACE(digests);
    auto got = processWith(dir.path(), with, digests);
    ASSERT_TRUE(got) << got.error().Text();
    ASSERT_EQ(got->size(), 2u);
    const Match& mit = (*got)[0];
    EXPECT_EQ(mit.File, "LICENSES/MIT.txt");
    std::vector<std::tuple<std::string, float, std::string>> files;
    for (const FileMatch& f : mit.Files) files.emplace_back(f.File, f.Confidence, f.SHA1);
    // LICENSE and COPYING tie: by path. The digests are those of sha1sum.
    const std::string abc = digests ? "a9993e364706816aba3e25717850c26c9cd0d89d" : "";
    const std::string copying = digests ? "f3ec97ee66fdfc7322c6d8749e70bfc478e47610" : "";
    EXPECT_EQ(
        files,
        (std::vector<std::tuple<std::string, float, std::string>>{
            {"LICENSES/MIT.txt", 1.0f, ""}, {"COPYING", 0.9f, copying}, {"LICENSE", 0.9f, abc}}));
    ASSERT_EQ((*got)[1].Files.size(), 1u);
    EXPECT_EQ((*got)[1].Files[0].SHA1, copying);
  }
}

TEST(SortedMatches, EqualConfidencesPutCurrentIdentifiersFirstThenByName) {
  const std::unordered_map<std::string, api::LicenseEvidence> merged = {
      {"deprecated_GPL-3.0", {{}, 1.0f, "COPYING"}},
      {"GPL-3.0-or-later", {{}, 1.0f, "COPYING"}},
      {"GPL-3.0-only", {{}, 1.0f, "COPYING"}},
      {"AGPL-3.0-only", {{}, 0.87f, "COPYING"}},
      {"deprecated_AGPL-3.0", {{}, 0.87f, "COPYING"}}};
  std::vector<std::string> order;
  for (const Match& m : sortedMatches(merged)) order.push_back(m.License);
  EXPECT_EQ(order,
            (std::vector<std::string>{"GPL-3.0-only", "GPL-3.0-or-later", "deprecated_GPL-3.0",
                                      "AGPL-3.0-only", "deprecated_AGPL-3.0"}));
}

// Licenses within 0.01 of one another stand in the project's order: one in a file that says
// LICENSE first, then the one found earliest in its file; a license further below stays below.
TEST(SortedMatches, NearTiesGoInTheProjectsOrder) {
  const std::unordered_map<std::string, api::LicenseEvidence> merged = {
      {"BSD-2-Clause", {{}, 1.0f, "LICENSE", 900}},
      {"MIT", {{}, 0.995f, "LICENSE", 0}},
      {"Apache-2.0", {{}, 1.0f, "COPYING", 0}},
      {"ISC", {{}, 0.98f, "LICENSE", 0}}};
  std::vector<std::string> order;
  for (const Match& m : sortedMatches(merged)) order.push_back(m.License);
  EXPECT_EQ(order, (std::vector<std::string>{"MIT", "BSD-2-Clause", "Apache-2.0", "ISC"}));
}

// Declared licenses, which stand at no place of a text, keep the texts' project order and come
// after them in their run; each match says how it was shown.
TEST(SortedMatches, DeclaredLicensesComeAfterTheTextsOfTheirRun) {
  api::LicenseEvidence declared{{}, 1.0f, "package.json"};
  declared.Kind = api::Evidence::Declared;
  api::LicenseEvidence unknown = declared;
  unknown.Unknown = true;
  api::LicenseEvidence notice{{}, 0.995f, "LICENSE", 0};
  notice.Kind = api::Evidence::Notice;
  const std::unordered_map<std::string, api::LicenseEvidence> merged = {
      {"BSD-2-Clause", {{}, 1.0f, "LICENSE", 900}},
      {"Apache-2.0", notice},
      {"ISC", declared},
      {"BSD", unknown},
      {"Zlib", {{}, 0.5f, "COPYING", 0}}};
  std::vector<std::string> order;
  std::vector<Evidence> kinds;
  for (const Match& m : sortedMatches(merged)) {
    order.push_back(m.License + (m.Unknown ? "?" : ""));
    kinds.push_back(m.Kind);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Apache-2.0", "BSD-2-Clause", "BSD?", "ISC", "Zlib"}));
  EXPECT_EQ(kinds, (std::vector<Evidence>{Evidence::Notice, Evidence::Text, Evidence::Declared,
                                          Evidence::Declared, Evidence::Text}));
}

TEST(Analyse, ThousandsOfArguments) {
  filer::testing::TempDir dir;
  dir.mkdir("empty");
  std::vector<std::string> args;
  for (int i = 0; i < 5000; ++i) {
    args.push_back(i % 2 == 0 ? dir.at("empty") : dir.at("missing-" + std::to_string(i)));
  }
  auto results = Analyse(args);
  ASSERT_EQ(results.size(), args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    ASSERT_EQ(results[i].Arg, args[i]);
    if (i % 2 == 0) {
      ASSERT_EQ(results[i].ErrStr, "no license file was found");
    } else {
      ASSERT_TRUE(results[i].ErrStr.starts_with("could not clone repo from " + args[i] + ": "))
          << results[i].ErrStr;
    }
  }
  EXPECT_TRUE(Analyse({}).empty());
}

// The public streaming form gives, argument for argument, what the all-at-once form gives.
TEST(AnalyseStream, SameResultsAsAnalyse) {
  filer::testing::TempDir dir;
  dir.mkdir("empty");
  dir.write("file", "");
  const std::string markup = VERDAXIS_TESTDATA "/markup";
  std::vector<std::string> args;
  for (int i = 0; i < 300; ++i) {
    const std::string kinds[] = {dir.at("empty"), markup, dir.at("missing") + std::to_string(i),
                                 dir.at("file")};
    args.push_back(kinds[i % 4]);
  }
  const auto expected = Analyse(args);
  std::size_t read = 0;
  std::vector<Result> streamed(args.size());
  std::vector<int> calls(args.size(), 0);
  Analyse(
      [&]() -> std::optional<std::string> {
        if (read == args.size()) return std::nullopt;
        return args[read++];
      },
      [&](std::size_t i, Result result) {
        ++calls[i];
        streamed[i] = std::move(result);
      });
  EXPECT_EQ(calls, std::vector<int>(args.size(), 1));
  for (std::size_t i = 0; i < args.size(); ++i) {
    ASSERT_EQ(streamed[i].Arg, expected[i].Arg);
    ASSERT_EQ(streamed[i].ErrStr, expected[i].ErrStr);
    ASSERT_EQ(streamed[i].Matches.size(), expected[i].Matches.size()) << args[i];
    for (std::size_t m = 0; m < expected[i].Matches.size(); ++m) {
      EXPECT_EQ(streamed[i].Matches[m].License, expected[i].Matches[m].License);
      EXPECT_EQ(streamed[i].Matches[m].File, expected[i].Matches[m].File);
    }
  }
}

// The single-argument call gives the matches of Analyse's Result, under the same options, and
// its error as a value that can be told apart.
TEST(AnalyseOne, MatchesOfAnalyseAndErrorsAsValues) {
  filer::testing::TempDir dir;
  dir.mkdir("empty");
  const std::string markup = VERDAXIS_TESTDATA "/markup";
  Options options;
  options.Copyrights = true;
  options.AllCandidates = true;
  std::size_t found[2] = {};
  for (const float least : {0.0f, 0.9f}) {
    options.MinConfidence = least;
    const Result want = Analyse({markup}, options)[0];
    auto got = AnalyseOne(markup, options);
    ASSERT_TRUE(got) << got.error().Text();
    ASSERT_EQ(got->size(), want.Matches.size()) << least;
    found[least > 0] = got->size();
    for (std::size_t i = 0; i < got->size(); ++i) {
      EXPECT_EQ((*got)[i].License, want.Matches[i].License);
      EXPECT_EQ((*got)[i].Confidence, want.Matches[i].Confidence);
      EXPECT_EQ((*got)[i].File, want.Matches[i].File);
      EXPECT_EQ((*got)[i].Copyrights, want.Matches[i].Copyrights);
    }
  }
  // Every candidate, then only those at 90% or above: the options reach the analysis.
  EXPECT_GT(found[0], found[1]);
  EXPECT_GE(found[1], 3u);
  auto none = AnalyseOne(dir.at("empty"));
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(ErrNoLicenseFound()));
  auto invalid = AnalyseOne(dir.at("bad%zz"));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().Text(), "arg should be a valid path or a URL");
}

}  // namespace
}  // namespace licensedb
