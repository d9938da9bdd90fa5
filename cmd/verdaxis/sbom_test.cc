#include "cmd/verdaxis/sbom.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "cmd/verdaxis/cyclonedx.h"
#include "cmd/verdaxis/spdx.h"
#include "licensedb/internal/declared/expression.h"

namespace verdaxis::cli {
namespace {

using licensedb::Evidence;
using licensedb::FileMatch;
using licensedb::Match;
using licensedb::Result;

// A few of the list's identifiers stand for all of them.
const ListedIdentifiers kListed = {
    [](std::string_view id) {
      // std::less<> lets contains() take the string_view directly, without building a string for
      // the lookup. The lookup minds case, so "mit" is not listed.
      static const std::set<std::string, std::less<>> kLicenses = {
          "MIT", "Apache-2.0", "GPL-2.0", "GPL-2.0-only", "ISC", "BSD-3-Clause"};
      return kLicenses.contains(id);
    },
    [](std::string_view id) { return id == "LLVM-exception" || id == "Classpath-exception-2.0"; },
};

SBOMSettings Settings() {
  SBOMSettings s;
  s.created = 1798934400;  // 2027-01-03T00:00:00Z
  s.toolVersion = "1.2.3";
  s.listed = kListed;
  // An argument with "://" counts as a repository here, so of the shared projects just the second
  // one gets a download location.
  s.repository = [](const std::string& arg) { return arg.find("://") != std::string::npos; };
  return s;
}

Match Make(std::string license, float confidence, std::string file, Evidence kind,
           std::vector<FileMatch> files = {}) {
  // The braces fill the first three members by position; the others are set by name, so they do
  // not depend on where they stand in Match.
  Match m{std::move(license), confidence, std::move(file)};
  m.Kind = kind;
  m.Files = std::move(files);
  return m;
}

// Two different digests are enough to tell files apart in the checks. The tests copy them from
// input to output and compute neither.
const std::string kSHA1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string kSHA1b = "f3ec97ee66fdfc7322c6d8749e70bfc478e47610";

// Projects of every kind: text evidence in two files, an exception beside its license, an
// exception alone, declared expressions and free text, an error, and no license.
std::vector<Result> Projects() {
  std::vector<Result> r(6);
  r[0].Arg = "/src/a b";
  r[0].Matches = {
      Make("MIT", 1, "LICENSE", Evidence::Text, {{"LICENSE", 1, kSHA1}, {"COPYING", 0.9f, kSHA1b}}),
      Make("deprecated_GPL-2.0", 0.8f, "COPYING", Evidence::Text,
           {{"COPYING", 0.8f, kSHA1b}, {"big/LICENSE", 0.7f, ""}})};
  r[1].Arg = "https://<redacted>@example.org/x.git";
  // LLVM-exception was found in the same file as Apache-2.0, so the two are expected to join with
  // WITH. Classpath-exception-2.0 is in NOTICE, where no license stands beside it, and has to
  // become a reference.
  r[1].Matches = {
      Make("Apache-2.0", 1, "LICENSE.TXT", Evidence::Text, {{"LICENSE.TXT", 1, kSHA1}}),
      Make("LLVM-exception", 1, "LICENSE.TXT", Evidence::Text, {{"LICENSE.TXT", 1, kSHA1}}),
      Make("Classpath-exception-2.0", 0.9f, "NOTICE", Evidence::Text, {{"NOTICE", 0.9f, kSHA1b}})};
  r[2].Arg = "declared";
  // The free text holds a line break and a "</text>", the two things that could upset a tag-value
  // document. ISC is the one match here from a license text, which makes the concluded license
  // differ from the declared one.
  r[2].Matches = {Make("MIT OR Apache-2.0", 1, "package.json", Evidence::Declared,
                       {{"package.json", 1, kSHA1}}),
                  Make("GPL-2.0-only WITH Classpath-exception-2.0", 1, "pom.xml",
                       Evidence::Declared, {{"pom.xml", 1, kSHA1b}}),
                  Make("Custom license: see\nthe file </text> X", 1, "setup.cfg",
                       Evidence::Declared, {{"setup.cfg", 1, kSHA1}}),
                  Make("ISC", 0.95f, "LICENSE", Evidence::Text, {{"LICENSE", 0.95f, kSHA1b}})};
  r[3].Arg = "gone";
  r[3].ErrStr = "could not clone repo from gone: no such file";
  r[4].Arg = "empty";
  r[4].ErrStr = "no license file was found";
  r[5].Arg = "/src/a b";  // the same argument again: ids stay unique
  r[5].Matches = {
      Make("LicenseRef-acme", 1, "LICENSE", Evidence::Declared, {{"LICENSE", 1, kSHA1}})};
  return r;
}

// Valid times are also formatted again and must give the same text. 2027-01-03 is day 20821, and
// 20821 * 86400 = 1798934400. 2000 is a leap year through the rule of 400. The case with a
// full-width first digit fails by length, since that character takes three bytes in UTF-8.
TEST(CreatedTest, ParsesAndFormatsUTC) {
  const struct {
    std::string text;
    std::int64_t seconds;  // -1: invalid
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2027-01-03T00:00:00Z", 1798934400},
      {"2028-02-29T23:59:59Z", 1835481599},
      {"2000-02-29T12:00:00Z", 951825600},
      {"9999-12-31T23:59:59Z", 253402300799},
      {"2027-02-29T00:00:00Z", -1},
      {"1900-02-29T00:00:00Z", -1},
      {"2027-13-01T00:00:00Z", -1},
      {"2027-04-31T00:00:00Z", -1},
      {"2027-01-00T00:00:00Z", -1},
      {"2027-01-03T24:00:00Z", -1},
      {"2027-01-03T00:60:00Z", -1},
      {"1969-12-31T23:59:59Z", -1},
      {"2027-01-03T00:00:00", -1},
      {"2027-01-03 00:00:00Z", -1},
      {"2027-01-03T00:00:00+00:00", -1},
      {"2027-01-03T00:00:00.5Z", -1},
      {"２027-01-03T00:00:00Z", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseCreated(c.text);
    // -1 can mark an invalid case because years before 1970 are refused, so a valid time is not
    // negative.
    if (c.seconds < 0) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, c.seconds);
    EXPECT_EQ(FormatCreated(*got), c.text);
  }
}

// 253402300800 is one second past the end of year 9999, and the long row of nines does not fit 64
// bits: the first fails the range test, the second the conversion itself. The leading blank in "
// 1" is refused because from_chars skips no white space.
TEST(CreatedTest, SourceDateEpoch) {
  const struct {
    std::string text;
    std::int64_t seconds;  // -1: invalid
  } cases[] = {{"0", 0},
               {"1798934400", 1798934400},
               {"253402300799", 253402300799},
               {"", -1},
               {"-1", -1},
               {"253402300800", -1},
               {"1e9", -1},
               {" 1", -1},
               {"99999999999999999999999", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseSourceDateEpoch(c.text);
    EXPECT_EQ(got ? *got : -1, c.seconds);
  }
}

TEST(DocumentUUIDTest, FollowsItsInputsAlone) {
  const std::vector<Result> ab = {{"ab", {}, ""}, {"c", {}, ""}};
  const std::string uuid = DocumentUUID("spdx", ab, Settings());
  // The third group starts with 5, the version, and the fourth with 8, 9, a or b, since its top
  // two bits are fixed to 10 and the other two come from the digest.
  EXPECT_TRUE(
      std::regex_match(uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                        "[0-9a-f]{12}")))
      << uuid;
  // The results' matches are no input; the arguments, their boundaries, the time and kind are.
  std::vector<Result> withMatches = ab;
  withMatches[0].Matches = {Make("MIT", 1, "LICENSE", Evidence::Text)};
  EXPECT_EQ(DocumentUUID("spdx", withMatches, Settings()), uuid);
  SBOMSettings later = Settings();
  later.created += 1;
  // Joined without lengths, "ab", "c" and "a", "bc" would both read "abc"; the UUIDs differ
  // because each argument's length is part of the input.
  const std::vector<Result> split = {{"a", {}, ""}, {"bc", {}, ""}};
  EXPECT_NE(DocumentUUID("spdx", split, Settings()), uuid);
  EXPECT_NE(DocumentUUID("spdx", ab, later), uuid);
  EXPECT_NE(DocumentUUID("cyclonedx", ab, Settings()), uuid);
}

TEST(IdStringTest, KeepsIdStringsAndSetsOthersApart) {
  const std::regex idstring("[A-Za-z0-9.-]+");
  EXPECT_EQ(IdString("LICENSE.md"), "LICENSE.md");
  EXPECT_EQ(IdString("Apache-2.0"), "Apache-2.0");
  // Five of these texts reduce to "a-b" and four to a lone "-", so just the digest tells them
  // apart. The 65 letters are one past the limit: 64 are kept, and "-" with 8 digits makes 73
  // bytes, the longest result possible.
  const std::string texts[] = {"a/b",
                               "a_b",
                               "a b",
                               "a\nb",
                               "",
                               "/",
                               "\xff\xfe",
                               std::string(65, 'x'),
                               "é",
                               "a//b",
                               std::string(1, '\0')};
  std::set<std::string> ids;
  for (const std::string& t : texts) {
    const std::string id = IdString(t);
    EXPECT_TRUE(std::regex_match(id, idstring)) << id;
    EXPECT_LE(id.size(), 64u + 9u) << id;
    ids.insert(id);
  }
  // A set drops duplicates, so equal sizes prove that no two texts share an identifier.
  EXPECT_EQ(ids.size(), std::size(texts));
  EXPECT_TRUE(IdString("a/b").starts_with("a-b-"));
}

// The second "x" takes "x-2", so a later request for "x-2" itself has to move on to "x-2-2". The
// last "x" finds both "x" and "x-2" taken and gets "x-3".
TEST(UniqueIdsTest, NumbersRepeats) {
  UniqueIds ids;
  EXPECT_EQ(ids.Take("x"), "x");
  EXPECT_EQ(ids.Take("x"), "x-2");
  EXPECT_EQ(ids.Take("x-2"), "x-2-2");
  EXPECT_EQ(ids.Take("x"), "x-3");
}

TEST(TermOfTest, EachKindOfLicense) {
  using K = LicenseTerm::Kind;
  // An expected id ending in "-" is a prefix, because 8 digest digits follow wherever the text had
  // to be altered. "Custom" is already a valid idstring and gets no digest. "MIT WITH MIT" is a
  // reference because MIT is not among the exceptions, and "LicenseRef-a b" is no valid reference
  // name, so the whole text is reduced behind a new prefix.
  const struct {
    std::string license;
    K kind;
    std::string id;  // "LicenseRef-*": a prefix
    bool compound;
  } cases[] = {
      {"MIT", K::Listed, "MIT", false},
      {"deprecated_GPL-2.0", K::Listed, "GPL-2.0", false},
      {"LLVM-exception", K::Exception, "LLVM-exception", false},
      {"MIT OR Apache-2.0", K::Expression, "MIT OR Apache-2.0", true},
      {"mit or(Apache-2.0 )", K::Reference, "LicenseRef-mit-or-Apache-2.0-", false},
      {"(MIT AND ISC) OR GPL-2.0-only", K::Expression, "(MIT AND ISC) OR GPL-2.0-only", true},
      {"GPL-2.0-only WITH Classpath-exception-2.0", K::Expression,
       "GPL-2.0-only WITH Classpath-exception-2.0", false},
      {"MIT OR Unknown-1.0", K::Reference, "LicenseRef-MIT-OR-Unknown-1.0-", false},
      {"MIT WITH MIT", K::Reference, "LicenseRef-MIT-WITH-MIT-", false},
      {"GPL-2.0 or later", K::Reference, "LicenseRef-GPL-2.0-or-later-", false},
      {"Custom", K::Reference, "LicenseRef-Custom", false},
      {"LicenseRef-acme", K::Reference, "LicenseRef-acme", false},
      {"LicenseRef-a b", K::Reference, "LicenseRef-LicenseRef-a-b-", false},
      {"deprecated_Unknown", K::Reference, "LicenseRef-deprecated-Unknown-", false},
      {"", K::Reference, "LicenseRef-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.license);
    const LicenseTerm term = TermOf(Make(c.license, 1, "F", Evidence::Declared), kListed);
    EXPECT_EQ(term.kind, c.kind);
    // Comparing the start alone keeps digest values out of the table; the pattern check below
    // still covers the whole identifier.
    if (c.kind == K::Reference && c.id.ends_with('-')) {
      EXPECT_TRUE(term.id.starts_with(c.id)) << term.id;
    } else if (c.kind == K::Reference && c.id == "LicenseRef-") {
      EXPECT_TRUE(term.id.starts_with(c.id)) << term.id;
    } else {
      EXPECT_EQ(term.id, c.id);
    }
    EXPECT_EQ(term.compound, c.compound);
    // The text must come back as reported, with "deprecated_" where it had one, even when the
    // identifier drops it.
    EXPECT_EQ(term.text, c.license);
    if (c.kind == K::Reference) {
      // This also covers the empty license, whose identifier would be a bare "LicenseRef-" without
      // the digest digits.
      EXPECT_TRUE(std::regex_match(term.id, std::regex("LicenseRef-[A-Za-z0-9.-]+"))) << term.id;
    }
  }
}

// A license of a declared expression stands for the expression; a text's match never does.
TEST(TermOfTest, DeclaredLicenseOfAnExpression) {
  Match apache = Make("Apache-2.0", 1, "Cargo.toml", Evidence::Declared);
  apache.Expression = "MIT OR Apache-2.0";
  const LicenseTerm term = TermOf(apache, kListed);
  EXPECT_EQ(term.kind, LicenseTerm::Kind::Expression);
  EXPECT_EQ(term.id, "MIT OR Apache-2.0");
  EXPECT_TRUE(term.compound);
  // Both identifiers are expected although the match itself names just Apache-2.0, since the term
  // stands for the whole expression.
  EXPECT_EQ(term.licenses, (std::vector<std::string>{"MIT", "Apache-2.0"}));
  Match text = Make("MIT", 1, "LICENSE", Evidence::Text);
  // The expression is set here on purpose: with text evidence it must be ignored, and the match's
  // own license used.
  text.Expression = "MIT OR Apache-2.0";
  EXPECT_EQ(TermOf(text, kListed).id, "MIT");
}

// The tag-value document read back: each "Tag: value" line, a <text> value over lines.
struct TagValue {
  std::vector<std::pair<std::string, std::string>> tags;
  std::vector<std::string> errors;
};

// Problems are collected in errors instead of stopping the test, so one comparison with an empty
// list shows them together. Reading ends early at a missing final newline or an unclosed <text>,
// because no sure place to go on is left.
TagValue ReadTagValue(const std::string& doc) {
  TagValue out;
  std::size_t at = 0;
  const std::regex line("([A-Za-z]+): (.*)");
  while (at < doc.size()) {
    std::size_t end = doc.find('\n', at);
    if (end == std::string::npos) {
      out.errors.push_back("no final newline");
      break;
    }
    std::string l = doc.substr(at, end - at);
    at = end + 1;
    // Blank lines only separate sections and carry no tag.
    if (l.empty()) continue;
    std::smatch m;
    if (!std::regex_match(l, m, line)) {
      out.errors.push_back("not a tag line: " + l);
      continue;
    }
    std::string value = m[2];
    if (value.starts_with("<text>")) {
      // The value runs to the first "</text>", across lines.
      const std::size_t start = at - l.size() - 1 + m.position(2) + 6;
      const std::size_t close = doc.find("</text>", start);
      if (close == std::string::npos) {
        out.errors.push_back("unclosed <text>");
        break;
      }
      value = doc.substr(start, close - start);
      // Skips the 7 bytes of "</text>"; a line break has to follow, and is stepped over so that
      // the next round begins on a fresh line.
      at = close + 7;
      if (at >= doc.size() || doc[at] != '\n') out.errors.push_back("text after </text>");
      ++at;
    }
    out.tags.emplace_back(m[1], value);
  }
  return out;
}

bool ParsesBack(const std::string& expression) {
  if (expression == "NOASSERTION" || expression == "NONE") return true;
  auto parsed = licensedb::internal::declared::parseExpression(expression);
  return parsed.has_value() && !licensedb::internal::declared::isProse(*parsed);
}

TEST(SPDXTagValueTest, EveryRequiredFieldAndAPackagePerProject) {
  const std::vector<Result> results = Projects();
  const std::string doc = SPDXTagValue(results, Settings());
  const TagValue read = ReadTagValue(doc);
  // Compared with an empty list rather than by size, so that a failure prints the messages.
  EXPECT_EQ(read.errors, std::vector<std::string>{});

  // The document's fields come first, once each.
  const std::vector<std::pair<std::string, std::string>> head(read.tags.begin(),
                                                              read.tags.begin() + 7);
  EXPECT_EQ(head[0], (std::pair<std::string, std::string>{"SPDXVersion", "SPDX-2.3"}));
  EXPECT_EQ(head[1], (std::pair<std::string, std::string>{"DataLicense", "CC0-1.0"}));
  EXPECT_EQ(head[2], (std::pair<std::string, std::string>{"SPDXID", "SPDXRef-DOCUMENT"}));
  EXPECT_EQ(head[3].first, "DocumentName");
  // The namespace ends in the UUID of these very inputs, so the same results and settings give the
  // same namespace again.
  EXPECT_EQ(head[4], (std::pair<std::string, std::string>{
                         "DocumentNamespace", "https://spdx.org/spdxdocs/verdaxis-" +
                                                  DocumentUUID("spdx", results, Settings())}));
  EXPECT_EQ(head[5], (std::pair<std::string, std::string>{"Creator", "Tool: verdaxis-1.2.3"}));
  EXPECT_EQ(head[6], (std::pair<std::string, std::string>{"Created", "2027-01-03T00:00:00Z"}));

  // Packages, files and extracted licenses, each with its own fields.
  struct Section {
    std::string kind, id;
    // A multimap, because tags such as LicenseInfoInFile may repeat within one section, and the
    // checks below count them.
    std::multimap<std::string, std::string> fields;
  };
  std::vector<Section> sections;
  // The document's own identifier is entered first, so a package or file that reuses it is
  // reported as a repeat.
  std::set<std::string> ids = {"SPDXRef-DOCUMENT"}, described, defined, referenced;
  for (std::size_t i = 7; i < read.tags.size(); ++i) {
    const auto& [tag, value] = read.tags[i];
    // These three tags open a section, and the tags after them belong to it until the next one
    // opens.
    if (tag == "PackageName" || tag == "FileName" || tag == "LicenseID") {
      sections.push_back({tag, "", {}});
    }
    // Relationships name both their ends themselves, so they are kept out of the section they
    // happen to follow.
    if (tag == "Relationship") {
      std::smatch m;
      const std::regex rel(
          "(SPDXRef-[A-Za-z0-9.-]+) (DESCRIBES|CONTAINS) (SPDXRef-[A-Za-z0-9.-]+)");
      ASSERT_TRUE(std::regex_match(value, m, rel)) << value;
      if (m[2] == "DESCRIBES") described.insert(m[3]);
      continue;
    }
    ASSERT_FALSE(sections.empty()) << tag << " outside a section";
    sections.back().fields.emplace(tag, value);
    if (tag == "SPDXID") {
      EXPECT_TRUE(std::regex_match(value, std::regex("SPDXRef-[A-Za-z0-9.-]+"))) << value;
      // insert() reports whether the value was new, which makes this the test for unique
      // identifiers across packages and files. The last project repeats the first one's argument
      // to put it to use.
      EXPECT_TRUE(ids.insert(value).second) << "repeated " << value;
      sections.back().id = value;
    }
    if (tag == "LicenseID") defined.insert(value);
  }
  // Expects the tag exactly once and returns its value. A missing tag is reported and gives an
  // empty string, so the remaining checks still run. Some calls below drop the value and want the
  // count alone.
  auto one = [](const Section& s, const std::string& tag) {
    EXPECT_EQ(s.fields.count(tag), 1u) << s.id << " " << tag;
    auto it = s.fields.find(tag);
    return it == s.fields.end() ? std::string() : it->second;
  };
  std::vector<std::string> names, concluded, declared;
  for (const Section& s : sections) {
    if (s.kind == "PackageName") {
      names.push_back(one(s, "PackageName"));
      EXPECT_TRUE(described.contains(s.id)) << s.id;
      const std::string analysed = one(s, "FilesAnalyzed");
      // The verification code is computed over a package's files, so it has to be present exactly
      // when files were analysed.
      EXPECT_EQ(s.fields.count("PackageVerificationCode"), analysed == "true" ? 1u : 0u);
      if (analysed == "false") {
        EXPECT_EQ(s.fields.count("PackageLicenseInfoFromFiles"), 0u);
      }
      concluded.push_back(one(s, "PackageLicenseConcluded"));
      declared.push_back(one(s, "PackageLicenseDeclared"));
      EXPECT_EQ(one(s, "PackageCopyrightText"), "NOASSERTION");
      one(s, "PackageDownloadLocation");
    } else if (s.kind == "FileName") {
      EXPECT_TRUE(std::regex_match(one(s, "FileChecksum"), std::regex("SHA1: [0-9a-f]{40}")));
      EXPECT_GE(s.fields.count("LicenseInfoInFile"), 1u) << s.id;
    } else {
      one(s, "ExtractedText");
      one(s, "LicenseName");
    }
    for (const char* tag : {"PackageLicenseConcluded", "PackageLicenseDeclared",
                            "PackageLicenseInfoFromFiles", "LicenseInfoInFile"}) {
      auto [from, to] = s.fields.equal_range(tag);
      for (auto it = from; it != to; ++it) {
        EXPECT_TRUE(ParsesBack(it->second)) << tag << ": " << it->second;
        // value_or returns a new Expression by value, and the loop keeps that temporary alive
        // while it walks licenses. A value that does not parse falls back to a default Expression
        // here; the check above has already reported it.
        for (const std::string& l : licensedb::internal::declared::parseExpression(it->second)
                                        .value_or(licensedb::internal::declared::Expression{})
                                        .licenses) {
          if (l.starts_with("LicenseRef-")) referenced.insert(l);
        }
      }
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"/src/a b", "https://<redacted>@example.org/x.git",
                                             "declared", "gone", "empty", "/src/a b"}));
  // Every LicenseRef- used is defined, and only those.
  EXPECT_EQ(referenced, defined);
  // Stops the test here if the number is wrong, since the lines below index up to 5.
  ASSERT_EQ(concluded.size(), 6u);
  // The prefix "deprecated_" is gone, and the terms keep the order of the matches.
  EXPECT_EQ(concluded[0], "MIT AND GPL-2.0");
  // The exception of LICENSE.TXT follows its license; the one of NOTICE stands alone.
  EXPECT_TRUE(std::regex_match(
      concluded[1], std::regex("Apache-2.0 WITH LLVM-exception AND LicenseRef-Classpath-exception-"
                               "2.0-[0-9a-f]{8}|Apache-2.0 WITH LLVM-exception AND "
                               "LicenseRef-Classpath-exception-2.0")))
      << concluded[1];
  // The OR expression needs parentheses inside the AND chain, the WITH one does not. The free text
  // turns into words joined by single "-", because ": ", the line break, " </" and "> " each
  // collapse to one; 8 digest digits follow.
  EXPECT_TRUE(std::regex_match(
      concluded[2],
      std::regex(R"(\(MIT OR Apache-2.0\) AND GPL-2.0-only WITH Classpath-exception-2.0 AND )"
                 R"(LicenseRef-Custom-license-see-the-file-text-X-[0-9a-f]{8} AND ISC)")))
      << concluded[2];
  // Declared: all but the license a text showed.
  EXPECT_EQ(declared[2] + " AND ISC", concluded[2]);
  // Neither an error nor a missing license says anything about the license itself, so both must
  // give NOASSERTION. The first project has text evidence alone, so nothing was declared for it.
  EXPECT_EQ(concluded[3], "NOASSERTION");
  EXPECT_EQ(concluded[4], "NOASSERTION");
  EXPECT_EQ(declared[0], "NOASSERTION");
  EXPECT_EQ(concluded[5], "LicenseRef-acme");

  // The evidence files of the first project: those with a digest, each once.
  std::vector<std::pair<std::string, std::string>> files;
  for (const Section& s : sections) {
    // The number in the identifier is the project's position counted from 1, which picks out the
    // first project's files.
    if (s.kind == "FileName" && s.id.starts_with("SPDXRef-File-1-")) {
      files.emplace_back(one(s, "FileName"), one(s, "FileChecksum"));
    }
  }
  EXPECT_EQ(files, (std::vector<std::pair<std::string, std::string>>{
                       {"./LICENSE", "SHA1: " + kSHA1}, {"./COPYING", "SHA1: " + kSHA1b}}));
  // A download location for the repository only, its credentials as the argument hides them.
  EXPECT_NE(doc.find("PackageDownloadLocation: git+https://%3Credacted%3E@example.org/x.git\n"),
            std::string::npos);
  // Free text keeps its lines, and cannot end its <text> early.
  EXPECT_NE(doc.find("ExtractedText: <text>Custom license: see\nthe file </ text> X</text>\n"),
            std::string::npos);
  EXPECT_NE(doc.find("PackageComment: <text>could not clone repo from gone: no such file</text>"),
            std::string::npos);
}

// The JSON form is compared with the tag-value form as read back, list by list and in order, so
// the two writers cannot drift apart in these fields. Unlike the package fields, relationships are
// compared by number alone.
TEST(SPDXJSONTest, TheSameDocumentAsJSON) {
  const std::vector<Result> results = Projects();
  const auto doc = nlohmann::json::parse(SPDXJSON(results, Settings()));
  const TagValue tv = ReadTagValue(SPDXTagValue(results, Settings()));
  // Collects the values of one tag in document order, so they line up with the JSON arrays.
  auto tags = [&](const std::string& tag) {
    std::vector<std::string> values;
    for (const auto& [t, v] : tv.tags) {
      if (t == tag) values.push_back(v);
    }
    return values;
  };
  EXPECT_EQ(doc["spdxVersion"], "SPDX-2.3");
  EXPECT_EQ(doc["dataLicense"], "CC0-1.0");
  EXPECT_EQ(doc["SPDXID"], "SPDXRef-DOCUMENT");
  EXPECT_EQ(doc["name"], tags("DocumentName")[0]);
  EXPECT_EQ(doc["documentNamespace"], tags("DocumentNamespace")[0]);
  EXPECT_EQ(doc["creationInfo"]["created"], "2027-01-03T00:00:00Z");
  EXPECT_EQ(doc["creationInfo"]["creators"], nlohmann::json::array({"Tool: verdaxis-1.2.3"}));
  std::vector<std::string> names, concluded, declared, fileNames, fileChecksums, extracted;
  for (const auto& p : doc["packages"]) {
    names.push_back(p["name"]);
    concluded.push_back(p["licenseConcluded"]);
    declared.push_back(p["licenseDeclared"]);
    // Without analysed files, both the verification code and the licenses from files have to be
    // absent, not empty.
    EXPECT_EQ(p["filesAnalyzed"].get<bool>(), p.contains("packageVerificationCode"));
    EXPECT_EQ(p["filesAnalyzed"].get<bool>(), p.contains("licenseInfoFromFiles"));
    EXPECT_EQ(p["copyrightText"], "NOASSERTION");
  }
  for (const auto& f : doc["files"]) {
    fileNames.push_back(f["fileName"]);
    ASSERT_EQ(f["checksums"].size(), 1u);
    EXPECT_EQ(f["checksums"][0]["algorithm"], "SHA1");
    // Puts the algorithm in front, as the tag-value form writes it, so that both lists can be
    // compared directly.
    fileChecksums.push_back("SHA1: " + f["checksums"][0]["checksumValue"].get<std::string>());
  }
  // Only tag-value needs "</text>" kept from ending its value.
  for (const auto& e : doc["hasExtractedLicensingInfos"]) {
    // Applies to the JSON text the same change that the tag-value writer makes, after which the
    // two must be equal.
    extracted.push_back(std::regex_replace(e["extractedText"].get<std::string>(),
                                           std::regex("</text>"), "</ text>"));
  }
  EXPECT_EQ(names, tags("PackageName"));
  EXPECT_EQ(concluded, tags("PackageLicenseConcluded"));
  EXPECT_EQ(declared, tags("PackageLicenseDeclared"));
  EXPECT_EQ(fileNames, tags("FileName"));
  EXPECT_EQ(fileChecksums, tags("FileChecksum"));
  EXPECT_EQ(extracted, tags("ExtractedText"));
  EXPECT_EQ(doc["relationships"].size(), tags("Relationship").size());
}

TEST(CycloneDXTest, LicensesFollowTheirEvidence) {
  auto bom = CycloneDX(Projects(), Settings());
  ASSERT_TRUE(bom) << bom.error().Text();
  const auto doc = nlohmann::json::parse(*bom);
  EXPECT_EQ(doc["bomFormat"], "CycloneDX");
  EXPECT_EQ(doc["specVersion"], "1.6");
  EXPECT_EQ(doc["serialNumber"], "urn:uuid:" + DocumentUUID("cyclonedx", Projects(), Settings()));
  EXPECT_EQ(doc["metadata"]["timestamp"], "2027-01-03T00:00:00Z");
  EXPECT_EQ(doc["metadata"]["tools"]["components"][0],
            (nlohmann::json{{"type", "application"}, {"name", "verdaxis"}, {"version", "1.2.3"}}));
  const auto& c = doc["components"];
  ASSERT_EQ(c.size(), 6u);
  std::set<std::string> refs;
  // Two components come from the same argument, so six different references show that repeats are
  // set apart.
  for (const auto& component : c) refs.insert(component["bom-ref"]);
  EXPECT_EQ(refs.size(), 6u);

  // Text evidence: identifiers, concluded; the files with what each showed.
  EXPECT_EQ(c[0]["licenses"], nlohmann::json::parse(R"j([
    {"license": {"id": "MIT", "acknowledgement": "concluded"}},
    {"license": {"id": "GPL-2.0", "acknowledgement": "concluded"}}])j"));
  // One file that showed two licenses is one occurrence with both in its context, joined by "; ".
  // The context keeps the license as reported, "deprecated_" included, while the license list
  // above uses the listed identifier.
  EXPECT_EQ(c[0]["evidence"]["occurrences"], nlohmann::json::parse(R"j([
    {"location": "LICENSE", "additionalContext": "MIT (confidence 1)"
},
    {"location": "COPYING",
     "additionalContext": "MIT (confidence 0.9); deprecated_GPL-2.0 (confidence 0.8)"},
    {"location": "big/LICENSE", "additionalContext": "deprecated_GPL-2.0 (confidence 0.7)"}])j"));
  EXPECT_EQ(c[1]["externalReferences"][0]["url"], "https://%3Credacted%3E@example.org/x.git");
  // A declared expression makes one expression of all; acknowledged as concluded, since ISC
  // came from a text.
  ASSERT_EQ(c[2]["licenses"].size(), 1u);
  // Here the whole component is described by a single expression, so references and listed
  // identifiers appear together in one string.
  const std::string expression = c[2]["licenses"][0]["expression"];
  EXPECT_TRUE(ParsesBack(expression)) << expression;
  EXPECT_TRUE(expression.starts_with(
      "(MIT OR Apache-2.0) AND GPL-2.0-only WITH Classpath-exception-2.0 AND LicenseRef-Custom"))
      << expression;
  EXPECT_EQ(c[2]["licenses"][0]["acknowledgement"], "concluded");
  // ISC alone is expected as license evidence, because the other licenses of this project were
  // declared and not found in a text.
  EXPECT_EQ(c[2]["evidence"]["licenses"],
            nlohmann::json::parse(R"j([{"license": {"id": "ISC"}}])j"));
  // An error is a property; no license, no licenses.
  EXPECT_EQ(c[3]["properties"][0]["name"], "verdaxis:error");
  // This project's error says that no license was found; the member must be absent rather than an
  // empty array.
  EXPECT_FALSE(c[4].contains("licenses"));
  // Declared alone: a named license, declared, and no license evidence.
  EXPECT_EQ(c[5]["licenses"], nlohmann::json::parse(R"j([
    {"license": {"name": "LicenseRef-acme", "acknowledgement": "declared"}}])j"));
  EXPECT_FALSE(c[5]["evidence"].contains("licenses"));

  // The match's own confidence is a valid 1 and the NaN sits in its file entry, so this shows that
  // file confidences are checked too. The error starts with the project's argument.
  std::vector<Result> bad = {{"p", {Make("MIT", 1, "F", Evidence::Text, {{"F", NAN, ""}})}, ""}};
  auto failed = CycloneDX(bad, Settings());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "p: unsupported value: NaN");
}

}  // namespace
}  // namespace verdaxis::cli
