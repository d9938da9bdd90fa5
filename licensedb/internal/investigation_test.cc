/*
 * Runs candidate selection, pointer following, conversion, warnings and merging against small
 * directories built on the spot, and checks the name tests and statement reading directly on
 * strings. A typical extraction test fills a temporary directory, opens a filer on it, passes
 * candidate paths in by hand and compares the whole returned map, so an extra entry fails as
 * surely as a lost one. Fake converters leave a visible mark around what they were given, which
 * shows whether a file was converted and by which extension. Where warnings matter, a sink appends
 * them to a list that is compared as a whole too, in candidate order. The last tests use the real
 * license database, while the merging tests before them use investigators written in place.
 */
#include "licensedb/internal/investigation.h"
#include "licensedb/internal/investigation_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "licensedb/filer/testing/license_texts.h"
#include "licensedb/filer/testing/temp_dir.h"

namespace licensedb::internal {
namespace {

using Files = std::unordered_map<std::string, std::string>;

// The brackets show exactly which bytes reached the converter, so a cut made before conversion or
// a second conversion would be visible in the expected text.
std::string fakeMarkdown(std::string_view s) { return "md[" + std::string(s) + "]"; }
std::string fakeHTML(std::string_view s) { return "html[" + std::string(s) + "]"; }
const ConverterTable kFakeConverters = {{".md", fakeMarkdown}, {".html", fakeHTML}};

// A helper that returns a value cannot use the ASSERT macros, so a directory that does not open
// ends the whole run here instead of handing back a null filer.
std::unique_ptr<filer::Filer> open(const filer::testing::TempDir& dir) {
  auto f = filer::FromDirectory(dir.path());
  if (!f) std::abort();
  return std::move(*f);
}

TEST(Patterns, LicenseFileNames) {
  // Names get in by two routes. "my license.txt" has a license word set apart by a space and a
  // dot. "GPLv3" fails that pattern, because after "gplv" it wants two digits or a separator, and
  // is accepted as a short form instead. "GPL2.txt" matches as a short form once ".txt" is
  // dropped, and "LICENSE/" counts because trailing slashes go before the last element is taken.
  const char* yes[] = {
      "LICENSE",
      "licence",
      "LICENSES",
      "LICENSE.txt",
      "LICENSE.md",
      "COPYING",
      "COPYING.LESSER",
      "COPYLEFT",
      "LICENSE-MIT",
      "MIT-LICENSE",
      "MIT-LICENSE.txt",
      "mit.txt",
      "UNLICENSE",
      "LEGAL",
      "gpl-3",
      "GPL-3.0.txt",
      "gpl30",
      "LGPL.txt",
      "LGPL-2.1.txt",
      "BSD-3-Clause.txt",
      "Apache-2.0.txt",
      "APACHE-2.0.txt",
      "my license.txt",
      "LICENSES/MIT.txt",
      "docs/LICENSE",
      "LICENSE/",
      "lIcEnSe_foo",
      "\xc3\x9c-license",
      "\xff-license.txt-\xfe",  // bytes that are not UTF-8 still count as characters
      // Short forms of license names.
      "GPLv3",
      "gplv3",
      "gpl3",
      "GPL2.txt",
      "AGPL-3.0-or-later",
      "LGPLv2.1.md",
      "OFL.txt",
      "MPL-2",
      "apache2",
      // Identifiers of the list, with or without a text extension.
      "CC0-1.0.txt",
      "ISC",
      "Zlib.md",
      "MPL-2.0",
      "EPL-2.0.html",
      "OFL-1.1.txt",
      "LLVM-exception",
  };
  // Reasons differ along the list. In "license2" the digit is no separator; "LICENSE/x" is judged
  // by "x" alone. The newline cases hold because "." does not match a newline and "$" matches only
  // at the very end of the text. "MIT.pdf" is turned away by its extension before any pattern is
  // tried, and "mpl-config.txt" leaves a stem with no version after "mpl".
  const char* no[] = {
      "LEGALCODE.txt",
      "submit.txt",
      "license2",
      "licensing",
      "NOTICE",
      "README",
      "LICENSE/x",
      "",
      "/",
      "x\nlicense",
      "license\n",
      // Code and data, whatever their names say.
      "mit.py",
      "license.json",
      "LICENSE.go",
      "gpl.c",
      "apache.conf",
      "COPYING.sh",
      // An identifier of the list that is also the name of a program.
      "curl",
      "lsof",
      // An identifier with an extension that is no text's.
      "MIT.pdf",
      "ISC.js",
      // Words that only begin like a license's.
      "mpl-config.txt",
      "gplot",
      "ofl-tool",
      "epl2go",
  };
  for (const char* n : yes) EXPECT_TRUE(isLicenseFileName(n)) << n;
  for (const char* n : no) EXPECT_FALSE(isLicenseFileName(n)) << n;
  // In LICENSES/ every file is one; elsewhere its name decides.
  for (const char* n : {"LICENSES/LicenseRef-custom.txt", "licenses/notes", "LICENSES/MIT.txt"}) {
    // The first two names pass by their directory alone, compared without regard to case;
    // "LICENSES/MIT.txt" would pass by its file name anyway.
    EXPECT_TRUE(isLicenseFilePath(n)) << n;
  }
  // "LICENSES/sub/notes" fails on its second slash, since only direct children count.
  // "legal/notes" fails although IsLicenseDirectory accepts "legal": this rule knows the one
  // directory name "licenses".
  for (const char* n : {"docs/notes", "LICENSES/sub/notes", "legal/notes", "x"}) {
    EXPECT_FALSE(isLicenseFilePath(n)) << n;
  }
}

TEST(Patterns, LicenseDirectories) {
  for (const char* n : {"LICENSES", "license", "legal", "copying", "gpl30", "Licences", "MIT"}) {
    EXPECT_TRUE(IsLicenseDirectory(n)) << n;
  }
  // The directory pattern must cover the whole name, so a word set apart by a hyphen is not enough
  // here. The trailing slash in "licenses/" is not dropped either, unlike in isLicenseFileName.
  for (const char* n : {"LICENSES-old", "docs", "", "licenses/", "my-license"}) {
    EXPECT_FALSE(IsLicenseDirectory(n)) << n;
  }
}

TEST(Patterns, ReadmeNames) {
  for (const char* n : {"README", "README.md", "readme.rst", "README.html", "README.txt",
                        "GUIDELINES", "guidelines.md"}) {
    EXPECT_TRUE(isReadmeFileName(n)) << n;
  }
  // The whole path is matched, not its last element, which is what keeps READMEs of subdirectories
  // out. "READMEmd" would pass if the dot of ".md" were left unescaped in the pattern.
  for (const char* n : {"README.markdown", "docs/README.md", "LICENSES/README", "READMEmd",
                        "README.", "xREADME", "README.md.bak"}) {
    EXPECT_FALSE(isReadmeFileName(n)) << n;
  }
}

TEST(Patterns, LicenseReference) {
  // The text follows the order of the alternatives list, so adding or moving an alternative
  // changes this string. The literal is split in two just for line length.
  EXPECT_EQ(licenseReferencePatternText(),
            R"((?i)[^\s]+/[^/\s]*(li[cs]en[cs]e(s?)|legal|copy(left|right|ing)|unlicense|)"
            R"(l?gpl([-_ v]?)(\d\.?\d)?|bsd|mit|apache)[^\s]*)");
  std::string found;
  // The added outer parentheses make the whole match group 1, which is what lands in `found`; the
  // pattern's own groups come after it and are not asked for.
  ASSERT_TRUE(RE2::PartialMatch("see ./docs/LICENSE.md for details",
                                "(" + licenseReferencePatternText() + ")", &found));
  EXPECT_EQ(found, "./docs/LICENSE.md");
  EXPECT_TRUE(licenseReferencePattern().ok());
  // A reference needs a slash with something before it, so a bare file name in running text is no
  // path.
  EXPECT_FALSE(RE2::PartialMatch("see LICENSE", licenseReferencePattern()));
}

TEST(Text, LowerAndTrim) {
  EXPECT_EQ(toLower("LICENSE.MD"), "license.md");
  EXPECT_EQ(toLower("\xc3\x9c\xc3\x84"), "\xc3\xbc\xc3\xa4");  // ÜÄ -> üä
  EXPECT_EQ(toLower("A\xffZ"), "a\xef\xbf\xbdz");              // invalid byte -> U+FFFD
  EXPECT_EQ(trimSpace(" \t\r\n docs/LICENSE \n"), "docs/LICENSE");
  // Two multi-byte spaces are stripped from each end, one per round of the loop, while the plain
  // space between the words stays.
  EXPECT_EQ(trimSpace("\xc2\xa0\xe3\x80\x80x y\xe2\x80\xa8\xc2\x85"), "x y");
  EXPECT_EQ(trimSpace(" \n "), "");
  EXPECT_EQ(trimSpace("\xe2\x80"), "\xe2\x80");  // a cut-off sequence is not white space
}

TEST(ExtractLicenseFiles, SelectsReadsAndConverts) {
  filer::testing::TempDir dir;
  // At 200 bytes the files are over the 128-byte pointer limit, so their content is never tried as
  // a path.
  std::string longText(200, 'L');
  dir.write("LICENSE.md", longText);
  dir.write("LICENSE.MD", longText);  // the extension key is case-sensitive
  dir.write("COPYING.html", longText);
  dir.write("NOTICE", longText);
  dir.write("LICENSES/MIT.txt", longText);
  auto filer = open(dir);
  // "NOTICE" exists but is refused by name; "gone-LICENSE" has a fitting name but no file behind
  // it, so its failed read drops it.
  const std::vector<std::string> candidates = {"COPYING.html",     "LICENSE.MD", "LICENSE.md",
                                               "LICENSES/MIT.txt", "NOTICE",     "gone-LICENSE"};
  const Files want = {
      {"LICENSE.md", "md[" + longText + "]"},
      {"LICENSE.MD", longText},
      {"COPYING.html", "html[" + longText + "]"},
      {"LICENSES/MIT.txt", longText},
  };
  EXPECT_EQ(ExtractLicenseFiles(candidates, *filer, kFakeConverters), want);
}

TEST(ExtractLicenseFiles, PointerFiles) {
  filer::testing::TempDir dir;
  std::string mit(300, 'M');
  dir.write("docs/LICENSE.md", "# MIT");
  dir.write("MIT.txt", mit);
  dir.write("LICENSES/MIT.txt", "other");
  // Both places hold a MIT.txt with different content, so reading the target relative to LICENSES
  // would give "other" instead of the long text.
  dir.write("LICENSES/POINTER-LICENSE", "MIT.txt\n");
  dir.write("LICENSE", "  docs/LICENSE.md\n");
  dir.write("COPYING", "no/such/file\n");
  dir.write("UNLICENSE", "");
  dir.write("LEGAL", "LICENSE\n");  // the target is itself a pointer: followed once only
  dir.write("BSD", "../outside\n");
  auto filer = open(dir);
  // Results are keyed by the path finally read. The candidate LICENSE therefore appears as
  // "docs/LICENSE.md", while the entry named "LICENSE" comes from LEGAL, whose single hop ends at
  // LICENSE's raw pointer text.
  const Files want = {
      {"docs/LICENSE.md", "md[# MIT]"},  // converted by the target's extension
      {"MIT.txt", mit},                  // resolved from the root, not from LICENSES
      {"COPYING", "no/such/file\n"},     // a missing target leaves the pointer itself
      {"UNLICENSE", ""},                 // an empty file stays a candidate
      {"LICENSE", "  docs/LICENSE.md\n"},
      {"BSD", "../outside\n"},
  };
  EXPECT_EQ(ExtractLicenseFiles(
                {"BSD", "COPYING", "LEGAL", "LICENSE", "LICENSES/POINTER-LICENSE", "UNLICENSE"},
                *filer, kFakeConverters),
            want);
}

TEST(ExtractLicenseFiles, LongFileIsNoPointer) {
  filer::testing::TempDir dir;
  // The limit is exclusive: 7 bytes of name and 121 spaces make exactly 128, which is already too
  // long, although trimming would leave a valid path.
  std::string padded = "MIT.txt" + std::string(121, ' ');  // 128 bytes
  dir.write("MIT.txt", "mit");
  dir.write("LICENSE", padded);
  auto filer = open(dir);
  EXPECT_EQ(ExtractLicenseFiles({"LICENSE"}, *filer, kFakeConverters),
            (Files{{"LICENSE", padded}}));
  // One byte less and the same text is followed, so the key changes from the pointer to its
  // target. The filer opened earlier has to see the rewritten file.
  dir.write("LICENSE", padded.substr(0, 127));  // 127 bytes: a pointer
  EXPECT_EQ(ExtractLicenseFiles({"LICENSE"}, *filer, kFakeConverters), (Files{{"MIT.txt", "mit"}}));
}

TEST(ExtractLicenseFiles, SpecialFilesAreDropped) {
  filer::testing::TempDir dir;
  // Opening a named pipe for reading can block until a writer comes, and /dev/zero never ends, so
  // a filer that read either like a regular file could hang or fill the buffer up to the bound.
  dir.fifo("LICENSE");
  dir.symlink("/dev/zero", "COPYING");
  // A failed read of the target leaves the pointer file as a candidate with its own content,
  // whereas the direct candidate COPYING is dropped.
  dir.write("LEGAL", "COPYING");  // a pointer to a device is not followed into it
  auto filer = open(dir);
  EXPECT_EQ(ExtractLicenseFiles({"COPYING", "LEGAL", "LICENSE"}, *filer, kFakeConverters),
            (Files{{"LEGAL", "COPYING"}}));
}

// Collects the warnings of one extraction.
struct Warnings {
  std::vector<std::string> lines;
  // The sink holds a pointer to this object, so the object must stay in place and outlive each
  // call made through the sink.
  WarningSink sink() {
    return [this](const std::string& message) { lines.push_back(message); };
  }
};

TEST(ExtractLicenseFiles, WarnsAboutWhatIsThereButCannotBeRead) {
  const std::string cut = ": cut at 1048576 bytes; only that start of the file is examined";
  // Eleven bytes of title plus a full limit of filler put the file 11 bytes over, so the expected
  // content is its first kReadLimit bytes.
  const std::string big = "MIT License" + std::string(filer::kReadLimit, 'x');
  struct Case {
    std::string name;
    std::function<void(const filer::testing::TempDir&)> make;
    Files want;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"fifo",
       [](const auto& d) { d.fifo("LICENSE"); },
       {},
       {"cannot read file LICENSE: read LICENSE: not a regular file"}},
      {"device",
       [](const auto& d) { d.symlink("/dev/zero", "LICENSE"); },
       {},
       {"cannot read file LICENSE: read LICENSE: not a regular file"}},
      {"link loop",
       [](const auto& d) { d.symlink("LICENSE", "LICENSE"); },
       {},
       {"cannot read file LICENSE: open LICENSE: too many levels of symbolic links"}},
      {"pointer to a device",
       [](const auto& d) {
         // The link has a name that is no license file's, so it is reached through the pointer
         // alone. That is why the warning starts with the pointer file's name.
         d.symlink("/dev/zero", "zero");
         d.write("LICENSE", "zero\n");
       },
       {{"LICENSE", "zero\n"}},
       {"pointer file LICENSE: cannot read file zero: read zero: not a regular file"}},
      {"over the bound",
       [&](const auto& d) { d.write("LICENSE", big); },
       {{"LICENSE", big.substr(0, filer::kReadLimit)}},
       {"LICENSE" + cut}},
      {"pointer to a file over the bound",
       [&](const auto& d) {
         // A cut is reported under the target's path with no pointer prefix, because the context
         // text is put only before read failures.
         d.write("docs/big.txt", big);
         d.write("LICENSE", "docs/big.txt");
       },
       {{"docs/big.txt", big.substr(0, filer::kReadLimit)}},
       {"docs/big.txt" + cut}},
      // Nothing there is no warning: short files are rarely pointers, and links lead nowhere.
      {"quiet",
       [](const auto& d) {
         // The trimmed content "MIT" is tried as a path and not found, which is the ordinary case
         // for a short file and has to stay silent.
         d.write("LICENSE", "MIT\n");
         d.write("COPYING", "");
         d.symlink("missing", "LEGAL");
         d.mkdir("dir");
         d.symlink("dir", "UNLICENSE");
       },
       {{"LICENSE", "MIT\n"}, {"COPYING", ""}},
       {}},
  };
  for (const auto& c : cases) {
    filer::testing::TempDir dir;
    c.make(dir);
    auto filer = open(dir);
    Warnings warnings;
    // The same four names are asked for in each case; those that the case did not create are
    // missing and must add neither an entry nor a warning.
    EXPECT_EQ(ExtractLicenseFiles({"COPYING", "LEGAL", "LICENSE", "UNLICENSE"}, *filer,
                                  kFakeConverters, warnings.sink()),
              c.want)
        << c.name;
    EXPECT_EQ(warnings.lines, c.warnings) << c.name;
  }
}

TEST(ExtractLicenseFiles, WarnsAboutAFileWithoutReadPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its mode";
  filer::testing::TempDir dir;
  dir.write("LICENSE", "MIT");
  // Asserted, because with the mode unchanged the file would be readable and the expectations
  // below would fail for the wrong reason.
  ASSERT_EQ(::chmod(dir.at("LICENSE").c_str(), 0), 0);
  auto filer = open(dir);
  Warnings warnings;
  EXPECT_TRUE(ExtractLicenseFiles({"LICENSE"}, *filer, kFakeConverters, warnings.sink()).empty());
  EXPECT_EQ(
      warnings.lines,
      (std::vector<std::string>{"cannot read file LICENSE: open LICENSE: permission denied"}));
}

TEST(ExtractReadmeFiles, WarnsLikeLicenseFiles) {
  filer::testing::TempDir dir;
  dir.fifo("README");
  // One byte over the limit is the smallest size that is cut.
  dir.write("README.md", std::string(filer::kReadLimit + 1, '#'));
  auto filer = open(dir);
  Warnings warnings;
  auto files = ExtractReadmeFiles({"README", "README.md", "README.txt"}, *filer, kFakeConverters,
                                  warnings.sink());
  // The cut comes before conversion, so the marker encloses exactly kReadLimit characters.
  // README.txt has a fitting name but is not there, and stays out of both results.
  EXPECT_EQ(files, (Files{{"README.md", "md[" + std::string(filer::kReadLimit, '#') + "]"}}));
  EXPECT_EQ(warnings.lines,
            (std::vector<std::string>{
                "cannot read file README: read README: not a regular file",
                "README.md: cut at 1048576 bytes; only that start of the file is examined"}));
}

// The files a README names: cut and unreadable ones are said once each, missing ones never.
TEST(WarningFiler, ReadsThroughAndWarnsOncePerPath) {
  filer::testing::TempDir dir;
  dir.write("docs/LICENSE", "0123456789");
  dir.fifo("COPYING");
  auto inner = open(dir);
  Warnings warnings;
  const WarningFiler filer(*inner, warnings.sink());
  // The second round must return the same results without adding a line to the warnings, since
  // each path is remembered once it has been reported.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(*filer.ReadFile("docs/LICENSE", 4), (filer::Content{"0123", true}));
    // This overload without a limit is visible on the class only through its using declaration, as
    // overriding one ReadFile hides the others.
    EXPECT_EQ(*filer.ReadFile("docs/LICENSE"), "0123456789");
    EXPECT_FALSE(filer.ReadFile("COPYING"));
    // A web address found in a README is looked up like any path; nothing is there, so it fails
    // quietly, as does the missing file below.
    EXPECT_FALSE(filer.ReadFile("https://example.org/LICENSE"));
    EXPECT_FALSE(filer.ReadFile("docs/COPYING"));
  }
  EXPECT_EQ(*filer.ReadDir("docs"), *inner->ReadDir("docs"));
  EXPECT_EQ(warnings.lines,
            (std::vector<std::string>{
                "docs/LICENSE: cut at 4 bytes; only that start of the file is examined",
                "cannot read file COPYING: read COPYING: not a regular file"}));
}

