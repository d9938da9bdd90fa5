#include "licensedb/licensedb_internal.h"

#include <gtest/gtest.h>

#include <sstream>

#include <fstream>

#include <filesystem>

#include <unistd.h>

#include <set>

#include "licensedb/filer/prefetch.h"
#include "licensedb/filer/testing/license_texts.h"
#include "licensedb/filer/testing/temp_dir.h"

namespace licensedb {
namespace {

using internal::Confidences;

std::unique_ptr<filer::Filer> open(const filer::testing::TempDir& dir) {
  auto f = filer::FromDirectory(dir.path());
  if (!f) std::abort();
  return std::move(*f);
}

// Delegates to a real source but fails to list the directories named in `failing`.
class FailingDirs : public filer::Filer {
 public:
  FailingDirs(const filer::Filer& inner, std::set<std::string> failing)
      : inner_(inner), failing_(std::move(failing)) {}
  void Close() override {}
  bool PathsAreAlwaysSlash() const override { return true; }
  api::Expected<std::vector<filer::File>> ReadDir(const std::string& path) const override {
    if (failing_.contains(path)) return api::Fail("cannot read directory " + path + ": denied");
    return inner_.ReadDir(path);
  }
  api::Expected<filer::Content> ReadFile(const std::string& path, size_t limit) const override {
    return inner_.ReadFile(path, limit);
  }

 private:
  const filer::Filer& inner_;
  std::set<std::string> failing_;
};

// Delegates to a real source and writes "read <path>" to `log` for each read.
class LoggedReads : public filer::Filer {
 public:
  LoggedReads(const filer::Filer& inner, std::vector<std::string>& log)
      : inner_(inner), log_(log) {}
  void Close() override {}
  bool PathsAreAlwaysSlash() const override { return true; }
  api::Expected<std::vector<filer::File>> ReadDir(const std::string& path) const override {
    return inner_.ReadDir(path);
  }
  api::Expected<filer::Content> ReadFile(const std::string& path, size_t limit) const override {
    log_.push_back("read " + path);
    return inner_.ReadFile(path, limit);
  }

 private:
  const filer::Filer& inner_;
  std::vector<std::string>& log_;
};

// Content "<id> <confidence>" gives that license; anything else gives nothing.
Confidences parseFake(const std::string& content) {
  char id[64];
  float confidence;
  if (std::sscanf(content.c_str(), "%63s %f", id, &confidence) == 2) return {{id, confidence}};
  return {};
}

std::string fakeMarkdown(std::string_view s) { return std::string(s.substr(2)); }  // drops "# "

// Records every file each investigator saw, and every warning.
struct Fakes {
  std::vector<std::string> licenseTexts, readmeTexts, warnings;
  internal::ConverterTable converters = {{".md", fakeMarkdown}};

