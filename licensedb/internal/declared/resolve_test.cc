/*
 * Checks Resolver against a small license list, mostly through one shared instance that builds its
 * own name index. Tables of cases cover single identifiers and free text, and further tests pass
 * in manifest declarations of several kinds. The last test supplies an index from outside to show
 * that it replaces the built-in one.
 */
#include "licensedb/internal/declared/resolve.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace licensedb::internal::declared {
namespace {

using testing::ElementsAre;

// A part of the list, with the deprecated "GPL-2.0" and "GPL-2.0+" beside their successors.
constexpr std::string_view kLicenses[] = {
    "MIT",      "Apache-2.0",   "BSD-3-Clause",     "GPL-2.0-only", "GPL-2.0-or-later", "GPL-2.0",
    "GPL-2.0+", "GPL-3.0-only", "GPL-3.0-or-later", "MPL-1.1",      "LGPL-2.1-only",    "ISC",
};
constexpr std::string_view kExceptions[] = {"Classpath-exception-2.0"};

// Built on the first call and then shared by the tests, which works because the lookups are const
// and leave no state behind.
const Resolver& resolver() {
  static const Resolver r(kLicenses, kExceptions);
  return r;
}

TEST(Resolver, License) {
  // The cases follow the order of the lookups: listed, listed without its "+", reference, alias,
  // unknown. The lone "+" must come back whole, not as an empty identifier with orLater set.
  const struct {
    std::string written;
    std::string id;
    Resolution how;
    bool orLater;
  } cases[] = {
      {"MIT", "MIT", Resolution::Listed, false},
      {"mit", "MIT", Resolution::Listed, false},
      {"apache-2.0", "Apache-2.0", Resolution::Listed, false},
      // Deprecated identifiers stand as they are.
      {"GPL-2.0+", "GPL-2.0+", Resolution::Listed, false},
      {"gpl-2.0", "GPL-2.0", Resolution::Listed, false},
      // A "+" the list has no identifier for.
      {"MPL-1.1+", "MPL-1.1", Resolution::Listed, true},
      {"LicenseRef-Acme", "LicenseRef-Acme", Resolution::Reference, false},
      {"DocumentRef-d:LicenseRef-x", "DocumentRef-d:LicenseRef-x", Resolution::Reference, false},
      // Through the name index: the alias table and the current identifiers' words, which the
      // deprecated GPL-2.0 must not make ambiguous.
      {"GPLv2+", "GPL-2.0-or-later", Resolution::Alias, false},
      {"GPLv2", "GPL-2.0-only", Resolution::Alias, false},
      {"Apache2", "Apache-2.0", Resolution::Alias, false},
      {"Expat", "MIT", Resolution::Alias, false},
      {"BSD", "BSD", Resolution::Unknown, false},
      {"Foo-1.0", "Foo-1.0", Resolution::Unknown, false},
      {"+", "+", Resolution::Unknown, false},
  };
  for (const auto& c : cases) {
    // Compares the whole struct, so a right id reached by the wrong route, or with a wrong
    // orLater, still fails.
    EXPECT_EQ(resolver().license(c.written), (ResolvedId{c.written, c.id, c.how, c.orLater}))
        << c.written;
  }
  EXPECT_EQ(resolver().exception("classpath-exception-2.0").id, "Classpath-exception-2.0");
  EXPECT_EQ(resolver().exception("OpenSSL-exception").how, Resolution::Unknown);
}

// Flattens results to ids for short expectations; the "?" tells an Unknown from a resolved license
// whose id happens to equal the written text.
std::vector<std::string> ids(const std::vector<ResolvedId>& resolved) {
  std::vector<std::string> out;
  for (const ResolvedId& r : resolved) {
    out.push_back(r.id + (r.how == Resolution::Unknown ? "?" : ""));
  }
  return out;
}

TEST(Resolver, Text) {
  // "BSD" and "BSD License" both end as Unknown, but only the first parses, so only it has an
  // expression. The expression keeps the case of its input ("mit OR apache-2.0") while the
  // licenses take the list's spelling.
  const struct {
    std::string text;
    std::string expression;
    std::vector<std::string> licenses;  // "?" marks Unknown
  } cases[] = {
      {"mit OR apache-2.0", "mit OR apache-2.0", {"MIT", "Apache-2.0"}},
      {"The MIT License", "", {"MIT"}},
      {"  GPLv2+ ", "GPLv2+", {"GPL-2.0-or-later"}},
      {"GNU General Public License v3 or later", "", {"GPL-3.0-or-later"}},
      {"Apache License, Version 2.0", "", {"Apache-2.0"}},
      {"Apache 2.0 or MIT", "", {"Apache-2.0", "MIT"}},
      {"MIT/X11, MIT", "", {"MIT"}},
      {"BSD License", "", {"BSD License?"}},
      {"public domain", "", {"public domain?"}},
      {"BSD", "BSD", {"BSD?"}},
      // Prose that parses as an expression is read as a name.
      {"GPL-2.0 or later", "", {"GPL-2.0-or-later"}},
      {"GPL-3.0 or any later", "", {"GPL-3.0-or-later"}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    const ResolvedDeclaration r = resolver().resolve(c.text);
    EXPECT_EQ(r.expression, c.expression) << c.text;
    EXPECT_EQ(ids(r.licenses), c.licenses) << c.text;
  }
  // A lower-case "with" is accepted too, and the exception lands in its own vector, not among the
  // licenses.
  const ResolvedDeclaration with = resolver().resolve("GPL-2.0-only with classpath-exception-2.0");
  EXPECT_THAT(ids(with.licenses), ElementsAre("GPL-2.0-only"));
  EXPECT_THAT(ids(with.exceptions), ElementsAre("Classpath-exception-2.0"));
}

TEST(Resolver, Declarations) {
  Declaration expression = declarationOf("MIT AND isc", "license");
  EXPECT_THAT(ids(resolver().resolve(expression).licenses), ElementsAre("MIT", "ISC"));
  Declaration name = declarationOf("Apache License 2.0", "name");
  // Pins the kind first: resolve branches on it, so another kind would exercise a different path
  // than the one meant here.
  ASSERT_EQ(name.kind, DeclarationKind::Name);
  EXPECT_THAT(ids(resolver().resolve(name).licenses), ElementsAre("Apache-2.0"));
  Declaration text = declarationOf("Permission is granted under the ISC License\nto anyone.", "t");
  ASSERT_EQ(text.kind, DeclarationKind::Text);
  EXPECT_THAT(ids(resolver().resolve(text).licenses), ElementsAre("ISC"));
  // The same words passed as a plain string would give one Unknown; as a Text they give nothing.
  EXPECT_THAT(resolver().resolve(declarationOf("Some text\nwithout names", "t")).licenses,
              testing::IsEmpty());
  Declaration file;
  file.kind = DeclarationKind::File;
  // A valid identifier on purpose: a File declaration must give nothing even when its path looks
  // like a license.
  file.file = "MIT";
  EXPECT_TRUE(resolver().resolve(file).licenses.empty());
}

TEST(Resolver, GivenIndex) {
  // Declared before the resolver, which keeps only a pointer to it, so the index is destroyed
  // last.
  nlp::LicenseNames names;
  // The id shares no words with the name, so an answer of MIT can only come from this index.
  names.add("Acme Public License", "MIT", nlp::LicenseNames::Source::FullName);
  const Resolver r(kLicenses, kExceptions, &names);
  EXPECT_THAT(ids(r.resolve("Acme Public License").licenses), ElementsAre("MIT"));
  // Only the given index is asked: the alias table is not.
  EXPECT_THAT(ids(r.resolve("Expat").licenses), ElementsAre("Expat?"));
  // Listed identifiers come from the resolver's own map and need no entry in the given index.
  EXPECT_THAT(ids(r.resolve("mit").licenses), ElementsAre("MIT"));
}

}  // namespace
}  // namespace licensedb::internal::declared