TEST(ExtractReadmeFiles, RootReadmesOnly) {
  filer::testing::TempDir dir;
  dir.write("README.md", "# hi");
  dir.write("GUIDELINES", "g");
  dir.write("docs/README.md", "x");
  auto filer = open(dir);
  // docs/README.md exists and is still left out, so its path decides, not a failed read;
  // README.rst passes by name but has no file.
  EXPECT_EQ(ExtractReadmeFiles({"GUIDELINES", "LICENSE", "README.md", "README.rst",
                                "docs/README.md", "LICENSES/README"},
                               *filer, kFakeConverters),
            (Files{{"README.md", "md[# hi]"}, {"GUIDELINES", "g"}}));
}

// Converting markup drops images: the license badges of a README go on as lines of their own.
TEST(ExtractReadmeFiles, ConvertedReadmesKeepTheirBadges) {
  filer::testing::TempDir dir;
  // Of the two images only the license badge is expected again after the converted text; the build
  // badge is not.
  const std::string md =
      "# Tool\n[![License: MIT](https://img.shields.io/badge/License-MIT-yellow.svg)](x)\n"
      "![build](https://ci.example/badge.svg)\n";
  dir.write("README.md", md);
  // Without an extension there is no converter, so the image is still in the text and nothing is
  // appended that would repeat it.
  dir.write("README", "![License: MIT](https://img.shields.io/badge/License-MIT-yellow.svg)");
  auto filer = open(dir);
  // The fake converter keeps images, so the badge shows up twice here: inside the brackets as
  // written, and after them as two lines, its address without the scheme and its label.
  EXPECT_EQ(
      ExtractReadmeFiles({"README.md", "README"}, *filer, kFakeConverters),
      (Files{{"README.md", "md[" + md +
                               "]\nimg.shields.io/badge/License-MIT-yellow.svg\n"
                               "![License: MIT]\n"},
             {"README", "![License: MIT](https://img.shields.io/badge/License-MIT-yellow.svg)"}}));
}

