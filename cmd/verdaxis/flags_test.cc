/*
 * Pins down how the command line is read and how wrong input is reported, through tables whose
 * rows pair the words with the expected fields or the exact error text. Each loop hands a row to
 * ParseFlags or ParseDuration, checks first whether a value or an error came back, and only then
 * looks inside it. The words exclude the program name, as main strips it before parsing. The tests
 * share no state, so rows and tests can be added in any order. Usage is compared as one whole
 * string, so a changed option or default has to be changed here too.
 */
#include "cmd/verdaxis/flags.h"

#include <gtest/gtest.h>

namespace verdaxis::cli {
namespace {

using Words = std::vector<std::string>;

// A row that must parse. The last field has a default, so rows without --args-from leave it out
// and thereby expect an empty list.
struct ParseCase {
  Words words;
  std::string format;
  Words args;
  Words argsFrom = {};
};

// The format is taken as it stands, without a check against the known names: "-format" is the
// shorthand f with the rest of the word as its value, "ormat". It is main that compares the name
// with the formats it knows. Where no row gives a format, "text" is expected. Only the first "--"
// ends the options and is dropped; a second one is an ordinary argument.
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
    // Leaves the test at the first row that fails to parse, since the checks below dereference the
    // result. The streamed error text is evaluated only on failure, when there is an error to
    // read.
    ASSERT_TRUE(flags.has_value()) << flags.error().Text();
    EXPECT_EQ(flags->format, c.format);
    EXPECT_EQ(flags->args, c.args);
    EXPECT_EQ(flags->argsFrom, c.argsFrom);
  }
}

// A row that must fail, with the complete message, because main prints that text to the user
// unchanged.
struct ErrorCase {
  Words words;
  std::string message;
};

// The quoted character and the word after "in" are written differently: a control byte or a stray
// 0xff is escaped inside the quotes, while the word keeps its raw bytes. A two-byte UTF-8 letter
// is named whole, not by its first byte. An unknown long flag loses its value in the message, so
// "--bogus=json" is reported as --bogus, but a word with bad syntax is shown in full.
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
    // main tells a help request from an option error by this test alone, so a wrong option must
    // never match it.
    EXPECT_FALSE(flags.error().Is(HelpRequested()));
  }
}

// Help wins as soon as it is met: in "-hx" and in ". -h -x" the unknown x comes later and is not
// reported. A value does not switch it off, as "--help=no" shows.
TEST(ParseFlagsTest, HelpRequests) {
  const Words cases[] = {{"--help"}, {"--help=no"}, {"-h"}, {"-hx"}, {".", "-h", "-x"}};
  for (const auto& words : cases) {
    SCOPED_TRACE(testing::PrintToString(words));
    auto flags = ParseFlags(words);
    ASSERT_FALSE(flags.has_value());
    EXPECT_TRUE(flags.error().Is(HelpRequested()));
  }
}

// Covers the option around the duration: its default of ten minutes, both ways to give the value,
// and the wrapping of a parse error in a message that names the flag. A sign is not part of the
// syntax, so "-5s" is an invalid duration, whereas "0s" is well formed and fails for not being
// positive.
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    auto flags = ParseFlags(c.words);
    // The error text, not the wanted duration, decides which kind of row this is.
    if (!c.error.empty()) {
      ASSERT_FALSE(flags.has_value());
      EXPECT_EQ(flags.error().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(flags.has_value()) << flags.error().Text();
    EXPECT_EQ(flags->cloneTimeout, c.want);
    // Each accepted row ends in ".", so this shows that the duration was consumed and did not end
    // up among the projects.
    EXPECT_EQ(flags->args, Words{"."});
  }
}

