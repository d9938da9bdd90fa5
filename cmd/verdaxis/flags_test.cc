#include "cmd/verdaxis/flags.h"

#include <gtest/gtest.h>

namespace verdaxis::cli {
namespace {

using Words = std::vector<std::string>;

struct ParseCase {
  Words words;
  std::string format;
  Words args;
  Words argsFrom = {};
};

TEST(ParseFlagsTest, AcceptedForms) {
  const ParseCase cases[] = {
      {{"."}, "text", {"."}},
      {{"--format", "json", "."}, "json", {"."}},
      {{"--format=json", "."}, "json", {"."}},
      {{"-f", "json", "."}, "json", {"."}},
      {{"-fjson", "."}, "json", {"."}},
      {{"-f=json", "."}, "json", {"."}},
      {{".", "-f", "json"}, "json", {"."}},
      {{"a", "--format", "json", "b"}, "json", {"a", "b"}},
      {{"-f", "json", "-f", "text", "."}, "text", {"."}},
      {{"--format=", "."}, "", {"."}},
      {{"--format=a=b", "."}, "a=b", {"."}},
      {{"-f=", "."}, "", {"."}},
      {{"-fh", "."}, "h", {"."}},
      {{"-format", "."}, "ormat", {"."}},
      // The value is the next word whatever it looks like.
      {{"--format", "--help", "."}, "--help", {"."}},
      {{"-f", "--", "."}, "--", {"."}},
      {{"--", "-f", "json"}, "text", {"-f", "json"}},
      {{"a", "--", "--", "--help"}, "text", {"a", "--", "--help"}},
      {{"-", "", "x"}, "text", {"-", "", "x"}},
      {{"JSON"}, "text", {"JSON"}},
      {{}, "text", {}},
      {{"--args-from", "list", "."}, "text", {"."}, {"list"}},
      {{".", "--args-from=-", "--args-from", "b"}, "text", {"."}, {"-", "b"}},
      {{"--args-from="}, "text", {}, {""}},
      {{"--", "--args-from", "x"}, "text", {"--args-from", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    auto flags = ParseFlags(c.words);
    ASSERT_TRUE(flags.has_value()) << flags.error().Text();
    EXPECT_EQ(flags->format, c.format);
    EXPECT_EQ(flags->args, c.args);
    EXPECT_EQ(flags->argsFrom, c.argsFrom);
  }
}

struct ErrorCase {
  Words words;
  std::string message;
};

TEST(ParseFlagsTest, OptionErrors) {
  const ErrorCase cases[] = {
      {{"-x", "."}, "unknown shorthand flag: 'x' in -x"},
      {{"-xh"}, "unknown shorthand flag: 'x' in -xh"},
      {{"-xyz"}, "unknown shorthand flag: 'x' in -xyz"},
      {{"-'"}, "unknown shorthand flag: '\\'' in -'"},
      {{"-\x01"}, "unknown shorthand flag: '\\x01' in -\x01"},
      {{"-\xc3\xa9t"}, "unknown shorthand flag: '\xc3\xa9' in -\xc3\xa9t"},
      {{"-\xff"}, "unknown shorthand flag: '\\xff' in -\xff"},
      {{"--bogus", "."}, "unknown flag: --bogus"},
      {{"--bogus=json"}, "unknown flag: --bogus"},
      {{"--Format", "json"}, "unknown flag: --Format"},
      {{"--f", "json"}, "unknown flag: --f"},
      {{".", "--format"}, "flag needs an argument: --format"},
      {{".", "-f"}, "flag needs an argument: 'f' in -f"},
      {{".", "--args-from"}, "flag needs an argument: --args-from"},
      {{"---format", "json"}, "bad flag syntax: ---format"},
      {{"--=json"}, "bad flag syntax: --=json"},
      {{"--="}, "bad flag syntax: --="},
      // The first error met wins.
      {{"-x", "--bogus"}, "unknown shorthand flag: 'x' in -x"},
      {{"--bogus", "--help"}, "unknown flag: --bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    auto flags = ParseFlags(c.words);
    ASSERT_FALSE(flags.has_value());
    EXPECT_EQ(flags.error().Text(), c.message);
    EXPECT_FALSE(flags.error().Is(HelpRequested()));
  }
}

TEST(ParseFlagsTest, HelpRequests) {
  const Words cases[] = {{"--help"}, {"--help=no"}, {"-h"}, {"-hx"}, {".", "-h", "-x"}};
  for (const auto& words : cases) {
    SCOPED_TRACE(testing::PrintToString(words));
    auto flags = ParseFlags(words);
    ASSERT_FALSE(flags.has_value());
    EXPECT_TRUE(flags.error().Is(HelpRequested()));
  }
}

TEST(ParseFlagsTest, CloneTimeout) {
  using namespace std::chrono_literals;
  struct Case {
    Words words;
    std::chrono::milliseconds want;  // 0: the error below
    std::string error;
  } cases[] = {
      {{"."}, 10min, ""},
      {{"--clone-timeout", "90s", "."}, 90s, ""},
      {{"--clone-timeout=1h30m", "."}, 90min, ""},
      {{"--clone-timeout=1.5m", "."}, 90s, ""},
      {{"--clone-timeout=250ms", "."}, 250ms, ""},
      {{"--clone-timeout=1us", "."}, 1ms, ""},  // rounded up, never to zero
      {{"--clone-timeout=10", "."},
       0ms,
       "invalid argument \"10\" for \"--clone-timeout\" flag: time: invalid duration \"10\""},
      {{"--clone-timeout=0s", "."},
       0ms,
       "invalid argument \"0s\" for \"--clone-timeout\" flag: must be positive"},
      {{"--clone-timeout=-5s"},
       0ms,
       "invalid argument \"-5s\" for \"--clone-timeout\" flag: time: invalid duration \"-5s\""},
      {{"--clone-timeout=1..2s"},
       0ms,
       "invalid argument \"1..2s\" for \"--clone-timeout\" flag: time: invalid duration "
       "\"1..2s\""},
      {{".", "--clone-timeout"}, 0ms, "flag needs an argument: --clone-timeout"},
      // Numbers beyond a double's range, either way.
      {{"--clone-timeout=" + std::string(400, '2') + "s"},
       0ms,
       "invalid argument \"" + std::string(400, '2') +
           "s\" for \"--clone-timeout\" flag: time: invalid duration \"" + std::string(400, '2') +
           "s\""},
      {{"--clone-timeout=0." + std::string(400, '0') + "1s"},
       0ms,
       "invalid argument \"0." + std::string(400, '0') +
           "1s\" for \"--clone-timeout\" flag: must be positive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    auto flags = ParseFlags(c.words);
    if (!c.error.empty()) {
      ASSERT_FALSE(flags.has_value());
      EXPECT_EQ(flags.error().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(flags.has_value()) << flags.error().Text();
    EXPECT_EQ(flags->cloneTimeout, c.want);
    EXPECT_EQ(flags->args, Words{"."});
  }
}

TEST(ParseFlagsTest, Version) {
  struct Case {
    Words words;
    bool version;
    Words args;
  } cases[] = {
      {{"."}, false, {"."}},
      {{"--version"}, true, {}},
      {{".", "--version", "b"}, true, {".", "b"}},
      {{"--", "--version"}, false, {"--version"}},
      {{"--format", "--version"}, false, {}},  // the value of --format
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    auto flags = ParseFlags(c.words);
    ASSERT_TRUE(flags.has_value()) << flags.error().Text();
    EXPECT_EQ(flags->version, c.version);
    EXPECT_EQ(flags->args, c.args);
  }
  // A switch takes no value; a value is an option error, not silently dropped.
  for (const Words& words : {Words{"--version="}, Words{"--version=false", "."}}) {
    auto flags = ParseFlags(words);
    ASSERT_FALSE(flags.has_value());
    EXPECT_EQ(flags.error().Text(), "flag takes no value: " + words[0]);
  }
}

TEST(UsageTest, ExactText) {
  EXPECT_EQ(
      Usage(),
      "Usage:  verdaxis path ...\n"
      "      --all                      Report every license whose text resembles a file's, not "
      "only "
      "the licenses the files hold\n"
      "      --args-from file           Read more project arguments from a file, one a line (- for "
      "standard input)\n"
      "      --clone-timeout duration   Time limit for cloning one Git repository (default 10m0s)\n"
      "      --confidence 0-100         Leave out matches below this percentage (default 0)\n"
      "  -f, --format string            Output format: json, jsonl, text (default \"text\")\n"
      "      --version                  Print the version, the SPDX License List release and the "
      "license and exception counts, then exit\n");
}

}  // namespace
}  // namespace verdaxis::cli