TEST(InvestigateCandidates, KeepsBestConfidencePerLicense) {
  // The map has no fixed order, so the confidences for MIT differ on purpose: with a tie, the file
  // merged first would keep the record.
  const Files candidates = {{"a", "MIT 0.9"}, {"b", "MIT 0.95, BSD 0.5"}, {"c", "nothing"}};
  // The plain confidences turn into a FileAnswer through its converting constructor, so places,
  // departures and notices are empty.
  auto investigator = [](const std::string& content) -> Confidences {
    if (content == "MIT 0.9") return {{"MIT", 0.9f}};
    if (content == "MIT 0.95, BSD 0.5") return {{"MIT", 0.95f}, {"BSD-3-Clause", 0.5f}};
    return {};
  };
  auto merged = investigateCandidates(candidates, investigator);
  // File "c" gives no license and leaves no record. The size is checked before the lookups below,
  // because operator[] would insert a missing key.
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_FLOAT_EQ(merged["MIT"].Confidence, 0.95f);
  EXPECT_EQ(merged["MIT"].File, "b");
  // The weaker file stays listed with its own confidence; only the record's best file and
  // confidence move on to "b".
  EXPECT_EQ(merged["MIT"].Files,
            (std::unordered_map<std::string, float>{{"a", 0.9f}, {"b", 0.95f}}));
  EXPECT_FLOAT_EQ(merged["BSD-3-Clause"].Confidence, 0.5f);
  EXPECT_EQ(merged["BSD-3-Clause"].File, "b");
  EXPECT_TRUE(investigateCandidates({}, investigator).empty());
}

