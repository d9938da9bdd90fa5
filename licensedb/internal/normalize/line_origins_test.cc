#include "licensedb/internal/normalize/line_origins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "licensedb/internal/normalize/normalize.h"

namespace licensedb::internal::normalize {
namespace {

struct Case {
  std::string name;
  std::string raw;
  std::vector<int32_t> origins;
};

class LineOriginsTest : public testing::TestWithParam<Case> {};

TEST_P(LineOriginsTest, EachNormalizedLineToItsRawLine) {
  const Case& c = GetParam();
  EXPECT_EQ(LineOrigins(c.raw, LicenseText(c.raw, 1)), c.origins) << LicenseText(c.raw, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LineOriginsTest,
    testing::Values(
        // Blank lines and dropped notices leave gaps in the numbering.
        Case{"dropped",
             "Copyright (c) 2020 A\n\n  Permission is granted.\nAll rights reserved.\nNo "
             "warranty.\n",
             {3, 5, 0}},
        // Every kind of line end counts once.
        Case{"line_ends", "one\r\ntwo\rthree\nfour", {1, 2, 3, 4}},
        // A heading leaves an empty line that comes from none.
        Case{"heading", "MIT License\n\nPermission is granted.\n", {1, 0, 3, 0}},
        // A list marker goes, its line stays.
        Case{"list", "Terms:\n1. Keep this notice.\n2. Do no harm.\n", {1, 2, 3, 0}},
        // An empty text is one empty line, from none.
        Case{"empty", "", {0}}),
    [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace
}  // namespace licensedb::internal::normalize
