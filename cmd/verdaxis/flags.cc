#include "cmd/verdaxis/flags.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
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
// Text for Usage alone. The default in force is the initial value of Flags::cloneTimeout, so both
// have to change together.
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
constexpr std::string_view kDiffName = "diff";
constexpr std::string_view kDiffDescription =
    "Show where each file departs from its licenses' texts";
constexpr std::string_view kVersionName = "version";
constexpr std::string_view kVersionDescription =
    "Print the version, the SPDX License List release and the license and exception counts, then "
    "exit";

// The longest duration accepted, in nanoseconds: about 31 years.
constexpr std::uint64_t kMaxDurationNanoseconds = 1'000'000'000'000'000'000;

// The number of ASCII digits at the start of `s`.
std::size_t DigitsAtStart(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  return n;
}

// A percentage from 0 to 100 written as decimal digits with an optional fraction ("99.5", "100",
// ".5", "7."), exactly compared with the bounds however many digits it has; nothing otherwise.
std::optional<double> ParsePercent(std::string_view text) {
  const std::string_view whole = text.substr(0, DigitsAtStart(text));
  std::string_view fraction = text.substr(whole.size());
  const bool point = fraction.starts_with('.');
  if (point) fraction.remove_prefix(1);
  if ((!point && !fraction.empty()) || DigitsAtStart(fraction) != fraction.size() ||
      (whole.empty() && fraction.empty())) {
    return std::nullopt;
  }
  const std::string_view significant =
      whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
  const bool zeroFraction = fraction.find_first_not_of('0') == std::string_view::npos;
  if (significant.size() > 3 ||
      (significant.size() == 3 &&
       (significant > "100" || (significant == "100" && !zeroFraction)))) {
    return std::nullopt;
  }
  // Below 100 now: digits beyond a float's precision change nothing, and kept out they cannot
  // underflow the conversion.
  const std::string shortened = std::string(significant.empty() ? "0" : significant) + "." +
                                std::string(fraction.substr(0, 12)) + "0";
  double value = 0;
  const auto [end, ec] =
      std::from_chars(shortened.data(), shortened.data() + shortened.size(), value);
  if (ec != std::errc() || end != shortened.data() + shortened.size()) return std::nullopt;
  return value;
}

// Bytes of the character that starts `s`: a whole valid UTF-8 sequence, or one invalid byte.
size_t CharLength(std::string_view s) {
  // ValidSequenceLength gives 0 for an invalid start; the 1 keeps such a byte in the error
  // message.
  return std::max<size_t>(licensedb::api::ValidSequenceLength(s), 1);
}

}  // namespace

const Error& HelpRequested() {
  // One shared object, built on the first call, so that callers can recognise it with Error::Is.
  static const Error kHelp = Error::Sentinel("help requested");
  return kHelp;
}