  internal::Investigators get() {
    internal::Investigators with;
    with.Warn = [this](const std::string& message) { warnings.push_back(message); };
    with.LicenseText = [this](const std::string& content) {
      licenseTexts.push_back(content);
      return parseFake(content);
    };
    with.ReadmeText = [this](const std::string& content, const filer::Filer&) {
      readmeTexts.push_back(content);
      return parseFake(content);
    };
    with.Converters = &converters;
    return with;
  }
};

std::set<std::string> filesOf(const std::unordered_map<std::string, api::LicenseEvidence>& merged) {
  std::set<std::string> files;
  for (const auto& [id, match] : merged) {
    for (const auto& [path, confidence] : match.Files) files.insert(id + "@" + path);
  }
  return files;
}

TEST(Detect, CandidatesFromRootAndLicenseDirectories) {
  filer::testing::TempDir dir;
  std::string pad(130, ' ');  // long enough not to be read as a pointer
  dir.write("LICENSE", "MIT 0.9" + pad);
  dir.write("COPYING.md", "# GPL-2.0 0.8" + pad);
  dir.write("LICENSES/MIT.txt", "MIT 0.95" + pad);
  dir.write("LICENSES/CC0-1.0.txt", "CC0-1.0 0.7" + pad);
  dir.write("LICENSES/nested/LICENSE", "Zlib 0.9" + pad);
  dir.write("docs/LICENSE", "ISC 0.9" + pad);
  dir.write("README.md", "# BSD 0.9");
  dir.symlink("LICENSES", "legal");  // a link to a directory is a file, and unreadable
  Fakes fakes;
  auto merged = Detect(*open(dir), fakes.get());
  ASSERT_TRUE(merged) << merged.error().Text();
  EXPECT_EQ(filesOf(*merged),
            (std::set<std::string>{"MIT@LICENSE", "MIT@LICENSES/MIT.txt", "GPL-2.0@COPYING.md",
                                   "CC0-1.0@LICENSES/CC0-1.0.txt"}));
  EXPECT_FLOAT_EQ((*merged)["MIT"].Confidence, 0.95f);
  EXPECT_EQ((*merged)["MIT"].File, "LICENSES/MIT.txt");
  EXPECT_TRUE(fakes.readmeTexts.empty());
}

// A directory filer that takes read-ahead hints and keeps them.
class Hinted final : public filer::Filer, public filer::Prefetcher {
 public:
  explicit Hinted(const filer::Filer& inner) : inner_(inner) {}
  void Close() override {}
  bool PathsAreAlwaysSlash() const override { return true; }
  api::Expected<std::vector<filer::File>> ReadDir(const std::string& path) const override {
    return inner_.ReadDir(path);
  }
  api::Expected<filer::Content> ReadFile(const std::string& path, size_t limit) const override {
    return inner_.ReadFile(path, limit);
  }
  void Prefetch(const std::vector<std::string>& paths) const override { hints.push_back(paths); }
  mutable std::vector<std::vector<std::string>> hints;

 private:
  const filer::Filer& inner_;
};

// A license directory's files stand where the directory stands among the root's files, so that
// of equal matches the same file is named first; the hints name what is read next.
TEST(ListCandidates, RootOrderAndHints) {
  filer::testing::TempDir dir;
  dir.write("A-LICENSE", "a");
  dir.write("LICENSES/MIT.txt", "m");
  dir.write("LICENSES/notes", "n");
  dir.write("LICENSES/sub/x", "x");
  dir.write("README.md", "r");
  dir.write("src/x.c", "x");
  const auto source = open(dir);
  const Hinted hinted(*source);
  auto listed = ListCandidates(hinted);
  ASSERT_TRUE(listed) << listed.error().Text();
  EXPECT_EQ(*listed, (std::vector<std::string>{"A-LICENSE", "LICENSES/MIT.txt", "LICENSES/notes",
                                               "README.md"}));
  // Every file of LICENSES/ is a license file.
  EXPECT_EQ(hinted.hints, (std::vector<std::vector<std::string>>{
                              {"A-LICENSE", "LICENSES"}, {"LICENSES/MIT.txt", "LICENSES/notes"}}));
}

TEST(Detect, ReadmeFallbackDecidedByTheMerge) {
  filer::testing::TempDir dir;
  dir.write("LICENSE", std::string(200, 'x'));  // a license file that matches nothing
  dir.write("README.md", "# Apache-2.0 0.6");
  dir.write("legal/README", "MIT 1");  // READMEs count at the root only
  Fakes fakes;
  auto merged = Detect(*open(dir), fakes.get());
  ASSERT_TRUE(merged) << merged.error().Text();
  EXPECT_EQ(filesOf(*merged), (std::set<std::string>{"Apache-2.0@README.md"}));
  EXPECT_EQ(fakes.licenseTexts.size(), 1u);
  EXPECT_EQ(fakes.readmeTexts, (std::vector<std::string>{"Apache-2.0 0.6"}));
}

TEST(Detect, NoLicenseFound) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
  };
  const Case cases[] = {
      {"empty", {}},
      {"unrecognised files", {{"main.c", "MIT 1"}, {"docs/README", "MIT 1"}}},
      {"nothing matches", {{"LICENSE", "unknown"}, {"README", "unknown"}}},
      {"no readme", {{"LICENSE", "unknown"}}},
  };
  for (const auto& c : cases) {
    filer::testing::TempDir dir;
    for (const auto& [path, content] : c.files) dir.write(path, content);
    Fakes fakes;
    auto merged = Detect(*open(dir), fakes.get());
    ASSERT_FALSE(merged) << c.name;
    EXPECT_TRUE(merged.error().Is(ErrNoLicenseFound())) << c.name;
    EXPECT_EQ(merged.error().Text(), "no license file was found");
  }
  // The database investigators do not run without candidates.
  filer::testing::TempDir empty;
  auto merged = Detect(*open(empty));
  ASSERT_FALSE(merged);
  EXPECT_TRUE(merged.error().Is(ErrNoLicenseFound()));
}