TEST(InvestigateReadmeTexts, PassesTheSource) {
  filer::testing::TempDir dir;
  dir.write("docs/LICENSE", "apache");
  auto filer = open(dir);
  auto readme = [](const std::string& content, const filer::Filer& f) -> Confidences {
    // The README's content serves as the path to read, so an answer can come only if the filer
    // handed to InvestigateReadmeTexts reaches the investigator.
    auto referenced = f.ReadFile(content);
    if (referenced && *referenced == "apache") return {{"Apache-2.0", 0.8f}};
    return {};
  };
  auto merged = InvestigateReadmeTexts({{"README", "docs/LICENSE"}}, *filer, readme);
  ASSERT_EQ(merged.size(), 1u);
  // The record names the README that led to the license, not the file it refers to.
  EXPECT_EQ(merged["Apache-2.0"].File, "README");
}

// A license file whose text matches no license is read for the licenses it states, as a README
// is; sentences about other code, "public domain" and a file that holds a license text give
// nothing more.
TEST(InvestigateLicenseText, StatementsWhenNoTextMatches) {
  const std::string mit = filer::testing::MITText("2024 Jane Doe");
  const struct {
    std::string text;
    std::vector<std::string> want;  // in rank order
  } cases[] = {
      {"Licensed under the Apache License, Version 2.0", {"Apache-2.0"}},
      {"Copyright 2024 Jane Doe\n\nThis program is licensed under GPLv3.\n", {"GPL-3.0-only"}},
      {"License: MIT\n", {"MIT"}},
      {"LICENSE\n=======\n\nBSD 3-Clause\n", {"BSD-3-Clause"}},
      {"tinytool is dual-licensed under the MIT and Apache 2.0 licenses.\n", {"MIT", "Apache-2.0"}},
      {"This software is released into the public domain.\n", {}},
      {"This code is released under the public domain license.\n", {}},
      {"tinytool uses libfoo, which is licensed under the MIT License.\n", {}},
      {"The bundled parser is distributed under the BSD 2-Clause license.\n", {}},
      {"Proprietary. All rights reserved. Not licensed under the GPL.\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const Confidences got = InvestigateLicenseText(c.text).confidences;
    std::vector<std::pair<float, std::string>> ranked;
    // Negating the confidence lets an ascending sort put the highest first, with equal ones
    // ordered by identifier. The expected order MIT before Apache-2.0 therefore needs a strictly
    // higher confidence for MIT, as a tie would put Apache-2.0 first.
    for (const auto& [license, confidence] : got) ranked.emplace_back(-confidence, license);
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> ids;
    for (const auto& r : ranked) ids.push_back(r.second);
    EXPECT_EQ(ids, c.want) << c.text;
  }
  // A license text gives its license; its words are not read for statements.
  const Confidences text =
      InvestigateLicenseText(
          mit + "\nThe documentation is licensed under the Apache License, Version 2.0.\n")
          .confidences;
  // Asserted rather than expected, so that the lookup by `at` below is not reached without the
  // key.
  ASSERT_TRUE(text.contains("MIT"));
  EXPECT_GT(text.at("MIT"), 0.9F);
  // Statements are read only when the text search finds nothing, so the sentence appended about
  // the documentation adds no license here.
  EXPECT_FALSE(text.contains("Apache-2.0"));
}

}  // namespace
}  // namespace licensedb::internal