// Any number of digits is read exactly, without floating point: a duration within about 31
// years, rounded up to whole milliseconds, or an error.
TEST(ParseDurationTest, DigitsOfAnyLength) {
  using namespace std::chrono_literals;
  // Enough digits to leave the range of a double: 1 followed by 400 zeros would become infinity,
  // and the fraction with 400 zeros before its 1 would become zero, though it must still round up
  // to 1ms.
  const std::string zeros(400, '0');
  // Only the start of the message, which goes on to quote the text; the check below therefore
  // compares a prefix.
  const std::string invalid = "time: invalid duration";
  // The bound is 1000000000s, reached exactly by 277777h46m40s: 277777 * 3600 + 46 * 60 + 40 =
  // 1000000000. One nanosecond more is an error.
  struct Case {
    std::string text;
    std::chrono::milliseconds want;  // 0: the error below
    std::string error;
  } cases[] = {
      {"1" + zeros + "s", 0ms, invalid},
      {"0." + zeros + "1s", 1ms, ""},
      {zeros + "90s", 90s, ""},
      {"1." + zeros + "s", 1s, ""},
      {"0." + zeros + "s", 0ms, "must be positive"},
      {zeros + "s", 0ms, "must be positive"},
      {"1." + zeros + "1h", 3600001ms, ""},  // a part of a nanosecond counts as one
      {"1000000000s", 1000000000000ms, ""},  // the bound itself
      {"277777h46m40s", 1000000000000ms, ""},
      {"277777h46m40.000000001s", 0ms, invalid},
      {"1000000000000000001ns", 0ms, invalid},
      {"18446744073709551617ns", 0ms, invalid},  // 2^64 + 1, which would wrap
      {"9223372036854775807ms", 0ms, invalid},
      {"0.000001ms", 1ms, ""},
      {"0.5ns0.5ns", 1ms, ""},
      {"1.5m", 90s, ""},
      {".5s", 500ms, ""},
      {"5.s", 5s, ""},
      {"2h\xc2\xb5s", 0ms, invalid},  // not a unit
      {"3\xce\xbcs", 1ms, ""},
      {".s", 0ms, invalid},
      {"1.2.3s", 0ms, invalid},
      {"1e3s", 0ms, invalid},
      {"+1s", 0ms, invalid},
      {"1s" + zeros, 0ms, invalid},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters, as some texts are over 400 long.
    SCOPED_TRACE(c.text.substr(0, 40));
    auto got = ParseDuration(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value()) << got->count();
      EXPECT_TRUE(got.error().Text().starts_with(c.error)) << got.error().Text();
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(*got, c.want);
  }
}

// The option takes a percentage and the field holds a fraction, so "99.5" becomes 0.995. The upper
// bound is compared exactly: 100 followed by 400 zero decimals passes, but a 1 after them is
// refused, a difference that rounding to a float would lose. Malformed and out-of-range values
// share one message.
TEST(ParseFlagsTest, Confidence) {
  const std::string zeros(400, '0');
  struct Case {
    std::string value;
    float want;  // below 0: an option error
  } cases[] = {
      {"0", 0},
      {"100", 1},
      {"99.5", 0.995f},
      {".5", 0.005f},
      {"7.", 0.07f},
      {zeros + "50", 0.5f},
      {"0." + zeros + "1", 0},
      {"100." + zeros, 1},
      {"100." + zeros + "1", -1},
      {"1" + zeros, -1},
      {"101", -1},
      {"-1", -1},
      {"", -1},
      {".", -1},
      {"1e2", -1},
      {"1.2.3", -1},
      {"0x10", -1},
      {" 5", -1},
      {"inf", -1},
      {"nan", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 40));
    auto flags = ParseFlags({"--confidence", c.value, "."});
    if (c.want < 0) {
      ASSERT_FALSE(flags.has_value());
      EXPECT_EQ(flags.error().Text(),
                "invalid argument \"" + c.value +
                    "\" for \"--confidence\" flag: a percentage from 0 to 100");
      continue;
    }
    ASSERT_TRUE(flags.has_value()) << flags.error().Text();
    // Compared with a small tolerance, because fractions such as 0.995 have no exact float.
    EXPECT_FLOAT_EQ(flags->minConfidence, c.want);
  }
}

// The switch does not end the parsing: words after it are still collected. It also needs no
// project argument, as main prints the version before it looks at the arguments.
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
    // The message repeats the whole word, with "=" and any value, unlike the one for an unknown
    // flag.
    EXPECT_EQ(flags.error().Text(), "flag takes no value: " + words[0]);
  }
}