TEST(Detect, ListingErrors) {
  filer::testing::TempDir dir;
  dir.write("LICENSE", "MIT 0.5" + std::string(200, ' '));
  dir.write("LICENSES/BSD", "BSD 0.9" + std::string(200, ' '));
  auto real = open(dir);
  Fakes fakes;
  // An unlistable license directory is skipped without a word.
  auto merged = Detect(FailingDirs(*real, {"LICENSES"}), fakes.get());
  ASSERT_TRUE(merged) << merged.error().Text();
  EXPECT_EQ(filesOf(*merged), (std::set<std::string>{"MIT@LICENSE"}));
  // An unlistable root ends the analysis with the filer's error.
  merged = Detect(FailingDirs(*real, {""}), fakes.get());
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().Text(), "cannot read directory : denied");
}

TEST(Detect, SpecialFilesDoNotStopTheAnalysis) {
  filer::testing::TempDir dir;
  dir.fifo("LICENSE");
  dir.symlink("/dev/zero", "COPYING");
  dir.write("LICENSE.txt", "MIT 0.9");
  Fakes fakes;
  auto merged = Detect(*open(dir), fakes.get());
  ASSERT_TRUE(merged) << merged.error().Text();
  EXPECT_EQ(filesOf(*merged), (std::set<std::string>{"MIT@LICENSE.txt"}));
}

// Each license file is investigated before the next one is read, so a project of many large
// candidates never has them all in memory at once; a file reached again (through two pointers,
// and as a candidate of its own) is investigated once.
TEST(Detect, OneLicenseFileAtATime) {
  filer::testing::TempDir dir;
  const std::string pad(200, ' ');
  dir.write("COPYING", "GPL-2.0 0.8" + pad);
  dir.write("LEGAL", "MIT.txt");
  dir.write("LICENSE", "MIT.txt");
  dir.write("MIT.txt", "MIT 0.9" + pad);
  auto real = open(dir);
  std::vector<std::string> log;
  Fakes fakes;
  auto with = fakes.get();
  with.LicenseText = [&](const std::string& content) {
    log.push_back("investigate " + content.substr(0, content.find(' ')));
    return parseFake(content);
  };
  auto merged = Detect(LoggedReads(*real, log), with);
  ASSERT_TRUE(merged) << merged.error().Text();
  EXPECT_EQ(filesOf(*merged), (std::set<std::string>{"GPL-2.0@COPYING", "MIT@MIT.txt"}));
  EXPECT_EQ(log, (std::vector<std::string>{"read COPYING", "investigate GPL-2.0", "read LEGAL",
                                           "read MIT.txt", "investigate MIT", "read LICENSE",
                                           "read MIT.txt", "read MIT.txt"}));
}

