#include "cmd/verdaxis/flags.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "licensedb/api/text.h"

namespace verdaxis::cli {
namespace {

using licensedb::api::Error;
using licensedb::api::Fail;

constexpr std::string_view kLongName = "format";
constexpr char kShortName = 'f';
constexpr std::string_view kDefault = "text";
constexpr std::string_view kDescription = "Output format: json, jsonl, text";
constexpr std::string_view kValueType = "string";

constexpr std::string_view kTimeoutName = "clone-timeout";
constexpr std::string_view kTimeoutDefault = "10m0s";
constexpr std::string_view kTimeoutDescription = "Time limit for cloning one Git repository";
constexpr std::string_view kTimeoutType = "duration";

constexpr std::string_view kArgsFromName = "args-from";
constexpr std::string_view kArgsFromDescription =
    "Read more project arguments from a file, one a line (- for standard input)";
constexpr std::string_view kArgsFromType = "file";
constexpr std::string_view kAllName = "all";
constexpr std::string_view kAllDescription =
    "Report every license whose text resembles a file's, not only the licenses the files hold";
constexpr std::string_view kConfidenceName = "confidence";
constexpr std::string_view kConfidenceDescription = "Leave out matches below this percentage";
constexpr std::string_view kConfidenceType = "0-100";
constexpr std::string_view kVersionName = "version";
constexpr std::string_view kVersionDescription =
    "Print the version, the SPDX License List release and the license and exception counts, then "
    "exit";

// Bytes of the character that starts `s`: a whole valid UTF-8 sequence, or one invalid byte.
size_t CharLength(std::string_view s) {
  return std::max<size_t>(licensedb::api::ValidSequenceLength(s), 1);
}

}  // namespace

const Error& HelpRequested() {
  static const Error kHelp = Error::Sentinel("help requested");
  return kHelp;
}

licensedb::api::Expected<Flags> ParseFlags(const std::vector<std::string>& words) {
  Flags flags;
  flags.format = kDefault;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() < 2 || word[0] != '-') {
      flags.args.push_back(word);
      continue;
    }
    if (word[1] == '-') {
      if (word.size() == 2) {  // "--": everything after it is an argument
        flags.args.insert(flags.args.end(), words.begin() + static_cast<long>(i) + 1, words.end());
        break;
      }
      if (word[2] == '-' || word[2] == '=') return Fail("bad flag syntax: " + word);
      std::string_view body = std::string_view(word).substr(2);
      size_t eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      if (name == "help") return Fail(HelpRequested());
      if (name == kVersionName || name == kAllName) {
        // A switch: it takes no value, so a value given with "=" is a mistake, not ignored.
        if (eq != std::string_view::npos) return Fail("flag takes no value: " + word);
        (name == kAllName ? flags.all : flags.version) = true;
        continue;
      }
      // The value after "=", or the next word.
      auto valueOf = [&]() -> licensedb::api::Expected<std::string> {
        if (eq != std::string_view::npos) return std::string(body.substr(eq + 1));
        if (i + 1 < words.size()) return words[++i];
        return Fail("flag needs an argument: " + word);
      };
      if (name == kArgsFromName) {
        auto file = valueOf();
        if (!file) return Fail(file.error());
        flags.argsFrom.push_back(std::move(*file));
        continue;
      }
      if (name == kConfidenceName) {
        auto given = valueOf();
        if (!given) return Fail(given.error());
        const std::string& value = *given;
        // A number from 0 to 100, as decimals with an optional fraction.
        char* end = nullptr;
        errno = 0;
        const double percent = value.empty() ? -1 : std::strtod(value.c_str(), &end);
        const bool plain = !value.empty() && end == value.c_str() + value.size() &&
                           value.find_first_not_of("0123456789.") == std::string::npos;
        if (!plain || errno != 0 || !(percent >= 0 && percent <= 100)) {
          return Fail("invalid argument " + licensedb::api::Quote(value, '"') + " for \"--" +
                      std::string(kConfidenceName) + "\" flag: a percentage from 0 to 100");
        }
        flags.minConfidence = static_cast<float>(percent / 100);
        continue;
      }
      if (name == kTimeoutName) {
        auto given = valueOf();
        if (!given) return Fail(given.error());
        const std::string& value = *given;
        auto timeout = ParseDuration(value);
        if (!timeout) {
          return Fail("invalid argument " + licensedb::api::Quote(value, '"') + " for \"--" +
                      std::string(kTimeoutName) + "\" flag: " + timeout.error().Text());
        }
        flags.cloneTimeout = *timeout;
        continue;
      }
      if (name != kLongName) return Fail("unknown flag: --" + std::string(name));
      auto format = valueOf();
      if (!format) return Fail(format.error());
      flags.format = std::move(*format);
      continue;
    }
    // A cluster of short option letters. The only defined letter takes a value, so the first
    // letter decides: -f consumes the rest of the cluster (after an optional "=") or the next word.
    std::string_view cluster = std::string_view(word).substr(1);
    if (cluster[0] == kShortName) {
      std::string_view rest = cluster.substr(1);
      if (!rest.empty()) {
        if (rest[0] == '=') rest.remove_prefix(1);
        flags.format = rest;
      } else if (i + 1 < words.size()) {
        flags.format = words[++i];
      } else {
        return Fail("flag needs an argument: " + licensedb::api::Quote(cluster.substr(0, 1), '\'') +
                    " in -" + std::string(cluster));
      }
      continue;
    }
    if (cluster[0] == 'h') return Fail(HelpRequested());
    return Fail("unknown shorthand flag: " +
                licensedb::api::Quote(cluster.substr(0, CharLength(cluster)), '\'') + " in -" +
                std::string(cluster));
  }
  return flags;
}

