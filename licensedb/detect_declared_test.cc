// Declared licenses end to end: small projects made in temporary folders, read by Detect with the
// real database, manifest readers and warning path.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "licensedb/filer/testing/temp_dir.h"
#include "licensedb/licensedb_internal.h"

namespace licensedb {
namespace {

using namespace std::string_literals;

// A file that cannot be opened gives an empty string and no error of its own, which is why
// Projects checks the size before it builds its rows.
std::string mitText() {
  std::ifstream in(std::string(VERDAXIS_TESTDATA) + "/../../bench/mit_license.txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kISC =
    "ISC License\n\nCopyright (c) 2024 Jane Doe\n\n"
    "Permission to use, copy, modify, and/or distribute this software for any purpose with or "
    "without fee is hereby granted, provided that the above copyright notice and this permission "
    "notice appear in all copies.\n\n"
    "THE SOFTWARE IS PROVIDED \"AS IS\" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH REGARD TO "
    "THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS. IN NO EVENT "
    "SHALL THE AUTHOR BE LIABLE FOR ANY SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY "
    "DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN AN ACTION OF "
    "CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF OR IN CONNECTION WITH THE USE "
    "OR PERFORMANCE OF THIS SOFTWARE.\n";

// Only the notice that refers to the license, without the license's terms: as a LICENSE file it
// must give "notice" evidence, not "text".
const std::string kApacheNotice =
    "Copyright 2024 Jane Doe\n\n"
    "Licensed under the Apache License, Version 2.0 (the \"License\");\n"
    "you may not use this file except in compliance with the License.\n"
    "You may obtain a copy of the License at\n\n"
    "    http://www.apache.org/licenses/LICENSE-2.0\n\n"
    "Unless required by applicable law or agreed to in writing, software\n"
    "distributed under the License is distributed on an \"AS IS\" BASIS,\n"
    "WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.\n"
    "See the License for the specific language governing permissions and\n"
    "limitations under the License.\n";

// The last word of the strings in Project::matches. The switch has no default, so a compiler that
// warns of unhandled enumerators points here when a kind is added.
const char* evidenceName(api::Evidence kind) {
  switch (kind) {
    case api::Evidence::Text:
      return "text";
    case api::Evidence::Notice:
      return "notice";
    case api::Evidence::Readme:
      return "readme";
    case api::Evidence::Declared:
      return "declared";
  }
  // No row expects "?", so a kind without a name here fails the comparison of the matches.
  return "?";
}

// One row of the table: a project's files and what Detect must report for them. Matches and
// warnings are both compared in full, so an extra one fails the row just as a missing one does.
struct Project {
  std::string name;
  // Path from the project's root, then content. The contents are std::string because two of the
  // damaged manifests hold NUL bytes; their literals carry the `s` suffix, without which the
  // content would end at the first NUL.
  std::vector<std::pair<std::string, std::string>> files;
  // "LICENSE@FILE evidence", " unknown" after a license kept as written; empty: none found.
  std::set<std::string> matches;
  // Each warning holds one of these, in order; the project's name stands before each.
  std::vector<std::string> warnings;
};

// Each row runs on its own, with a new folder, new Investigators and a new list of warnings. The
// result of Detect is flattened into strings so that a whole project can be compared as one set.
TEST(DetectDeclared, Projects) {
  const std::string mit = mitText();
  // Many rows are built from this text. Stopping here shows the cause at once, instead of a series
  // of rows that find no MIT.
  ASSERT_GT(mit.size(), 500u);
  // 1 << 20 = 1048576 opening brackets that are never closed, as deep as a file of
  // filer::kReadLimit bytes can nest. The row that uses it stores it as pom.xml, where it must end
  // in a single "not XML" warning.
  const std::string deepJson = std::string(1 << 20, '[');
  // "MIT@LICENSE-MIT text" reads: Detect's result has the key MIT, its File is LICENSE-MIT and its
  // Kind is Text.
  const Project projects[] = {
      {"package.json alone",
       {{"package.json", R"({"name": "x", "license": "MIT"})"}},
       {"MIT@package.json declared"},
       {}},
      // Either license of the expression agrees with the text.
      {"Cargo dual licence with one text",
       {{"Cargo.toml", "[package]\nname = \"x\"\nlicense = \"MIT OR Apache-2.0\"\n"},
        {"LICENSE-MIT", mit}},
       {"MIT@LICENSE-MIT text", "Apache-2.0@Cargo.toml declared"},
       {}},
      {"core metadata expression",
       {{"METADATA", "Metadata-Version: 2.4\nName: x\nLicense-Expression: BSD-3-Clause OR ISC\n"}},
       {"BSD-3-Clause@METADATA declared", "ISC@METADATA declared"},
       {}},
      // REUSE: every LICENSES/ file is read; its name declares; a LicenseRef text is no warning;
      // a text that is not what its name says is.
      {"REUSE layout",
       {{"REUSE.toml",
         "version = 1\n[[annotations]]\npath = \"**\"\n"
         "SPDX-License-Identifier = \"MIT OR LicenseRef-custom\"\n"},
        {"LICENSES/MIT.txt", mit},
        {"LICENSES/ISC.txt", kISC},
        {"LICENSES/LicenseRef-custom.txt", "These are the terms of our own.\n"},
        {"LICENSES/Apache-2.0.txt", mit}},
       {"MIT@LICENSES/Apache-2.0.txt text", "ISC@LICENSES/ISC.txt text",
        "LicenseRef-custom@LICENSES/LicenseRef-custom.txt declared",
        "Apache-2.0@LICENSES/Apache-2.0.txt declared"},
       {"LICENSES/Apache-2.0.txt: declares Apache-2.0, but the license texts show MIT"}},
      // Header lines, read where nothing else speaks.
      {"kernel-style header lines",
       {{"main.c", "// SPDX-License-Identifier: GPL-2.0-only\nint main(void) { return 0; }\n"},
        {"Makefile", "# SPDX-License-Identifier: GPL-2.0-only OR MIT\nall:\n"},
        {"data.bin", "SPDX-License-Identifier: ISC\n"},
        {"src/x.c", "/* SPDX-License-Identifier: Zlib */\n"}},
       {"GPL-2.0-only@Makefile declared", "MIT@Makefile declared"},
       {}},
      {"header lines are not read beside a license file",
       {{"LICENSE", mit}, {"main.c", "// SPDX-License-Identifier: GPL-2.0-only\n"}},
       {"MIT@LICENSE text"},
       {}},
      // As bash's: the project's stanza is "Files: *"; the others are about parts of it.
      {"DEP-5 copyright file",
       {{"debian/copyright",
         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
         "Upstream-Name: bash\n\n"
         "Files: *\nCopyright: 1987-2022 Free Software Foundation, Inc.\nLicense: GPL-3+\n\n"
         "Files: lib/readline/*\nCopyright: 1987-2022 Free Software Foundation, Inc.\n"
         "License: GPL-3+\n\n"
         "Files: doc/*\nCopyright: 1988-2022 Free Software Foundation, Inc.\n"
         "License: GFDL-NIV-1.3\n\n"
         "Files: debian/*\nCopyright: 2022 Debian\nLicense: GPL-2+\n\n"
         "License: GPL-3+\n This program is free software.\n"},
        {"debian/rules", "#!/usr/bin/make -f\n"}},
       {"GPL-3.0-or-later@debian/copyright declared"},
       {}},
      {"declared and text disagree",
       {{"package.json", R"({"license": "MIT"})"}, {"LICENSE", kISC}},
       {"ISC@LICENSE text", "MIT@package.json declared"},
       {"package.json: declares MIT, but the license texts show ISC"}},
      // Damaged manifests are said, one line each, and the LICENSE is still read.
      {"damaged manifests beside a LICENSE",
       {{"LICENSE", mit},
        {"package.json", R"({"name": "x", "license": {"type": )"},
        {"composer.json", "{\"license\": \"MIT\0\"}"s},
        {"Cargo.toml", "[package]\nlicense = 99999999999999999999999\n"},
        {"pyproject.toml", "[project]\nlicense = \"MIT"},
        {"pom.xml", deepJson},
        {"x.nuspec", "\x89PNG\r\n\x1a\n\0\0"s}},
       {"MIT@LICENSE text"},
       {"Cargo.toml: not TOML", "composer.json: not UTF-8 text", "package.json: not JSON",
        "pom.xml: not XML", "pyproject.toml: not TOML", "x.nuspec: not UTF-8 text"}},
      {"a license of the wrong type",
       {{"package.json", R"({"license": {"name": ["MIT"]}})"}, {"COPYING", kISC}},
       {"ISC@COPYING text"},
       {"package.json: license"}},
      // File names that name a license; code is never read as one.
      {"license-named files",
       {{"OFL.txt", mit},
        {"GPLv3", mit},
        {"MIT-LICENSE", mit},
        {"UNLICENSE", mit},
        {"APACHE-2.0.txt", mit},
        {"mit.py", "import os\n"}},
       {"MIT@APACHE-2.0.txt text"},
       {}},
      // Pointers: read and scored as license files, within the project only.
      {"pointers of manifests",
       {{"package.json", R"({"license": "SEE LICENSE IN docs/terms.txt"})"},
        {"docs/terms.txt", kISC},
        {"Cargo.toml", "[package]\nname = \"x\"\nlicense-file = \"../../etc/passwd\"\n"},
        {"pyproject.toml", "[project]\nname = \"x\"\nlicense-files = [\"notes/LIC*\"]\n"},
        {"notes/LICENCE-third", mit}},
       {"ISC@docs/terms.txt text", "MIT@notes/LICENCE-third text"},
       {"Cargo.toml: package.license-file: ../../etc/passwd lies outside the project"}},
      {"a pointer to nothing",
       {{"package.json", R"({"license": "SEE LICENSE IN LICENSE.md"})"}, {"COPYING", mit}},
       {"MIT@COPYING text"},
       {"package.json: names LICENSE.md as its license file, which is not there"}},
      // Names off the list stay as written; aliases resolve.
      {"free-text names",
       {{"setup.cfg", "[metadata]\nname = x\nlicense = BSD\n"},
        {"DESCRIPTION", "Package: x\nLicense: GPL (>= 2)\n"},
        {"package.json", R"({"license": "UNLICENSED"})"}},
       {"BSD@setup.cfg declared unknown", "GPL-2.0-or-later@DESCRIPTION declared",
        "UNLICENSED@package.json declared unknown"},
       {}},
      // A notice in place of the text; a README's statement, read though a manifest declares.
      {"notice", {{"LICENSE", kApacheNotice}}, {"Apache-2.0@LICENSE notice"}, {}},
      {"README beside a manifest",
       {{"package.json", R"({"license": "MIT"})"},
        {"README.md", "# x\n\n## License\n\nLicensed under the MIT License.\n"}},
       {"MIT@README.md readme"},
       {}},
  };
  for (const Project& p : projects) {
    // Adds the row's name to every failure reported in this iteration, since the line number is
    // the same for all rows.
    SCOPED_TRACE(p.name);
    // Declared before `source`, so it is destroyed after the filer that reads from it.
    filer::testing::TempDir dir;
    for (const auto& [path, content] : p.files) dir.write(path, content);
    auto source = filer::FromDirectory(dir.path());
    // Fatal, because `**source` below needs both the Expected and the pointer in it to hold
    // something. It ends the whole test, so the rows after this one do not run.
    ASSERT_TRUE(source.has_value());
    internal::Investigators with;
    std::vector<std::string> warnings;
    // Collects the warnings by reference; the list is complete once Detect has returned.
    with.Warn = [&](const std::string& w) { warnings.push_back(w); };
    // The third argument is the project name that has to stand before each warning, checked below
    // as "proj: ".
    auto found = Detect(**source, with, "proj");
    std::set<std::string> got;
    if (found) {
      for (const auto& [license, m] : *found) {
        // Only File is compared, not the full Files list. The "license-named files" row holds five
        // copies of the MIT text and still expects the one entry "MIT@APACHE-2.0.txt text"; the
        // test below checks the list.
        got.insert(license + "@" + m.File + " " + evidenceName(m.Kind) +
                   (m.Unknown ? " unknown" : ""));
      }
    } else {
      // Finding no license is an accepted outcome: `got` stays empty and the comparison below
      // decides whether the row wanted that. Any other error fails the row here.
      EXPECT_TRUE(found.error().Is(ErrNoLicenseFound())) << found.error().Text();
    }
    // Not fatal, so the warnings are still compared when the licenses differ.
    EXPECT_EQ(got, p.matches);
    // Sorting makes the order of the warnings independent of the order in which the files were
    // read. A row must therefore list its warnings in byte order, where upper case comes first:
    // "Cargo.toml" stands before "composer.json".
    std::sort(warnings.begin(), warnings.end());
    // Fatal, because the loop below uses one index for both lists and would run past the end of a
    // shorter `p.warnings`. The message prints all that was collected.
    ASSERT_EQ(warnings.size(), p.warnings.size()) << testing::PrintToString(warnings);
    for (size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_TRUE(warnings[i].starts_with("proj: ")) << warnings[i];
      // A search within the warning, so a row need not repeat its full wording: "package.json:
      // license" is enough for the license of the wrong type.
      EXPECT_NE(warnings[i].find(p.warnings[i]), std::string::npos) << warnings[i];
    }
  }
}

// Each license-named file is a license file: every one of them shows the license.
TEST(DetectDeclared, EveryLicenseNamedFileIsRead) {
  const std::string mit = mitText();
  filer::testing::TempDir dir;
  // All of these hold the MIT text, whatever license they are named after: the name gets a file
  // read, the text decides what is found. "LICENSES/x" names no license and counts by its folder
  // alone.
  const std::set<std::string> named = {"OFL.txt",        "GPLv3",       "GPL2.txt",
                                       "LGPL.txt",       "MIT-LICENSE", "UNLICENSE",
                                       "APACHE-2.0.txt", "ISC",         "LICENSES/x"};
  for (const std::string& n : named) dir.write(n, mit);
  // These hold the same MIT text, so one wrongly taken for a license file would appear in Files.
  // "docs/MIT.txt" has a license's name but stands in a folder that does not count.
  for (const char* other : {"mit.py", "license.json", "curl", "docs/MIT.txt"}) {
    dir.write(other, mit);
  }
  auto source = filer::FromDirectory(dir.path());
  ASSERT_TRUE(source.has_value());
  internal::Investigators with;
  // Warnings are not part of this test; Projects compares them.
  with.Warn = nullptr;
  auto found = Detect(**source, with);
  ASSERT_TRUE(found.has_value()) << found.error().Text();
  // Fatal, so that at("MIT") below is reached only when the entry exists.
  ASSERT_TRUE(found->contains("MIT"));
  std::set<std::string> files;
  // Keeps the paths only; the confidence of each file is not compared.
  for (const auto& [path, confidence] : found->at("MIT").Files) files.insert(path);
  // Equality checks both directions: a named file that was skipped and another file that was read
  // each fail it.
  EXPECT_EQ(files, named);
}

}  // namespace
}  // namespace licensedb