TEST(Detect, WarningsNameTheProjectAndLeaveTheResultAlone) {
  const std::string cut = ": cut at 1048576 bytes; only that start of the file is examined";
  filer::testing::TempDir dir;
  dir.fifo("LICENSE");
  dir.symlink("COPYING", "COPYING");
  dir.write("LEGAL", "LICENSE");
  dir.write("LICENSE.txt", "unknown" + std::string(filer::kReadLimit, ' '));
  dir.write("README", "docs/big-LICENSE");
  dir.write("UNLICENSE", "LICENSE.txt");  // a second way to the same cut file, said once
  dir.write("docs/big-LICENSE", "MIT 0.9" + std::string(filer::kReadLimit, ' '));
  Fakes fakes;
  auto with = fakes.get();
  // The README investigator reads the file its text names through the filer it is given.
  with.ReadmeText = [&](const std::string& content, const filer::Filer& source) -> Confidences {
    auto named = source.ReadFile(content);
    return named ? parseFake(*named) : Confidences{};
  };
  auto merged = Detect(*open(dir), with, "https://user:s3cret@example.org/p.git");
  ASSERT_TRUE(merged) << merged.error().Text();
  EXPECT_EQ(filesOf(*merged), (std::set<std::string>{"MIT@README"}));
  const std::string project = "https://<redacted>@example.org/p.git: ";
  // LEGAL, whose target cannot be read, is examined as it is, and gives nothing either.
  EXPECT_EQ(
      fakes.warnings,
      (std::vector<std::string>{
          project + "cannot read file COPYING: open COPYING: too many levels of symbolic links",
          project +
              "pointer file LEGAL: cannot read file LICENSE: read LICENSE: not a regular file",
          project + "LEGAL: no known license text",
          project + "cannot read file LICENSE: read LICENSE: not a regular file",
          project + "LICENSE.txt" + cut,
          project + "LICENSE.txt: no known license text",
          project + "docs/big-LICENSE" + cut,
      }));
  // Without a project the warnings name the file alone.
  fakes.warnings.clear();
  ASSERT_TRUE(Detect(*open(dir), with));
  ASSERT_EQ(fakes.warnings.size(), 7u);
  EXPECT_EQ(fakes.warnings[4], "LICENSE.txt" + cut);
  EXPECT_EQ(fakes.warnings[5], "LICENSE.txt: no known license text");
}

// A license file that was read and gave no license is said once, by the path of the file that
// was examined (a pointer's target, a converted Markdown file), whatever the other files and the
// READMEs give; the report and its error stay the same.
TEST(Detect, LicenseFileWithoutKnownTextIsSaid) {
  const std::string pad(200, ' ');  // long enough not to be read as a pointer
  const struct {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::set<std::string> found;  // empty: the report's error
    std::vector<std::string> warnings;
  } cases[] = {
      {"the README gives the license",
       {{"LICENSE", "unknown" + pad}, {"README", "MIT 1"}},
       {"MIT@README"},
       {"p: LICENSE: no known license text"}},
      {"another license file gives it",
       {{"COPYING", "unknown" + pad}, {"LICENSE", "MIT 0.9" + pad}},
       {"MIT@LICENSE"},
       {"p: COPYING: no known license text"}},
      {"nothing gives one",
       {{"LICENSE", "unknown" + pad}},
       {},
       {"p: LICENSE: no known license text"}},
      {"an empty file", {{"LICENSE", ""}}, {}, {"p: LICENSE: no known license text"}},
      {"converted markup, in a license directory",
       {{"LICENSES/COPYING.md", "# unknown" + pad}, {"LICENSES/MIT.md", "# MIT 1" + pad}},
       {"MIT@LICENSES/MIT.md"},
       {"p: LICENSES/COPYING.md: no known license text"}},
      {"a pointer and its target, reached twice",
       {{"LICENSE", "docs/LICENSE.txt"},
        {"COPYING", "docs/LICENSE.txt"},
        {"docs/LICENSE.txt", "unknown" + pad}},
       {},
       {"p: docs/LICENSE.txt: no known license text"}},
      {"every file gives a license", {{"LICENSE", "MIT 1" + pad}}, {"MIT@LICENSE"}, {}},
  };
  for (const auto& c : cases) {
    filer::testing::TempDir dir;
    for (const auto& [path, content] : c.files) dir.write(path, content);
    Fakes fakes;
    auto merged = Detect(*open(dir), fakes.get(), "p");
    if (c.found.empty()) {
      ASSERT_FALSE(merged) << c.name;
      EXPECT_EQ(merged.error().Text(), "no license file was found") << c.name;
    } else {
      ASSERT_TRUE(merged) << c.name << ": " << merged.error().Text();
      EXPECT_EQ(filesOf(*merged), c.found) << c.name;
    }
    EXPECT_EQ(fakes.warnings, c.warnings) << c.name;
  }
}