std::string Usage() {
  // Options in the order of their long names; descriptions start three columns after the
  // longest left part.
  const std::string all = "      --" + std::string(kAllName);
  const std::string argsFrom =
      "      --" + std::string(kArgsFromName) + " " + std::string(kArgsFromType);
  const std::string confidence =
      "      --" + std::string(kConfidenceName) + " " + std::string(kConfidenceType);
  const std::string timeout =
      "      --" + std::string(kTimeoutName) + " " + std::string(kTimeoutType);
  const std::string format = "  -" + std::string(1, kShortName) + ", --" + std::string(kLongName) +
                             " " + std::string(kValueType);
  const std::string version = "      --" + std::string(kVersionName);
  const std::size_t column = std::max({all.size(), argsFrom.size(), timeout.size(),
                                       confidence.size(), format.size(), version.size()}) +
                             3;
  auto line = [&](const std::string& left, std::string_view description) {
    return left + std::string(column - left.size(), ' ') + std::string(description);
  };
  return "Usage:  verdaxis path ...\n" + line(all, kAllDescription) + "\n" +
         line(argsFrom, kArgsFromDescription) + "\n" + line(timeout, kTimeoutDescription) +
         " (default " + std::string(kTimeoutDefault) + ")\n" +
         line(confidence, kConfidenceDescription) + " (default 0)\n" + line(format, kDescription) +
         " (default \"" + std::string(kDefault) + "\")\n" + line(version, kVersionDescription) +
         "\n";
}

licensedb::api::Expected<std::chrono::milliseconds> ParseDuration(std::string_view text) {
  auto invalid = [&] { return Fail("time: invalid duration " + licensedb::api::Quote(text, '"')); };
  struct Unit {
    std::string_view name;
    double nanoseconds;
  };
  // Longer names first, so that "ms" is not read as "m".
  constexpr Unit kUnits[] = {{"ns", 1},   {"us", 1e3}, {"\xc2\xb5s", 1e3}, {"\xce\xbcs", 1e3},
                             {"ms", 1e6}, {"s", 1e9},  {"m", 60e9},        {"h", 3600e9}};
  std::string_view rest = text;
  if (rest.empty()) return invalid();
  double total = 0;
  while (!rest.empty()) {
    std::size_t digits = 0;
    while (digits < rest.size() &&
           ((rest[digits] >= '0' && rest[digits] <= '9') || rest[digits] == '.')) {
      ++digits;
    }
    std::string_view number = rest.substr(0, digits);
    if (number.empty() || number == "." || std::count(number.begin(), number.end(), '.') > 1) {
      return invalid();
    }
    rest.remove_prefix(digits);
    const Unit* unit = nullptr;
    for (const auto& u : kUnits) {
      if (rest.starts_with(u.name) && (unit == nullptr || u.name.size() > unit->name.size())) {
        unit = &u;
      }
    }
    if (unit == nullptr) return invalid();
    rest.remove_prefix(unit->name.size());
    // strtod, not stod: a number beyond a double's range is infinite or zero, never a throw.
    total += std::strtod(std::string(number).c_str(), nullptr) * unit->nanoseconds;
  }
  if (total <= 0) return Fail("must be positive");
  if (total > 1e18) return invalid();
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(total / 1e6)));
}

}  // namespace verdaxis::cli
