#include "cmd/verdaxis/flags.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "licensedb/api/text.h"

namespace verdaxis::cli {
namespace {

using licensedb::api::Error;
using licensedb::api::Fail;

constexpr std::string_view kLongName = "format";
constexpr char kShortName = 'f';
constexpr std::string_view kDefault = "text";
constexpr std::string_view kDescription = "Output format: json, text";
constexpr std::string_view kValueType = "string";

// Bytes of the character that starts `s`: a whole valid UTF-8 sequence, or one invalid byte.
size_t CharLength(std::string_view s) {
  return std::max<size_t>(licensedb::api::ValidSequenceLength(s), 1);
}

}  // namespace

const Error& HelpRequested() {
  static const Error kHelp("help requested");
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
      if (name != kLongName) return Fail("unknown flag: --" + std::string(name));
      if (eq != std::string_view::npos) {
        flags.format = body.substr(eq + 1);
      } else if (i + 1 < words.size()) {
        flags.format = words[++i];
      } else {
        return Fail("flag needs an argument: " + word);
      }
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
  std::string left = "  -" + std::string(1, kShortName) + ", --" + std::string(kLongName) + " " +
                     std::string(kValueType);
  // Descriptions start three columns after the longest left part; with one option that is
  // three spaces.
  std::string line = left + "   " + std::string(kDescription);
  if (!kDefault.empty()) line += " (default \"" + std::string(kDefault) + "\")";
  return "Usage:  verdaxis path ...\n" + line + "\n";
}

}  // namespace verdaxis::cli