// With the license database: a license file that only states its license gives it and is not
// warned about; one that states none is.
TEST(Detect, LicenseFileStatementsWithTheDatabase) {
  const struct {
    std::string license;
    std::string want;  // empty: no license found
    std::vector<std::string> warnings;
  } cases[] = {
      {"Copyright 2024 Jane Doe\n\nLicensed under the Apache License, Version 2.0.\n",
       "Apache-2.0",
       {}},
      {"This software is released into the public domain.\n",
       "",
       {"p: LICENSE: no known license text"}},
  };
  for (const auto& c : cases) {
    filer::testing::TempDir dir;
    dir.write("LICENSE", c.license);
    internal::Investigators with;
    std::vector<std::string> warnings;
    with.Warn = [&](const std::string& message) { warnings.push_back(message); };
    auto merged = Detect(*open(dir), with, "p");
    if (c.want.empty()) {
      ASSERT_FALSE(merged) << c.license;
      EXPECT_TRUE(merged.error().Is(ErrNoLicenseFound())) << c.license;
    } else {
      ASSERT_TRUE(merged) << c.license << merged.error().Text();
      EXPECT_EQ(merged->size(), 1u) << c.license;
      ASSERT_TRUE(merged->contains(c.want)) << c.license;
      EXPECT_EQ(merged->at(c.want).File, "LICENSE");
    }
    EXPECT_EQ(warnings, c.warnings) << c.license;
  }
}

// With the license database: a project with a license in each of two files has both, and no
// other reading of either text.
TEST(Detect, DualLicenseFilesGiveBothLicensesAlone) {
  const std::filesystem::path fixtures =
      std::filesystem::path(VERDAXIS_TESTDATA) / ".." / "internal" / "db" / "testdata" / "query";
  filer::testing::TempDir dir;
  for (const char* name : {"LICENSE-APACHE", "LICENSE-MIT"}) {
    std::ifstream in(fixtures / name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    std::stringstream content;
    content << in.rdbuf();
    dir.write(name, content.str());
  }
  auto merged = Detect(*open(dir));
  ASSERT_TRUE(merged) << merged.error().Text();
  std::set<std::string> found;
  for (const auto& [license, match] : *merged) found.insert(license);
  EXPECT_EQ(found, (std::set<std::string>{"Apache-2.0", "MIT"}));
  EXPECT_EQ(merged->at("Apache-2.0").File, "LICENSE-APACHE");
  EXPECT_EQ(merged->at("MIT").File, "LICENSE-MIT");
}

// With the license database: the start of a file far over the bound still tells its license.
TEST(Detect, FileOverTheBoundIsStillIdentified) {
  const std::string mit = filer::testing::MITText();
  filer::testing::TempDir dir;
  dir.write("LICENSE", mit);
  // A hole far past the bound: the file claims 8 GiB.
  ASSERT_EQ(::truncate(dir.at("LICENSE").c_str(), off_t{8} << 30), 0);
  internal::Investigators with;
  std::vector<std::string> warnings;
  with.Warn = [&](const std::string& message) { warnings.push_back(message); };
  auto merged = Detect(*open(dir), with, "big");
  ASSERT_TRUE(merged) << merged.error().Text();
  ASSERT_TRUE(merged->contains("MIT"));
  EXPECT_GT((*merged)["MIT"].Confidence, 0.95f);
  EXPECT_EQ((*merged)["MIT"].File, "LICENSE");
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "big: LICENSE: cut at 1048576 bytes; only that start of the file is "
                          "examined"}));
}

}  // namespace
}  // namespace licensedb
