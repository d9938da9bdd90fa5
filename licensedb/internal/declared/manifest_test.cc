/*
 * Exercises the manifest and header readers with tables of inputs and expected results. For
 * manifests, each row goes through check, which calls readManifest and compares either the error
 * or the declarations and warnings, with declarations flattened by summary into one-line strings
 * so that a row stays readable. The content comes from files under the test data folder for
 * well-formed and typical cases, and from strings built in place for sizes, nesting and damaged
 * bytes. Header lines are compared through the same summaries, while the DEP-5, R and classifier
 * tables are called directly and their results mostly run through parseExpression as well.
 */
#include "licensedb/internal/declared/manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "licensedb/internal/declared/expression.h"
#include "licensedb/internal/declared/manifest_internal.h"

namespace licensedb::internal::declared {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using namespace std::string_literals;

// Reads a test file whole. Binary mode keeps line endings as they are stored on every platform, so
// line and byte positions in expected messages stay the same.
std::string fixture(const std::string& path) {
  std::ifstream in(std::string(VERDAXIS_DECLARED_TESTDATA) + "/" + path, std::ios::binary);
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and compile only
  // in functions returning void. A file that cannot be opened therefore marks the test failed,
  // prints its path and still goes on with empty content.
  EXPECT_TRUE(in.good()) << path;
  // Stream buffer iterators copy raw characters; formatted reading with istream_iterator would
  // drop the white space that line formats depend on.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "<field> <kind>:<value>", then " from <written>" where the value was translated and " <url>"
// for a URL given with it.
std::string summary(const Declaration& d) {
  std::string kind;
  std::string value;
  // Each kind shows the member that carries its meaning, so a declaration of the right kind with
  // the wrong member filled in shows up as a different string.
  switch (d.kind) {
    case DeclarationKind::Expression:
      kind = "expr";
      value = d.expression;
      break;
    case DeclarationKind::Name:
      kind = "name";
      value = d.written;
      break;
    case DeclarationKind::Text:
      kind = "text";
      // Only the first line of a license text is shown. When there is no line break, find gives
      // npos and substr then returns the whole value.
      value = d.written.substr(0, d.written.find('\n'));
      break;
    case DeclarationKind::File:
      kind = "file";
      value = d.file;
      break;
    case DeclarationKind::Url:
      kind = "url";
      value = d.url;
      break;
    case DeclarationKind::NoLicense:
      kind = "none";
      value = d.written;
      break;
  }
  std::string out = d.field + " " + kind + ":" + value;
  // The written value appears only where it differs from the expression: "MIT/Apache-2.0" gives
  // "package.license expr:MIT OR Apache-2.0 from MIT/Apache-2.0", while a plain "MIT" gives just
  // "license expr:MIT". An expected string without " from " thus also asserts that nothing was
  // rewritten.
  if (d.kind == DeclarationKind::Expression && d.written != d.expression) {
    out += " from " + d.written;
  }
  // A Url declaration already shows its URL as the value, so it is not repeated in angle brackets.
  if (!d.url.empty() && d.kind != DeclarationKind::Url) out += " <" + d.url + ">";
  return out;
}

// Keeps the order of the declarations, so comparisons with ElementsAreArray check order and count
// as well as content.
std::vector<std::string> summaries(const std::vector<Declaration>& declarations) {
  std::vector<std::string> out;
  for (const Declaration& d : declarations) out.push_back(summary(d));
  return out;
}

// One row of a readManifest table, filled by position. When `error` is set, check compares nothing
// else, so `declarations` and `warnings` are left empty in such rows.
struct ManifestCase {
  std::string path;  // under testdata/, its name choosing the format
  std::vector<std::string> declarations;
  std::vector<std::string> warnings;  // each a part of one warning, in order
  std::string error;                  // a part of the error, or "" for success
};

// Runs one row against `content`. It returns void so that it can use the ASSERT macros; a failed
// one leaves only this call, and the caller's loop goes on to the next row. Failure messages
// therefore carry the path, which tells the rows apart.
void check(const ManifestCase& c, std::string_view content) {
  auto m = readManifest(c.path, content);
  if (!c.error.empty()) {
    ASSERT_FALSE(m.has_value()) << c.path;
    EXPECT_THAT(m.error().Text(), HasSubstr(c.error)) << c.path;
    // An error has to name the manifest as well as the reason, since a caller reading many
    // manifests sees only this text.
    EXPECT_THAT(m.error().Text(), HasSubstr(c.path)) << c.path;
    return;
  }
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(m.has_value()) << c.path << ": " << m.error().Text();
  EXPECT_THAT(summaries(m->declarations), ElementsAreArray(c.declarations)) << c.path;
  // Must stop here on a mismatch: the loop below indexes both vectors with the same `i` and would
  // run past the end of the shorter one. It also catches warnings that the row does not expect.
  ASSERT_EQ(m->warnings.size(), c.warnings.size())
      << c.path << ": " << testing::PrintToString(m->warnings);
  for (size_t i = 0; i < c.warnings.size(); ++i) {
    EXPECT_THAT(m->warnings[i], HasSubstr(c.warnings[i])) << c.path;
  }
  // An Expression always carries what parseExpression gives for it.
  for (const Declaration& d : m->declarations) {
    // The other kinds leave `expression` unset, so there is nothing to parse again.
    if (d.kind != DeclarationKind::Expression) continue;
    // Parsing the stored expression again checks that the three members agree. For
    // "GPL-3.0-or-later WITH OpenSSL-exception OR BSD-3-Clause" the identifiers and exceptions
    // must equal, in the same order, what the parser gives for that very string.
    auto e = parseExpression(d.expression);
    ASSERT_TRUE(e.has_value()) << d.expression;
    EXPECT_EQ(d.identifiers, e->licenses);
    EXPECT_EQ(d.exceptions, e->exceptions);
  }
}

TEST(ReadManifest, Fixtures) {
  // A value of the wrong type is a warning and does not stop the reader: in the npm "licenses"
  // array, entries 0 to 3 give declarations and the number at index 4 gives only a warning.
  // Content that fails as a whole, such as truncated JSON or a wrong XML root, is an error
  // instead.
  const ManifestCase cases[] = {
      // npm
      {"npm-expression/package.json", {"license expr:(MIT OR Apache-2.0)"}, {}, ""},
      {"npm-object/package.json",
       {"license.type expr:MIT <https://opensource.org/licenses/MIT>"},
       {},
       ""},
      {"npm-licenses/package.json",
       {"licenses[0].type expr:MIT <http://www.opensource.org/licenses/mit-license.php>",
        "licenses[1].type name:Apache 2.0", "licenses[2] expr:BSD-3-Clause",
        "licenses[3].url url:https://example.org/license.html"},
       {"licenses[4]: a number, not a license"},
       ""},
      {"npm-see-file/package.json", {"license file:LICENSE.md"}, {}, ""},
      {"npm-unlicensed/package.json", {"license none:UNLICENSED"}, {}, ""},
      {"npm-not-json/package.json", {}, {}, "not JSON: parse error at byte 1"},
      {"npm-truncated/package.json", {}, {}, "not JSON"},
      {"npm-not-object/package.json", {}, {}, "not a JSON object"},
      {"npm-wrong-type/package.json", {}, {"license: a number", "licenses: a null"}, ""},
      // Composer
      {"composer/composer.json",
       {"license[0] expr:LGPL-2.1-only", "license[1] expr:GPL-3.0-or-later",
        "license[2] name:Acme Public License"},
       {"license[3]: a number, not a license"},
       ""},
      {"composer-proprietary/composer.json", {"license none:proprietary"}, {}, ""},
      // Cargo
      {"cargo/Cargo.toml",
       {"package.license expr:MIT OR Apache-2.0", "package.license-file file:LICENSE-EXTRA"},
       {},
       ""},
      {"cargo-slash/Cargo.toml",
       {"package.license expr:MIT OR Apache-2.0 from MIT/Apache-2.0"},
       {},
       ""},
      {"cargo-workspace/Cargo.toml",
       {"workspace.package.license expr:Apache-2.0 WITH LLVM-exception"},
       {"package.license: inherited from the workspace"},
       ""},
      {"cargo-broken/Cargo.toml", {}, {}, "not TOML"},
      // pyproject.toml
      {"pyproject/pyproject.toml",
       {"project.license expr:MIT", "project.license-files[0] file:LICEN[CS]E*",
        "project.license-files[1] file:vendor/LICENSE",
        "project.classifiers[0] expr:MIT from License :: OSI Approved :: MIT License",
        "project.classifiers[1] name:License :: OSI Approved :: BSD License"},
       {},
       ""},
      {"pyproject-file/pyproject.toml", {"project.license.file file:COPYING"}, {}, ""},
      {"pyproject-text/pyproject.toml",
       {"project.license.text name:GNU General Public License v3 or later"},
       {},
       ""},
      {"poetry/pyproject.toml",
       {"tool.poetry.license expr:Apache-2.0",
        "tool.poetry.classifiers[0] expr:Apache-2.0 from License :: OSI Approved :: Apache "
        "Software License"},
       {},
       ""},
      // setup.cfg
      {"setup-cfg/setup.cfg",
       {"metadata.license name:BSD 3-Clause License", "metadata.license_files file:LICENSE",
        "metadata.license_files file:NOTICE",
        "metadata.classifiers expr:Apache-2.0 from License :: OSI Approved :: Apache Software "
        "License"},
       {},
       ""},
      {"setup-cfg-no-section/setup.cfg", {}, {}, "line 1: a value before any section"},
      // PKG-INFO and METADATA
      {"pkg-info/PKG-INFO",
       {"License expr:MIT",
        "Classifier expr:GPL-2.0-or-later from License :: OSI Approved :: GNU General Public "
        "License v2 or later (GPLv2+)",
        "Classifier name:License :: OSI Approved :: Artistic License"},
       {},
       ""},
      {"pkg-info-text/PKG-INFO", {"License text:Copyright (c) 2010 Someone"}, {}, ""},
      {"metadata/METADATA",
       {"License-Expression expr:MIT OR Apache-2.0", "License-File file:LICENSE-MIT",
        "License-File file:LICENSE-APACHE"},
       {},
       ""},
      {"pkg-info-broken/PKG-INFO", {}, {}, "line 2: no \"Name: value\" field"},
      // gemspec
      {"gemspec/example.gemspec",
       {"license expr:MIT", "licenses[0] expr:MIT", "licenses[1] expr:Apache-2.0",
        "licenses[0] expr:GPL-2.0-only", "licenses[1] expr:Ruby"},
       {"license at byte 243: not a string literal"},
       ""},
      // Maven
      {"pom/pom.xml",
       {"licenses.license[0].name name:The Apache Software License, Version 2.0 "
        "<https://www.apache.org/licenses/LICENSE-2.0.txt>",
        "licenses.license[1].name expr:EPL-2.0",
        "licenses.license[2].url url:https://opensource.org/licenses/MIT"},
       {"licenses.license[3]: no name or url"},
       ""},
      {"pom-not-xml/pom.xml", {}, {}, "not XML"},
      {"pom-wrong-root/pom.xml", {}, {}, "no <project> element"},
      // NuGet
      {"nuspec/Example.nuspec", {"metadata.license expr:MIT OR Apache-2.0"}, {}, ""},
      {"nuspec-file/Example.nuspec", {"metadata.license file:docs\\LICENSE.txt"}, {}, ""},
      {"nuspec-url/Example.nuspec",
       {"metadata.licenseUrl url:http://www.apache.org/licenses/LICENSE-2.0"},
       {"metadata.license: unknown type \"url\""},
       ""},
      // R
      {"r-alternatives/DESCRIPTION",
       {"License expr:GPL-2.0-only OR GPL-3.0-only OR GPL-3.0-or-later from GPL-2 | GPL-3 | "
        "GPL (>= 3)"},
       {},
       ""},
      {"r-file/DESCRIPTION",
       {"License expr:MIT from MIT + file LICENSE", "License file:LICENSE"},
       {},
       ""},
      {"r-unknown/DESCRIPTION",
       {"License name:Unlimited", "License expr:Apache-2.0 from Apache License (== 2.0)",
        "License file:LICENCE"},
       {},
       ""},
      // Cabal
      {"cabal/example.cabal",
       {"license expr:BSD-3-Clause from BSD3", "license-file file:LICENSE"},
       {},
       ""},
      {"cabal-spdx/example.cabal",
       {"license expr:GPL-2.0-or-later AND MIT", "license-files file:LICENSE",
        "license-files file:NOTICE"},
       {},
       ""},
      {"cabal-reserved/example.cabal", {"license none:AllRightsReserved"}, {}, ""},
      {"cabal-other/example.cabal", {"license-file file:COPYRIGHT"}, {"license: OtherLicense"}, ""},
      // REUSE
      {"reuse/REUSE.toml",
       {"annotations[0].SPDX-License-Identifier expr:LicenseRef-Acme OR MIT"},
       {},
       ""},
      {"reuse-dep5/.reuse/dep5", {"Files: * expr:GPL-3.0-or-later"}, {}, ""},
      // Debian
      {"debian/debian/copyright", {"Files: * expr:MIT from Expat"}, {}, ""},
      {"debian-exception/debian/copyright",
       {"Files: * expr:GPL-3.0-or-later WITH OpenSSL-exception OR BSD-3-Clause from GPL-3+ "
        "with OpenSSL exception or BSD-3-clause"},
       {},
       ""},
      {"debian-free-form/debian/copyright", {}, {}, "not in the machine-readable format"},
  };
  for (const ManifestCase& c : cases) check(c, fixture(c.path));
}

// Repeats a string of any length, which the std::string fill constructor does only for single
// characters. With the five bytes of {"a": and kMaxManifestSize / 5 repeats it yields 1048575
// bytes, one below the size limit, so the nesting check is reached rather than the size check.
std::string repeated(std::string_view s, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += s;
  return out;
}

// These rows read no files; the path only chooses the format. Damage is fatal or not depending on
// the format: an unterminated string makes a TOML file an error, but in a gemspec it gives a
// warning and no declaration.
TEST(ReadManifest, DamagedInput) {
  // The outer object counts as a level. With 63 arrays the nesting is 64, which is still accepted;
  // with 64 arrays it is 65 and fails.
  const auto deepJson = [](size_t arrays) {
    return "{\"license\": \"MIT\", \"x\": " + std::string(arrays, '[') + std::string(arrays, ']') +
           "}";
  };
  // The root element counts as a level, so 64 inner elements make 65 and fail, while 62 make 63
  // and pass. Each inner element takes 7 bytes, so kMaxManifestSize / 8 of them, 131072, come to
  // 917523 bytes with the root: under the size limit, so the depth limit is what rejects them.
  const auto deepXml = [](size_t elements) {
    std::string s = "<project>";
    for (size_t i = 0; i < elements; ++i) s += "<a>";
    for (size_t i = 0; i < elements; ++i) s += "</a>";
    return s + "</project>";
  };
  // Contents holding a NUL byte need the `s` suffix, since a plain literal converted to
  // std::string ends at the first NUL. The row with exactly kMaxManifestSize brackets shows that
  // the limit is inclusive: it fails for nesting, and only one byte more fails for size. In the
  // nuspec row the bytes are plain ASCII, but the character reference decodes to a surrogate, so
  // the value is rejected after the encoding check of the content has passed.
  const struct {
    ManifestCase c;
    std::string content;
  } cases[] = {
      {{"package.json", {}, {}, "not UTF-8 text"}, "{\"license\": \"MIT\0\"}"s},
      {{"package.json", {}, {}, "not UTF-8 text"}, "{\"license\": \"\xff\"}"},
      {{"PKG-INFO", {}, {}, "not UTF-8 text"}, "License: MIT\n\0\x01"s},
      {{"package.json", {}, {}, "larger than 1048576 bytes"},
       std::string(kMaxManifestSize + 1, ' ')},
      {{"package.json", {"license expr:MIT"}, {}, ""}, deepJson(kMaxManifestDepth - 1)},
      {{"package.json", {}, {}, "JSON nested deeper than 64"}, deepJson(kMaxManifestDepth)},
      {{"package.json", {}, {}, "JSON nested deeper than 64"}, std::string(kMaxManifestSize, '[')},
      {{"composer.json", {}, {}, "nested deeper"}, repeated("{\"a\":", kMaxManifestSize / 5)},
      // A number too large for an integer is read as a float; one too large for a float fails.
      {{"package.json", {"license expr:MIT"}, {}, ""},
       "{\"license\": \"MIT\", \"m\": 123456789012345678901234567890, \"k\": -0}"},
      {{"package.json", {}, {}, "not JSON: parse error at byte 30"},
       "{\"license\": \"MIT\", \"n\": 1e99999}"},
      {{"pom.xml", {}, {}, "XML nested deeper than 64"}, deepXml(kMaxManifestDepth)},
      {{"pom.xml", {}, {}, ""}, deepXml(kMaxManifestDepth - 2)},
      {{"pom.xml", {}, {}, "not XML"}, "<project>" + std::string(kMaxManifestSize / 2, '<')},
      {{"x.nuspec", {}, {"metadata.license: not UTF-8", "metadata.license: empty license"}, ""},
       "<package><metadata><license "
       "type=\"expression\">MIT&#xD800;</license></metadata></package>"},
      {{"pom.xml", {}, {}, "XML nested deeper than 64"}, deepXml(kMaxManifestSize / 8)},
      {{"Cargo.toml", {}, {}, "not TOML"}, "[package]\nlicense = 99999999999999999999999\n"},
      {{"Cargo.toml", {}, {}, "not TOML"}, "a = " + std::string(kMaxManifestSize / 2, '[')},
      {{"Cargo.toml", {}, {}, "not TOML"}, "a = " + std::string(kMaxManifestSize / 2, '{')},
      {{"pyproject.toml", {}, {}, "not TOML"}, "[project]\nlicense = \"MIT"},
      // Characters that toml++ 3.3 cannot test for white space never reach it; inside strings
      // and comments they are read as usual.
      {{"pyproject.toml", {"project.license expr:MIT"}, {}, ""},
       "[project]\nauthors = [{name = \"Zoë Bühler\"}]\nlicense = \"MIT\" # © Zoë\n"},
      {{"Cargo.toml", {}, {}, "a non-ASCII character outside strings and comments at line 2"},
       "[package]\nlicense = \"MIT\" é\n"},
      {{"Cargo.toml", {}, {}, "after a backslash in a multi-line string at line 3"},
       "[package]\ndescription = \"\"\"a \\\n   été\"\"\"\n"},
      {{"Cargo.toml", {}, {}, "not TOML"},
       "version = 1\n\n\nSPDX-FileCopyrightTex\xef\xbb\xb8t = 1"},
      // A quote after a bare value may be read by toml++ as more of that value.
      {{"Cargo.toml", {}, {}, "a string inside a bare word at line 1"},
       "o = -2.'fileshtTex\xef\xbb\xb8t = i.\n"},
      {{"Cargo.toml", {}, {}, "a string inside a bare word at line 2"},
       "[package]\nlicense = 1\"\xc3\xa9\"\n"},
      {{"Cargo.toml", {}, {}, "a string inside a bare word at line 2"},
       "[build]\nrules =0[\"II\xef\xbb\xbe\"]\n"},
      {{"Cargo.toml", {"package.license expr:MIT"}, {}, ""},
       "[package]\nauthors = [\"Zo\xc3\xab\",'\xc3\xa9']\nlicense = \"MIT\"\n"},
      {{"x.gemspec", {}, {"not a string literal"}, ""},
       "s.licenses = [" + std::string(kMaxManifestSize / 2, '"') + "]"},
      {{"x.gemspec", {}, {"not a string literal"}, ""}, "s.license = 'MIT"},
      {{"debian/copyright", {}, {}, "line 4: no \"Name: value\" field"},
       "Format: x\n\nFiles: *\nLicense"},
      {{"setup.cfg", {}, {}, "malformed section header"}, "[metadata\nlicense = MIT\n"},
      {{"DESCRIPTION", {}, {}, "continuation before any field"}, "  License: MIT\n"},
  };
  for (const auto& [c, content] : cases) check(c, content);
}

// Depth in TOML can come from keys alone, without any bracketed values, so it needs a test apart
// from the nested arrays and inline tables above.
TEST(ReadManifest, DeepTomlKeys) {
  // Dotted keys and table headers that nest tables far deeper than any manifest.
  std::string dotted = "a";
  while (dotted.size() + 2 < kMaxManifestSize / 4) dotted += ".a";
  // The key has grown to 262143 bytes, which is 131072 parts of one letter. That is about a
  // quarter of the size limit, so only the depth can cause the error. The same key is tried as an
  // assignment and as a table header, the two places where a dotted key creates nested tables.
  for (const std::string& content : {dotted + " = 1\n", "[" + dotted + "]\n"}) {
    auto m = readManifest("Cargo.toml", content);
    // This stands in the test body, so a failure ends the whole test, unlike the assertions in
    // check. It must come first because error() is valid only when there is no value.
    ASSERT_FALSE(m.has_value());
    EXPECT_THAT(m.error().Text(), HasSubstr("TOML keys nested deeper than 64"));
  }
}

TEST(ManifestFormat, Names) {
  const struct {
    std::string path;
    bool manifest;
  } cases[] = {
      {"package.json", true},
      {"a/b/Cargo.toml", true},
      {"cargo.toml", false},
      {"x/my-gem.gemspec", true},
      {".gemspec", false},
      {"pkg/Foo.Bar.nuspec", true},
      {"lib.cabal", true},
      {"debian/copyright", true},
      {"src/debian/copyright", true},
      {"copyright", false},
      {"doc/copyright", false},
      {".reuse/dep5", true},
      {"dep5", false},
      {"LICENSE", false},
      {"a\\b\\pom.xml", true},
      {"x.dist-info/METADATA", true},
      {"PKG-INFO", true},
      {"DESCRIPTION", true},
      {"REUSE.toml", true},
      {"setup.cfg", true},
      {"pyproject.toml", true},
      {"composer.json", true},
      {"package.json.bak", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isManifestName(c.path), c.manifest) << c.path;
  // The content alone would parse as an expression, but without a format for the name readManifest
  // gives an error instead of trying one.
  EXPECT_FALSE(readManifest("LICENSE", "MIT").has_value());
}

// The expected field "line N" counts from 1 and includes lines without a tag, such as a "#!" line.
TEST(HeaderDeclarations, CommentStyles) {
  const struct {
    std::string content;
    std::vector<std::string> want;
  } cases[] = {
      {fixture("kernel/driver.c"), {"line 1 expr:GPL-2.0"}},
      {"/* SPDX-License-Identifier: GPL-2.0 WITH Linux-syscall-note */\n",
       {"line 1 expr:GPL-2.0 WITH Linux-syscall-note"}},
      {"#!/bin/sh\n# SPDX-License-Identifier: MIT\n", {"line 2 expr:MIT"}},
      {"<!-- SPDX-License-Identifier: CC-BY-4.0 -->", {"line 1 expr:CC-BY-4.0"}},
      {";; SPDX-License-Identifier: GPL-3.0-or-later\n", {"line 1 expr:GPL-3.0-or-later"}},
      {"-- SPDX-License-Identifier: BSD-2-Clause\n", {"line 1 expr:BSD-2-Clause"}},
      {"/*\n * SPDX-License-Identifier: (GPL-2.0 OR MIT)\r\n */\n",
       {"line 2 expr:(GPL-2.0 OR MIT)"}},
      {"% SPDX-License-Identifier: LPPL-1.3c\n.. SPDX-License-Identifier: MIT\n",
       {"line 1 expr:LPPL-1.3c", "line 2 expr:MIT"}},
      {"// SPDX-License-Identifier: Apache 2.0\n", {"line 1 name:Apache 2.0"}},
      {"printf(\"SPDX-License-Identifier: MIT\");\n", {}},
      {"// SPDX-License-Identifier:\n// SPDX-License-Identifier: */\n", {}},
      {std::string(29, '\n') + "# SPDX-License-Identifier: MIT\n", {"line 30 expr:MIT"}},
      {std::string(30, '\n') + "# SPDX-License-Identifier: MIT\n", {}},
      {"\xff\xfe// SPDX-License-Identifier: \xff\n", {}},
  };
  for (const auto& c : cases) {
    // The message shows at most the first 80 bytes, and PrintToString escapes control characters
    // and odd bytes so that it stays readable.
    EXPECT_THAT(summaries(headerDeclarations(c.content)), ElementsAreArray(c.want))
        << testing::PrintToString(c.content.substr(0, 80));
  }
}

// Checks the byte limit apart from the line limit: the content has two lines at most plus a short
// rest, far below kHeaderLines.
TEST(HeaderDeclarations, FirstFourKiB) {
  const std::string tag = "// SPDX-License-Identifier: MIT";
  // The line that ends right at byte 4096 is read, whatever follows it...
  const std::string filler = "//" + std::string(kHeaderBytes - tag.size() - 4, 'x') + "\n";
  // The tag line has 31 bytes, so the filler is 2 slashes, 4061 "x" and a line break, 4064 in all.
  // With the tag and its line break that makes exactly 4096.
  std::string atEnd = filler + tag + "\n";
  // The cases below mean something only at this exact size, so a change to the tag or the filler
  // that shifts it stops the test here.
  ASSERT_EQ(atEnd.size(), kHeaderBytes);
  EXPECT_THAT(summaries(headerDeclarations(atEnd)), ElementsAre("line 2 expr:MIT"));
  EXPECT_THAT(summaries(headerDeclarations(atEnd + "x")), ElementsAre("line 2 expr:MIT"));
  // Now 4095 bytes, with the tag line ended by the end of the content instead of a line break.
  const std::string noNewline = atEnd.substr(0, atEnd.size() - 1);
  EXPECT_THAT(summaries(headerDeclarations(noNewline)), ElementsAre("line 2 expr:MIT"));
  EXPECT_THAT(summaries(headerDeclarations(noNewline + "\n// more")),
              ElementsAre("line 2 expr:MIT"));
  // ...one that goes on past it is not: its value could be cut.
  EXPECT_THAT(headerDeclarations(noNewline + " OR Apache-2.0\n"), IsEmpty());
}

// Covers the name table and the grammar around it. A short version is filled up, so "GPL-2"
// becomes "GPL-2.0-only", and "+" turns into "-or-later" for the GNU names but stays for others,
// as in "Apache-2.0+". Names outside the table, such as "public-domain", are kept.
TEST(Tables, Dep5Expressions) {
  const struct {
    std::string line;
    std::string want;
  } cases[] = {
      {"GPL-2", "GPL-2.0-only"},
      {"GPL-2+", "GPL-2.0-or-later"},
      {"GPL-2.0+", "GPL-2.0-or-later"},
      {"LGPL-2.1+", "LGPL-2.1-or-later"},
      {"lgpl-3", "LGPL-3.0-only"},
      {"AGPL-3+", "AGPL-3.0-or-later"},
      {"GFDL-1.3", "GFDL-1.3-only"},
      {"GFDL-NIV-1.2+", "GFDL-1.2-no-invariants-or-later"},
      {"GPL", "GPL-1.0-or-later"},
      {"Apache-2.0", "Apache-2.0"},
      {"Apache-2", "Apache-2.0"},
      {"Apache-2.0+", "Apache-2.0+"},
      {"Apache", "Apache"},
      {"Artistic", "Artistic-1.0-Perl"},
      {"Artistic-2.0", "Artistic-2.0"},
      {"BSD-3-clause", "BSD-3-Clause"},
      {"Expat", "MIT"},
      {"CC-BY-SA-3.0", "CC-BY-SA-3.0"},
      {"CC-BY-4", "CC-BY-4.0"},
      {"CC0-1.0", "CC0-1.0"},
      {"Zope-2.1", "ZPL-2.1"},
      {"LPPL-1.3c", "LPPL-1.3c"},
      {"MPL-2.0", "MPL-2.0"},
      {"public-domain", "public-domain"},
      {"GPL-2.0-or-later", "GPL-2.0-or-later"},
      {"Perl", "(Artistic-1.0-Perl OR GPL-1.0-or-later)"},
      {"GPL-2+ or Artistic-1.0", "GPL-2.0-or-later OR Artistic-1.0"},
      {"GPL-2+ and BSD-3-clause", "GPL-2.0-or-later AND BSD-3-Clause"},
      {"GPL-2+ or Artistic-1.0, and BSD-3-clause",
       "(GPL-2.0-or-later OR Artistic-1.0) AND BSD-3-Clause"},
      {"MIT, or GPL-2+ and LGPL-2+", "MIT OR (GPL-2.0-or-later AND LGPL-2.0-or-later)"},
      {"GPL-3+ with Font exception", "GPL-3.0-or-later WITH Font-exception-2.0"},
      {"GPL-3+ with GCC runtime library exception", "GPL-3.0-or-later WITH GCC-exception-3.1"},
      {"GPL-2+ with OpenSSL exception", "GPL-2.0-or-later WITH OpenSSL-exception"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::dep5Expression(c.line), c.want) << c.line;
    // For lines in the proper format the result must also parse; the comparison above would accept
    // a wrong expected string.
    EXPECT_TRUE(parseExpression(detail::dep5Expression(c.line)).has_value()) << c.line;
  }
}

TEST(Tables, RLicenses) {
  const struct {
    std::string component;
    std::optional<std::string> want;
  } cases[] = {
      {"GPL-2", "GPL-2.0-only"},
      {"GPL (>= 2)", "GPL-2.0-or-later"},
      {"GPL (>=2.0)", "GPL-2.0-or-later"},
      {"GPL (== 3)", "GPL-3.0-only"},
      {"GPL (> 2)", std::nullopt},
      {"GPL", "GPL-2.0-only OR GPL-3.0-only"},
      {"LGPL-2.1", "LGPL-2.1-only"},
      {"LGPL (>= 2.1)", "LGPL-2.1-or-later"},
      {"AGPL-3", "AGPL-3.0-only"},
      {"Apache License 2.0", "Apache-2.0"},
      {"Apache License (>= 2)", "Apache-2.0+"},
      {"Apache License version 2.0", "Apache-2.0"},
      {"Artistic-2.0", "Artistic-2.0"},
      {"BSD_3_clause", "BSD-3-Clause"},
      {"CC BY-SA 4.0", "CC-BY-SA-4.0"},
      {"CC BY 4.0", "CC-BY-4.0"},
      {"CC0", "CC0-1.0"},
      {"MPL-2.0", "MPL-2.0"},
      {"EUPL-1.2", "EUPL-1.2"},
      {"Unlimited", ""},
      {"GPLv2", std::nullopt},
  };
  // Comparing optionals also compares whether they hold a value, so an empty string and nullopt do
  // not pass for each other.
  for (const auto& c : cases)
    EXPECT_EQ(detail::rLicenseExpression(c.component), c.want) << c.component;
}

// Walks the tables themselves, so a newly added row is checked without a new case here.
TEST(Tables, EveryIdentifierParses) {
  for (const detail::ClassifierLicense& row : detail::classifierLicenses()) {
    // An empty id marks a classifier that names no license, and there is no expression to parse.
    if (row.id.empty()) continue;
    auto e = parseExpression(row.id);
    ASSERT_TRUE(e.has_value()) << row.classifier;
    // Ids have to be stored in the normalized form that parseExpression returns, so one with
    // different letter case or spacing fails even though it parses.
    EXPECT_EQ(e->text, row.id);
  }
  // Each name is tried without a version, which is the form that uses the `unversioned` member.
  // Only parsing is checked: "Apache", which needs a version, stays "Apache" and still passes as a
  // reference to resolve later.
  for (const detail::Dep5Name& row : detail::dep5Names()) {
    EXPECT_TRUE(parseExpression(detail::dep5Expression(row.name)).has_value()) << row.name;
  }
}

}  // namespace
}  // namespace licensedb::internal::declared
