// License files written in Markdown, reStructuredText and HTML reach the matcher as the text a
// reader sees and are identified by the real database, end to end through Detect.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "licensedb/filer/testing/temp_dir.h"
#include "licensedb/licensedb.h"

namespace licensedb {
namespace {

std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(VERDAXIS_TESTDATA) + "/markup/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct MarkupCase {
  std::string file;
  std::string license;
};

class DetectMarkupTest : public testing::TestWithParam<MarkupCase> {};

TEST_P(DetectMarkupTest, ConvertedFileYieldsItsLicenseFirst) {
  const MarkupCase& c = GetParam();
  const std::string content = readFixture(c.file);
  ASSERT_FALSE(content.empty()) << c.file;
  filer::testing::TempDir dir;
  dir.write(c.file, content);
  auto source = filer::FromDirectory(dir.path());
  ASSERT_TRUE(source.has_value());
  auto found = Detect(**source);
  ASSERT_TRUE(found.has_value()) << found.error().Text();
  std::string best;
  float bestConfidence = 0;
  for (const auto& [id, match] : *found) {
    if (match.Confidence > bestConfidence) best = id, bestConfidence = match.Confidence;
  }
  EXPECT_EQ(best, c.license);
  EXPECT_GE(bestConfidence, 0.95f);
  EXPECT_EQ(found->at(c.license).File, c.file);
}

// The same bytes under a name whose extension case differs are not converted, and the markup
// left in the text costs confidence.
TEST(DetectMarkupTest, UnconvertedMarkupScoresLower) {
  const std::string content = readFixture("LICENSE.html");
  filer::testing::TempDir converted, raw;
  converted.write("LICENSE.html", content);
  raw.write("LICENSE.HTML", content);
  auto a = Detect(**filer::FromDirectory(converted.path()));
  auto b = Detect(**filer::FromDirectory(raw.path()));
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(a->contains("ISC"));
  float rawConfidence = b.has_value() && b->contains("ISC") ? b->at("ISC").Confidence : 0;
  EXPECT_GT(a->at("ISC").Confidence, rawConfidence);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DetectMarkupTest,
                         testing::Values(MarkupCase{"LICENSE.md", "MIT"},
                                         MarkupCase{"LICENSE.rst", "BSD-3-Clause"},
                                         MarkupCase{"LICENSE.html", "ISC"}),
                         [](const testing::TestParamInfo<MarkupCase>& param) {
                           const std::string& f = param.param.file;
                           return f.substr(f.find('.') + 1);
                         });

}  // namespace
}  // namespace licensedb
