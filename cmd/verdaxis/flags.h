// The command line of verdaxis: its one option, `format` (`-f`), the project arguments and the
// usage text. Pure functions over immutable data; safe to call from any thread.
#pragma once

#include <string>
#include <vector>

#include "licensedb/api/error.h"

namespace verdaxis::cli {

// What the command line asked for.
struct Flags {
  std::string format = "text";    // the last value given; compared exactly by the caller
  std::vector<std::string> args;  // the project arguments, in their order
};

// The error ParseFlags returns for --help, --help=..., -h and clusters that meet h first.
const licensedb::api::Error& HelpRequested();

// Parses the words after the program name. Options may stand anywhere among the arguments;
// "--" ends option processing; "-" and "" are arguments; a repeated option keeps its last value.
// Fails with the option error message to show the user, or with HelpRequested().
licensedb::api::Expected<Flags> ParseFlags(const std::vector<std::string>& words);

// The usage text, ending with a newline: the synopsis line and the option listing.
std::string Usage();

}  // namespace verdaxis::cli
