#include "tools/templates/spans_file.h"

#include <charconv>
#include <set>

namespace verdaxis::tools::templates {
namespace {

namespace api = licensedb::api;

const std::set<std::string, std::less<>>& plainKinds() {
  static const std::set<std::string, std::less<>> kinds{"title",  "copyright", "optional",
                                                        "bullet", "header",    "headerpart"};
  return kinds;
}

const std::set<std::string, std::less<>>& boundedKinds() {
  static const std::set<std::string, std::less<>> kinds{"alt", "headeralt"};
  return kinds;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    const size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

bool parseInt(std::string_view s, int64_t& v) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

}  // namespace

uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string FormatSpansFile(const std::vector<TextSpans>& texts, std::string_view release) {
  std::string out;
  out += "# Markup spans of the SPDX License List templates over the license texts that verdaxis\n";
  out += "# embeds. Written by tools/templates/template_spans from the SPDX License List XML\n";
  out += "# source, release " + std::string(release) + "; do not edit.\n";
  out +=
      "# text ID LENGTH HASH: ID as its archive names it (deprecated_ID for a deprecated one),\n";
  out +=
      "# LENGTH and HASH (FNV-1a 64) of its normalized form, LicenseText at level 1. Its spans\n";
  out +=
      "# follow, [START, END) byte offsets there on word boundaries: title, copyright, optional,\n";
  out += "# bullet, header, headerpart START END; alt, headeralt START END MIN MAX (characters;\n";
  out += "# MAX -1: no most).\n";
  char hex[17];
  for (const TextSpans& t : texts) {
    const auto [end, ec] = std::to_chars(hex, hex + 16, t.hash, 16);
    const std::string digits(hex, end);
    out += "text\t" + t.id + "\t" + std::to_string(t.length) + "\t" +
           std::string(16 - digits.size(), '0') + digits + "\n";
    for (const PlacedSpan& s : t.spans) {
      out += s.kind + "\t" + std::to_string(s.start) + "\t" + std::to_string(s.end);
      if (s.bounded) out += "\t" + std::to_string(s.min) + "\t" + std::to_string(s.max);
      out += "\n";
    }
  }
  return out;
}

api::Expected<std::vector<TextSpans>> ParseSpansFile(std::string_view file) {
  std::vector<TextSpans> texts;
  size_t number = 0;
  for (size_t start = 0; start < file.size();) {
    const size_t lf = file.find('\n', start);
    if (lf == std::string_view::npos) {
      return api::Fail("line " + std::to_string(number + 1) + ": no line feed at the end");
    }
    const std::string_view line = file.substr(start, lf - start);
    start = lf + 1;
    ++number;
    auto fail = [&](const std::string& what) {
      return api::Fail("line " + std::to_string(number) + ": " + what);
    };
    if (line.starts_with("#")) continue;
    const std::vector<std::string_view> f = fields(line);
    if (f[0] == "text") {
      int64_t length = 0;
      uint64_t hash = 0;
      if (f.size() != 4 || f[1].empty() || !parseInt(f[2], length) || length < 0 ||
          f[3].size() != 16) {
        return fail("a text line is: text ID LENGTH HASH");
      }
      const auto [end, ec] = std::from_chars(f[3].data(), f[3].data() + 16, hash, 16);
      if (ec != std::errc() || end != f[3].data() + 16) return fail("bad hash");
      texts.push_back({std::string(f[1]), length, hash, {}});
      continue;
    }
    if (texts.empty()) return fail("a span line before any text line");
    PlacedSpan s;
    s.kind = std::string(f[0]);
    const bool bounded = boundedKinds().contains(f[0]);
    if (!bounded && !plainKinds().contains(f[0])) return fail("unknown kind " + s.kind);
    s.bounded = bounded;
    if (f.size() != (bounded ? 5u : 3u) || !parseInt(f[1], s.start) || !parseInt(f[2], s.end) ||
        (bounded && (!parseInt(f[3], s.min) || !parseInt(f[4], s.max)))) {
      return fail("bad " + s.kind + " line");
    }
    texts.back().spans.push_back(std::move(s));
  }
  return texts;
}

}  // namespace verdaxis::tools::templates
