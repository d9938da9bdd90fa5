#include "cmd/verdaxis/report.h"

#include <limits>

#include <gtest/gtest.h>

namespace verdaxis::cli {
namespace {

using licensedb::Evidence;
using licensedb::Match;
using licensedb::Result;

const std::vector<Result> kMIT = {{".", {{"MIT", 0.95f, "LICENSE"}}, ""}};

Match declared(std::string license, std::string file, bool unknown = false) {
  Match m{std::move(license), 1.0f, std::move(file), Evidence::Declared};
  m.Unknown = unknown;
  return m;
}

TEST(TextReportTest, Layout) {
  EXPECT_EQ(TextReport(kMIT), ".\n\t95%\tMIT\n");
  std::vector<Result> results = {
      {"a", {{"MIT", 1.0f, "LICENSE"}, {"ISC", 0.5f, "COPYING", Evidence::Notice}}, ""},
      {"https://example.com/x.git", {}, "cannot clone: boom"},
      {"", {}, "arg should be a valid path or a URL"},
      {"empty", {}, ""},
      // Declared licenses name their file; the others read as they always did.
      {"d",
       {declared("MIT", "package.json"),
        {"ISC", 0.9f, "README", Evidence::Readme},
        declared("GPLv2+ with exceptions", "setup.cfg", true)},
       ""},
  };
  EXPECT_EQ(TextReport(results),
            "a\n\t100%\tMIT\n\t50%\tISC\n"
            "https://example.com/x.git\n\tcannot clone: boom\n"
            "\n\targ should be a valid path or a URL\n"
            "empty\n"
            "d\n\t100%\tMIT\t(declared: package.json)\n\t90%\tISC\n"
            "\t100%\tGPLv2+ with exceptions\t(declared: setup.cfg, unknown)\n");
}

TEST(TextReportTest, PercentagesRoundHalfToEven) {
  const struct {
    float confidence;
    std::string percent;
  } cases[] = {
      {0.845f, "84"}, {0.855f, "86"}, {0.825f, "82"},  {1.0f, "100"},   {0.0f, "0"},
      {0.004f, "0"},  {0.006f, "1"},  {0.999f, "100"}, {0.9949f, "99"}, {0.9951f, "100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.confidence);
    std::vector<Result> results = {{"p", {{"X", c.confidence, "F"}}, ""}};
    EXPECT_EQ(TextReport(results), "p\n\t" + c.percent + "%\tX\n");
  }
}

TEST(JSONReportTest, TwelveLineExample) {
  auto json = JSONReport(kMIT);
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(*json,
            "[\n"
            "\t{\n"
            "\t\t\"project\": \".\",\n"
            "\t\t\"matches\": [\n"
            "\t\t\t{\n"
            "\t\t\t\t\"license\": \"MIT\",\n"
            "\t\t\t\t\"confidence\": 0.95,\n"
            "\t\t\t\t\"file\": \"LICENSE\",\n"
            "\t\t\t\t\"evidence\": \"text\"\n"
            "\t\t\t}\n"
            "\t\t]\n"
            "\t}\n"
            "]\n");
}

TEST(JSONReportTest, SiblingsEmptyMembersAndEscapes) {
  std::vector<Result> results = {
      {"a&b", {{"MIT", 1.0f, ""}, {"deprecated_GPL-2.0", 1e-7f, "COPYING", Evidence::Notice}}, ""},
      {"", {}, "arg should be a valid path or a URL"},
      {"x\xe2\x80\xa8y\xff", {}, "no license file was found"},
      {"", {}, ""},
  };
  auto json = JSONReport(results);
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(*json,
            "[\n"
            "\t{\n"
            "\t\t\"project\": \"a\\u0026b\",\n"
            "\t\t\"matches\": [\n"
            "\t\t\t{\n"
            "\t\t\t\t\"license\": \"MIT\",\n"
            "\t\t\t\t\"confidence\": 1,\n"
            "\t\t\t\t\"file\": \"\",\n"
            "\t\t\t\t\"evidence\": \"text\"\n"
            "\t\t\t},\n"
            "\t\t\t{\n"
            "\t\t\t\t\"license\": \"deprecated_GPL-2.0\",\n"
            "\t\t\t\t\"confidence\": 1e-7,\n"
            "\t\t\t\t\"file\": \"COPYING\",\n"
            "\t\t\t\t\"evidence\": \"notice\"\n"
            "\t\t\t}\n"
            "\t\t]\n"
            "\t},\n"
            "\t{\n"
            "\t\t\"error\": \"arg should be a valid path or a URL\"\n"
            "\t},\n"
            "\t{\n"
            "\t\t\"project\": \"x\\u2028y\\ufffd\",\n"
            "\t\t\"error\": \"no license file was found\"\n"
            "\t},\n"
            "\t{}\n"
            "]\n");
}

TEST(JSONReportTest, EmptyListIsEmptyArray) {
  auto json = JSONReport({});
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(*json, "[]\n");
}

TEST(JSONReportTest, NonFiniteConfidenceFails) {
  for (float bad :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    std::vector<Result> results = {
        {"ok", {{"MIT", 1.0f, "LICENSE"}}, ""},
        {"bad", {{"MIT", 0.9f, "LICENSE"}, {"ISC", bad, "COPYING"}}, ""}};
    auto json = JSONReport(results);
    ASSERT_FALSE(json.has_value());
    EXPECT_EQ(json.error().Text().rfind("bad: unsupported value: ", 0), 0u) << json.error().Text();
  }
}

TEST(JSONLineTest, OneObjectALineWithTheReportsMembers) {
  const struct {
    Result result;
    std::string line;
  } cases[] = {
      {kMIT[0], R"({"project":".","matches":[{"license":"MIT","confidence":0.95,"file":"LICENSE",)"
                R"("evidence":"text"}]})"},
      {{"a&b\n", {{"MIT", 1.0f, ""}, {"ISC", 1e-7f, "C", Evidence::Readme}}, ""},
       R"({"project":"a\u0026b\n","matches":[{"license":"MIT","confidence":1,"file":"",)"
       R"("evidence":"text"},{"license":"ISC","confidence":1e-7,"file":"C","evidence":"readme"}]})"},
      // A declared license, and one that is no identifier of the list, kept as written.
      {{"d", {declared("MIT", "package.json"), declared("BSD", "setup.cfg", true)}, ""},
       R"({"project":"d","matches":[{"license":"MIT","confidence":1,"file":"package.json",)"
       R"("evidence":"declared"},{"license":"BSD","confidence":1,"file":"setup.cfg",)"
       R"("evidence":"declared","unknown":true}]})"},
      {{"", {}, "arg should be a valid path or a URL"},
       R"({"error":"arg should be a valid path or a URL"})"},
      {{"x", {}, ""}, R"({"project":"x"})"},
      {{"", {}, ""}, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto line = JSONLine(c.result);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, c.line + "\n");
  }
  auto bad = JSONLine({"bad", {{"MIT", std::numeric_limits<float>::quiet_NaN(), "L"}}, ""});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "bad: unsupported value: NaN");
}

TEST(FormatReportTest, ChoosesByExactFormat) {
  EXPECT_EQ(FormatReport(kMIT, "text").value(), TextReport(kMIT));
  EXPECT_EQ(FormatReport(kMIT, "json").value(), JSONReport(kMIT).value());
  EXPECT_EQ(FormatReport(kMIT, "JSON").value(), "");
  EXPECT_EQ(FormatReport(kMIT, "").value(), "");
}

}  // namespace
}  // namespace verdaxis::cli