licensedb::api::Expected<Flags> ParseFlags(const std::vector<std::string>& words) {
  Flags flags;
  flags.format = kDefault;
  flags.compare = !words.empty() && words[0] == kDiffName;
  for (size_t i = flags.compare ? 1 : 0; i < words.size(); ++i) {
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
      if (name == kVersionName || name == kAllName || name == kDiffName) {
        // A switch: it takes no value, so a value given with "=" is a mistake, not ignored.
        if (eq != std::string_view::npos) return Fail("flag takes no value: " + word);
        (name == kAllName    ? flags.all
         : name == kDiffName ? flags.differences
                             : flags.version) = true;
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
        const std::optional<double> percent = ParsePercent(value);
        if (!percent) {
          return Fail("invalid argument " + licensedb::api::Quote(value, '"') + " for \"--" +
                      std::string(kConfidenceName) + "\" flag: a percentage from 0 to 100");
        }
        flags.minConfidence = static_cast<float>(*percent / 100);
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
  if (flags.compare && (flags.args.size() != 2 || !flags.argsFrom.empty())) {
    return Fail("diff takes a file and a license identifier: verdaxis diff FILE ID");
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
  const std::string diff = "      --" + std::string(kDiffName);
  const std::size_t column = std::max({all.size(), argsFrom.size(), timeout.size(),
                                       confidence.size(), format.size(), version.size()}) +
                             3;
  auto line = [&](const std::string& left, std::string_view description) {
    return left + std::string(column - left.size(), ' ') + std::string(description);
  };
  return "Usage:  verdaxis path ...\n        verdaxis diff file license-id\n" +
         line(all, kAllDescription) + "\n" + line(argsFrom, kArgsFromDescription) + "\n" +
         line(timeout, kTimeoutDescription) + " (default " + std::string(kTimeoutDefault) + ")\n" +
         line(confidence, kConfidenceDescription) + " (default 0)\n" +
         line(diff, kDiffDescription) + "\n" + line(format, kDescription) + " (default \"" +
         std::string(kDefault) + "\")\n" + line(version, kVersionDescription) + "\n";
}

licensedb::api::Expected<std::chrono::milliseconds> ParseDuration(std::string_view text) {
  auto invalid = [&] { return Fail("time: invalid duration " + licensedb::api::Quote(text, '"')); };
  // A unit is `coefficient` × 10^`exponent` nanoseconds.
  struct Unit {
    std::string_view name;
    std::uint64_t coefficient;
    std::size_t exponent;
  };
  constexpr Unit kUnits[] = {{"ns", 1, 0}, {"us", 1, 3}, {"\xc2\xb5s", 1, 3}, {"\xce\xbcs", 1, 3},
                             {"ms", 1, 6}, {"s", 1, 9},  {"m", 6, 10},        {"h", 36, 11}};
  if (text.empty()) return invalid();
  std::string_view rest = text;
  std::uint64_t total = 0;  // nanoseconds, at most kMaxDurationNanoseconds
  while (!rest.empty()) {
    const std::string_view whole = rest.substr(0, DigitsAtStart(rest));
    rest.remove_prefix(whole.size());
    std::string_view fraction;
    if (rest.starts_with('.')) {
      rest.remove_prefix(1);
      fraction = rest.substr(0, DigitsAtStart(rest));
      rest.remove_prefix(fraction.size());
    }
    if (whole.empty() && fraction.empty()) return invalid();
    // Longer names first, so that "ms" is not read as "m".
    const Unit* unit = nullptr;
    for (const auto& u : kUnits) {
      if (rest.starts_with(u.name) && (unit == nullptr || u.name.size() > unit->name.size())) {
        unit = &u;
      }
    }
    if (unit == nullptr) return invalid();
    rest.remove_prefix(unit->name.size());
    // The number with its point moved `exponent` places to the right: whole nanoseconds of the
    // unit's 10^exponent, checked against the bound digit by digit, however many there are.
    std::uint64_t n = 0;
    auto push = [&](char digit) {
      const auto d = static_cast<std::uint64_t>(digit - '0');
      if (n > (kMaxDurationNanoseconds - d) / 10) return false;
      n = n * 10 + d;
      return true;
    };
    for (char d : whole) {
      if (!push(d)) return invalid();
    }
    for (std::size_t k = 0; k < unit->exponent; ++k) {
      if (!push(k < fraction.size() ? fraction[k] : '0')) return invalid();
    }
    // The digits past the nanosecond times the coefficient, multiplied out from the last: the carry
    // is whole nanoseconds, any digit left over a part of one, which counts as one more.
    std::uint64_t carry = 0;
    bool part = false;
    for (std::size_t k = fraction.size(); k > unit->exponent; --k) {
      const std::uint64_t v =
          static_cast<std::uint64_t>(fraction[k - 1] - '0') * unit->coefficient + carry;
      part = part || v % 10 != 0;
      carry = v / 10;
    }
    const std::uint64_t extra = carry + (part ? 1 : 0);
    if (n > (kMaxDurationNanoseconds - extra) / unit->coefficient) return invalid();
    const std::uint64_t term = n * unit->coefficient + extra;
    if (term > kMaxDurationNanoseconds - total) return invalid();
    total += term;
  }
  if (total == 0) return Fail("must be positive");
  constexpr std::uint64_t kNanosecondsPerMillisecond = 1'000'000;
  return std::chrono::milliseconds(static_cast<std::int64_t>(
      (total + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond));
}

}  // namespace verdaxis::cli
