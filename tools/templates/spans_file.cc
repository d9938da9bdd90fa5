#include "tools/templates/spans_file.h"

#include <charconv>

#include "tools/dbbuild/spans.h"

namespace verdaxis::tools::templates {

namespace api = licensedb::api;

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
  auto lines = dbbuild::parseSpanLines(file);
  if (!lines) return api::Fail(lines.error());
  std::vector<TextSpans> texts;
  for (const auto& t : *lines) {
    TextSpans& out = texts.emplace_back();
    out.id = t.id;
    out.length = static_cast<int64_t>(t.length);
    out.hash = t.hash;
    for (const auto& line : t.spans) {
      out.spans.push_back({line.kind, line.start, line.end, line.bounded, line.min, line.max, 0});
    }
  }
  return texts;
}

}  // namespace verdaxis::tools::templates
