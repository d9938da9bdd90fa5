// Projects whose only evidence is a README, identified end to end through Detect with the real
// database, README search and Markdown converter. Built as its own binary: it needs the
// whole library, not only the database.
#include <gtest/gtest.h>

#include <string>

#include "licensedb/filer/filer.h"
#include "licensedb/licensedb.h"

namespace licensedb {
namespace {

struct ReadmeProject {
  std::string dir;  // under testdata/readme
  std::string license;
  float atLeast;
  std::string file;
};

std::string projectName(const testing::TestParamInfo<ReadmeProject>& p) { return p.param.dir; }

class ReadmeDetectTest : public testing::TestWithParam<ReadmeProject> {};

TEST_P(ReadmeDetectTest, ReportsTheReadmeLicense) {
  const ReadmeProject& p = GetParam();
  auto source = filer::FromDirectory(std::string(VERDAXIS_TESTDATA) + "/readme/" + p.dir);
  ASSERT_TRUE(source.has_value()) << source.error().Text();
  auto found = Detect(**source);
  ASSERT_TRUE(found.has_value()) << found.error().Text();
  ASSERT_TRUE(found->contains(p.license)) << p.dir;
  const api::LicenseEvidence& match = found->at(p.license);
  EXPECT_GE(match.Confidence, p.atLeast) << p.dir;
  EXPECT_EQ(match.File, p.file) << p.dir;
  for (const auto& [license, other] : *found) {
    EXPECT_LE(other.Confidence, match.Confidence) << p.dir << ": " << license << " ranks higher";
  }
}

INSTANTIATE_TEST_SUITE_P(Projects, ReadmeDetectTest,
                         testing::Values(
                             // "Licensed under the MIT License" under a Markdown heading.
                             ReadmeProject{"mit", "MIT", 1.0F, "README.md"},
                             // "released under the Apache License 2.0".
                             ReadmeProject{"apache", "Apache-2.0", 1.0F, "README.md"},
                             // A license URL in a README without an extension.
                             ReadmeProject{"url", "MIT", 1.0F, "README"},
                             // A Markdown license file that the README names by its path.
                             ReadmeProject{"reference", "MIT", 0.95F, "README.md"}),
                         projectName);

}  // namespace
}  // namespace licensedb