// The report switches, anywhere among the paths; with "=" they are option errors.
TEST(ParseFlagsTest, ReportSwitches) {
  // Two separate flags, so the rows try each alone, both together and neither, to show that one
  // does not set the other.
  const struct {
    Words words;
    bool files, copyrights;
  } cases[] = {
      {{"--files", "."}, true, false},
      {{".", "--copyrights"}, false, true},
      {{"--copyrights", ".", "--files"}, true, true},
      {{"."}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    auto flags = ParseFlags(c.words);
    ASSERT_TRUE(flags.has_value()) << flags.error().Text();
    EXPECT_EQ(flags->files, c.files);
    EXPECT_EQ(flags->copyrights, c.copyrights);
    EXPECT_EQ(flags->args, Words{"."});
  }
  // The list holds plain character pointers; the copy into a std::string makes the concatenation
  // below possible.
  for (const std::string word : {"--files=1", "--copyrights=no"}) {
    auto flags = ParseFlags({word, "."});
    ASSERT_FALSE(flags.has_value());
    EXPECT_EQ(flags.error().Text(), "flag takes no value: " + word);
  }
}

// The switch --diff and the first word "diff" set different fields: the former adds differences to
// a normal run, the latter turns the run into a comparison. That word is removed from the
// arguments, so "diff LICENSE MIT" leaves LICENSE and MIT.
TEST(ParseFlagsTest, DiffSwitchAndComparison) {
  struct DiffCase {
    Words words;
    bool differences, compare;
    Words args;
  };
  const DiffCase cases[] = {
      {{"--diff", "."}, true, false, {"."}},
      {{".", "--diff"}, true, false, {"."}},
      {{"diff", "LICENSE", "MIT"}, false, true, {"LICENSE", "MIT"}},
      {{"diff", "-f", "json", "LICENSE", "MIT"}, false, true, {"LICENSE", "MIT"}},
      // Only a first word begins the comparison: a project named diff stays reachable.
      {{"./diff"}, false, false, {"./diff"}},
      {{"--", "diff"}, false, false, {"diff"}},
      {{".", "diff"}, false, false, {".", "diff"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    auto flags = ParseFlags(c.words);
    ASSERT_TRUE(flags.has_value()) << flags.error().Text();
    EXPECT_EQ(flags->differences, c.differences);
    EXPECT_EQ(flags->compare, c.compare);
    EXPECT_EQ(flags->args, c.args);
  }
  // Exactly two arguments are required here because compareFile in main.cc reads args[0] and
  // args[1] without checking the count. A list from --args-from is refused even beside two good
  // arguments.
  const std::string wrong = "diff takes a file and a license identifier: verdaxis diff FILE ID";
  for (const Words& words : std::vector<Words>{{"diff"},
                                               {"diff", "LICENSE"},
                                               {"diff", "a", "b", "c"},
                                               {"diff", "a", "b", "--args-from", "list"}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    auto flags = ParseFlags(words);
    ASSERT_FALSE(flags.has_value());
    EXPECT_EQ(flags.error().Text(), wrong);
  }
  EXPECT_EQ(ParseFlags({"--diff=yes", "."}).error().Text(), "flag takes no value: --diff=yes");
}

// main writes this text as it is, so the final newline counts. Options are sorted by long name,
// and the defaults shown, 10m0s and "text", agree with those the parsing tests expect.
TEST(UsageTest, ExactText) {
  EXPECT_EQ(
      Usage(),
      "Usage:  verdaxis path ...\n"
      "        verdaxis diff file license-id\n"
      "      --all                      Report every license whose text resembles a file's, not "
      "only "
      "the licenses the files hold\n"
      "      --args-from file           Read more project arguments from a file, one a line (- for "
      "standard input)\n"
      "      --clone-timeout duration   Time limit for cloning one Git repository (default 10m0s)\n"
      "      --confidence 0-100         Leave out matches below this percentage (default 0)\n"
      "      --copyrights               Show the copyright statements of each license's files\n"
      "      --created time             Creation time of an SBOM, YYYY-MM-DDThh:mm:ssZ (default "
      "SOURCE_DATE_EPOCH, else now)\n"
      "      --diff                     Show where each file departs from its licenses' texts\n"
      "      --fail-on outcomes         Exit with status 3 when a project has no license (none) or "
      "ended in an error (error)\n"
      "      --files                    List every file that showed each license, not only the "
      "best "
      "one\n"
      "  -f, --format string            Output format: json, jsonl, text, spdx, spdx-json, "
      "cyclonedx "
      "(default \"text\")\n"
      "      --version                  Print the version, the SPDX License List release and the "
      "license and exception counts, then exit\n");
}

}  // namespace
}  // namespace verdaxis::cli
