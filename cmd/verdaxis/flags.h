// The command line of verdaxis: its options, `format` (`-f`), `all`, `args-from`,
// `clone-timeout`, `confidence` and `version`, the project arguments and the usage text. Pure
// functions over immutable data; safe to call from any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"

namespace verdaxis::cli {

// What the command line asked for.
struct Flags {
  std::string format = "text";  // the last value given; compared exactly by the caller
  // How long the clone of one Git repository may take in all.
  std::chrono::milliseconds cloneTimeout = std::chrono::minutes(10);
  std::vector<std::string> args;  // the project arguments, in their order
  // Files of more project arguments, one a line, read after `args` in this order; "-" is
  // standard input.
  std::vector<std::string> argsFrom;
  bool version = false;      // --version: print the releases and exit
  bool all = false;          // --all: every candidate, not only the licenses the files hold
  float minConfidence = 0;   // --confidence N: leave out matches below N% (as 0 to 1)
  bool differences = false;  // --diff: each match's differences from its license's text
  // "diff FILE ID" as the first words: set FILE (args[0]) against license ID (args[1]).
  bool compare = false;
};

// The error ParseFlags returns for --help, --help=..., -h and clusters that meet h first.
const licensedb::api::Error& HelpRequested();

// Parses the words after the program name. Options may stand anywhere among the arguments;
// "--" ends option processing; "-" and "" are arguments; a repeated option keeps its last value.
// A first word "diff" begins the comparison of one file with one license, which takes exactly
// those two arguments and no --args-from (a project named diff is "./diff" or "-- diff").
// Fails with the option error message to show the user, or with HelpRequested().
licensedb::api::Expected<Flags> ParseFlags(const std::vector<std::string>& words);

// The usage text, ending with a newline: the synopsis line and the option listing.
std::string Usage();

// A positive duration written as decimal numbers each followed by a unit ("ns", "us", "µs",
// "ms", "s", "m", "h"), such as "90s", "1h30m" or "1.5m", rounded up to whole milliseconds.
// Fails with "time: invalid duration \"<text>\"" or, for zero, "must be positive".
licensedb::api::Expected<std::chrono::milliseconds> ParseDuration(std::string_view text);

}  // namespace verdaxis::cli
