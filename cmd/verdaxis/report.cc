#include "cmd/verdaxis/report.h"

#include <cstdio>

#include "cmd/verdaxis/json.h"

namespace verdaxis::cli {
namespace {

using licensedb::Match;
using licensedb::Result;

void Indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth), '\t'); }

// Starts a member line: the separator after the previous sibling, the indentation and the name.
void BeginMember(std::string& out, bool& first, int depth, std::string_view name) {
  out += first ? "\n" : ",\n";
  first = false;
  Indent(out, depth);
  AppendJSONString(out, name);
  out += ": ";
}

licensedb::api::Expected<void> AppendMatch(std::string& out, const Match& match, int depth) {
  out += "{\n";
  Indent(out, depth + 1);
  out += "\"license\": ";
  AppendJSONString(out, match.License);
  out += ",\n";
  Indent(out, depth + 1);
  out += "\"confidence\": ";
  if (auto ok = AppendJSONFloat(out, match.Confidence); !ok) return ok;
  out += ",\n";
  Indent(out, depth + 1);
  out += "\"file\": ";
  AppendJSONString(out, match.File);
  out += "\n";
  Indent(out, depth);
  out += "}";
  return {};
}

licensedb::api::Expected<void> AppendResult(std::string& out, const Result& result, int depth) {
  out += "{";
  bool first = true;
  if (!result.Arg.empty()) {
    BeginMember(out, first, depth + 1, "project");
    AppendJSONString(out, result.Arg);
  }
  if (!result.Matches.empty()) {
    BeginMember(out, first, depth + 1, "matches");
    out += "[";
    for (size_t i = 0; i < result.Matches.size(); ++i) {
      out += i == 0 ? "\n" : ",\n";
      Indent(out, depth + 2);
      if (auto ok = AppendMatch(out, result.Matches[i], depth + 2); !ok) return ok;
    }
    out += "\n";
    Indent(out, depth + 1);
    out += "]";
  }
  if (!result.ErrStr.empty()) {
    BeginMember(out, first, depth + 1, "error");
    AppendJSONString(out, result.ErrStr);
  }
  if (!first) {  // a non-empty object closes on its own line; an empty one stays "{}"
    out += "\n";
    Indent(out, depth);
  }
  out += "}";
  return {};
}

}  // namespace

std::string TextReport(const std::vector<Result>& results) {
  std::string out;
  for (const Result& result : results) {
    out += result.Arg;
    out += "\n";
    if (!result.ErrStr.empty()) {
      out += "\t";
      out += result.ErrStr;
      out += "\n";
      continue;
    }
    for (const Match& match : result.Matches) {
      // The product is rounded to single precision first; glibc's %.0f then rounds the exact
      // value half-to-even (84.5 -> 84, 85.5 -> 86).
      float percent = match.Confidence * 100.0f;
      char buf[64];
      int n = std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(percent));
      out += "\t";
      out.append(buf, static_cast<size_t>(n));
      out += "%\t";
      out += match.License;
      out += "\n";
    }
  }
  return out;
}

licensedb::api::Expected<std::string> JSONReport(const std::vector<Result>& results) {
  std::string out = "[";
  for (size_t i = 0; i < results.size(); ++i) {
    out += i == 0 ? "\n\t" : ",\n\t";
    if (auto ok = AppendResult(out, results[i], 1); !ok) return licensedb::api::Fail(ok.error());
  }
  if (!results.empty()) out += "\n";
  out += "]\n";
  return out;
}

licensedb::api::Expected<std::string> FormatReport(const std::vector<Result>& results,
                                                   std::string_view format) {
  if (format == "json") return JSONReport(results);
  if (format == "text") return TextReport(results);
  return std::string();
}

}  // namespace verdaxis::cli
