/*
 * Pins the exact text that the text report, the indented JSON report and the one-line JSON give
 * for small hand-made results, so that a changed tab, escape or member order fails a test. The
 * tests build Result values in place, call the report functions directly and compare whole
 * strings. One constant result with a single match is shared by several of them. Confidences that
 * are not finite must come back as errors, and the choice by format name is checked against the
 * direct calls.
 */
#include "cmd/verdaxis/report.h"

#include <limits>

#include <gtest/gtest.h>

namespace verdaxis::cli {
namespace {

using licensedb::Match;
using licensedb::Result;

// The float nearest 0.95 lies slightly below it (about 0.94999999), so this value also checks that
// the reports show 95% and 0.95 rather than the stored digits.
const std::vector<Result> kMIT = {{".", {{"MIT", 0.95f, "LICENSE"}}, ""}};

TEST(TextReportTest, Layout) {
  EXPECT_EQ(TextReport(kMIT), ".\n\t95%\tMIT\n");
  // An error takes the place of the match lines. An empty argument still gets its own empty line,
  // so the error stays on the line below it.
  std::vector<Result> results = {
      {"a", {{"MIT", 1.0f, "LICENSE"}, {"ISC", 0.5f, "COPYING"}}, ""},
      {"https://example.com/x.git", {}, "cannot clone: boom"},
      {"", {}, "arg should be a valid path or a URL"},
      {"empty", {}, ""},
  };
  EXPECT_EQ(TextReport(results),
            "a\n\t100%\tMIT\n\t50%\tISC\n"
            "https://example.com/x.git\n\tcannot clone: boom\n"
            "\n\targ should be a valid path or a URL\n"
            "empty\n");
}

// Ties go to the even neighbour: 84.5 gives 84, 85.5 gives 86 and 82.5 gives 82, where rounding
// half up would give 85 and 83 for the first and last. 0.9951 already shows as 100%, so 100% in
// the text does not mean a confidence of exactly 1.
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
            "\t\t\t\t\"modified\": false\n"
            "\t\t\t}\n"
            "\t\t]\n"
            "\t}\n"
            "]\n");
}

TEST(JSONReportTest, SiblingsEmptyMembersAndEscapes) {
  // An empty project or error is left out together with its key, down to {} for a result with
  // neither, while an empty file name stays as an empty string. The ampersand, U+2028 and the
  // stray byte 0xff must come out as escapes.
  std::vector<Result> results = {
      {"a&b", {{"MIT", 1.0f, ""}, {"deprecated_GPL-2.0", 1e-7f, "COPYING"}}, ""},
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
            "\t\t\t\t\"modified\": false\n"
            "\t\t\t},\n"
            "\t\t\t{\n"
            "\t\t\t\t\"license\": \"deprecated_GPL-2.0\",\n"
            "\t\t\t\t\"confidence\": 1e-7,\n"
            "\t\t\t\t\"file\": \"COPYING\",\n"
            "\t\t\t\t\"modified\": false\n"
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
    // A good first result must not lead to a partial report: one bad confidence, even in a second
    // match, fails the whole call.
    std::vector<Result> results = {
        {"ok", {{"MIT", 1.0f, "LICENSE"}}, ""},
        {"bad", {{"MIT", 0.9f, "LICENSE"}, {"ISC", bad, "COPYING"}}, ""}};
    auto json = JSONReport(results);
    ASSERT_FALSE(json.has_value());
    // rfind with position 0 looks at the start alone, so this is a prefix test; the rest of the
    // message depends on the value.
    EXPECT_EQ(json.error().Text().rfind("bad: unsupported value: ", 0), 0u) << json.error().Text();
  }
}

TEST(JSONLineTest, OneObjectALineWithTheReportsMembers) {
  // The newline in the second project's name must be written as an escape, since a raw one would
  // split the object over two lines.
  const struct {
    Result result;
    std::string line;
  } cases[] = {
      {kMIT[0],
       R"({"project":".","matches":[{"license":"MIT","confidence":0.95,"file":"LICENSE","modified":false}]})"},
      {{"a&b\n", {{"MIT", 1.0f, ""}, {"ISC", 1e-7f, "C"}}, ""},
       R"({"project":"a\u0026b\n","matches":[{"license":"MIT","confidence":1,"file":"","modified":false},)"
       R"({"license":"ISC","confidence":1e-7,"file":"C","modified":false}]})"},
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

// The name is compared with its case. An unknown or empty name gives an empty report and no error,
// so a caller cannot detect a wrong name through the error.
TEST(FormatReportTest, ChoosesByExactFormat) {
  EXPECT_EQ(FormatReport(kMIT, "text").value(), TextReport(kMIT));
  EXPECT_EQ(FormatReport(kMIT, "json").value(), JSONReport(kMIT).value());
  EXPECT_EQ(FormatReport(kMIT, "JSON").value(), "");
  EXPECT_EQ(FormatReport(kMIT, "").value(), "");
}

}  // namespace
}  // namespace verdaxis::cli

namespace verdaxis::cli {
namespace {

// The text report's differences: brackets off a terminal, colours on one; an unmodified match
// with differences asked for shows an empty array in JSON.
TEST(DifferencesReportTest, MarkersColoursAndEmptyArray) {
  licensedb::Match modified{"MIT", 0.9f, "LICENSE"};
  modified.Modified = true;
  // The members run: kind, the file's words, the license's words, first and last line, words
  // before and after. The escape byte must reach the text output as "?", or the file's own bytes
  // would act as terminal controls.
  modified.Differences = {
      {licensedb::Difference::Kind::Missing, "", "free of charge,", 5, 5, "hereby granted,",
       "to any"},
      {licensedb::Difference::Kind::Changed, "some\x1b", "any", 9, 10, "warranty of", "kind"}};
  const std::vector<licensedb::Result> results = {{"p", {modified, {"ISC", 1, "COPYING"}}, ""}};
  // Equal first and last lines print as one number (5), different ones as a range (9-10).
  EXPECT_EQ(TextReport(results, {.differences = true}),
            "p\n\t90%\tMIT (modified)\n"
            "\t\tLICENSE:5: hereby granted, [-free of charge,-] to any\n"
            "\t\tLICENSE:9-10: warranty of [-any-]{+some?+} kind\n"
            "\t100%\tISC\n");
  // Codes 31 and 32 are red and green; they replace the bracket marks, and the reset after each
  // coloured piece keeps the colour from running on.
  EXPECT_EQ(TextReport(results, {.differences = true, .color = true}),
            "p\n\t90%\tMIT (modified)\n"
            "\t\tLICENSE:5: hereby granted, \x1b[31mfree of charge,\x1b[m to any\n"
            "\t\tLICENSE:9-10: warranty of \x1b[31many\x1b[m\x1b[32msome?\x1b[m kind\n"
            "\t100%\tISC\n");
  auto line = JSONLine(results[0], {.differences = true});
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line,
            R"({"project":"p","matches":[{"license":"MIT","confidence":0.9,"file":"LICENSE",)"
            R"("modified":true,"differences":[{"kind":"missing","fileWords":"",)"
            R"("licenseWords":"free of charge,","firstLine":5,"lastLine":5,)"
            R"("before":"hereby granted,","after":"to any"},{"kind":"changed",)"
            R"("fileWords":"some\u001b","licenseWords":"any","firstLine":9,"lastLine":10,)"
            R"("before":"warranty of","after":"kind"}]},{"license":"ISC","confidence":1,)"
            R"("file":"COPYING","modified":false,"differences":[]}]})"
            "\n");
}

}  // namespace
}  // namespace verdaxis::cli
