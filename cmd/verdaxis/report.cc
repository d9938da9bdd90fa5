#include "cmd/verdaxis/report.h"

#include <cstdio>

#include "cmd/verdaxis/difference_line.h"
#include "cmd/verdaxis/json.h"
#include "licensedb/api/decimal.h"

namespace verdaxis::cli {
namespace {

using licensedb::Evidence;
using licensedb::Match;
using licensedb::Result;

// The layout of an encoded result: the report's, one member a line with TABs, or one line.
struct Layout {
  bool oneLine = false;
  // AppendMatch reads this copy and not the options passed beside it, so a caller that builds a
  // Layout has to fill it in.
  bool files = false;  // ReportOptions::files
};

// A line break and `depth` TABs, or nothing on one line.
void Break(std::string& out, const Layout& layout, int depth) {
  if (layout.oneLine) return;
  out += '\n';
  out.append(static_cast<size_t>(depth), '\t');
}

// Starts a member: the separator after the previous sibling, the line break and the name.
void BeginMember(std::string& out, const Layout& layout, bool& first, int depth,
                 std::string_view name) {
  // `first` belongs to one object: the caller sets it to true after the opening brace and hands
  // the same flag to each member of that object. Arrays have no such flag and place their commas
  // by index.
  if (!first) out += ',';
  first = false;
  Break(out, layout, depth);
  AppendJSONString(out, name);
  out += layout.oneLine ? ":" : ": ";
}

// One difference of a match: its kind, the file's and the license's words, the file's lines and
// the file's words around the place.
void AppendDifference(std::string& out, const Layout& layout, const licensedb::Difference& d,
                      int depth) {
  out += "{";
  bool first = true;
  BeginMember(out, layout, first, depth + 1, "kind");
  AppendJSONString(out, licensedb::KindName(d.kind));
  BeginMember(out, layout, first, depth + 1, "fileWords");
  AppendJSONString(out, d.FileWords);
  BeginMember(out, layout, first, depth + 1, "licenseWords");
  AppendJSONString(out, d.LicenseWords);
  BeginMember(out, layout, first, depth + 1, "firstLine");
  out += std::to_string(d.FirstLine);
  BeginMember(out, layout, first, depth + 1, "lastLine");
  out += std::to_string(d.LastLine);
  BeginMember(out, layout, first, depth + 1, "before");
  AppendJSONString(out, d.Before);
  BeginMember(out, layout, first, depth + 1, "after");
  AppendJSONString(out, d.After);
  // The closing brace goes back to the depth of the object itself, one TAB less than its members.
  Break(out, layout, depth);
  out += "}";
}

// A match's "modified" member, and with differences its "differences".
void AppendDepartures(std::string& out, const Layout& layout, bool& first, const Match& match,
                      int depth, const ReportOptions& options) {
  // Writes into the match object that AppendMatch has open, hence the shared `first`; `depth` is
  // that of the match's braces, so members sit at depth + 1 and array elements at depth + 2.
  BeginMember(out, layout, first, depth + 1, "modified");
  out += match.Modified ? "true" : "false";
  if (!options.differences) return;
  BeginMember(out, layout, first, depth + 1, "differences");
  out += "[";
  for (size_t i = 0; i < match.Differences.size(); ++i) {
    if (i > 0) out += ',';
    Break(out, layout, depth + 2);
    AppendDifference(out, layout, match.Differences[i], depth + 2);
  }
  // Without elements there is no break either, so an empty array stays "[]" in both layouts.
  if (!match.Differences.empty()) Break(out, layout, depth + 1);
  out += "]";
}

// A match's "copyrights": each statement with its file and line.
void AppendCopyrights(std::string& out, const Layout& layout, bool& first, const Match& match,
                      int depth) {
  BeginMember(out, layout, first, depth + 1, "copyrights");
  out += "[";
  for (size_t i = 0; i < match.Copyrights.size(); ++i) {
    const licensedb::Copyright& c = match.Copyrights[i];
    if (i > 0) out += ',';
    Break(out, layout, depth + 2);
    out += "{";
    // Each statement is an object of its own and needs a fresh flag: the match's is already false
    // here and would put a comma right after the brace.
    bool firstOfStatement = true;
    BeginMember(out, layout, firstOfStatement, depth + 3, "statement");
    AppendJSONString(out, c.Statement);
    BeginMember(out, layout, firstOfStatement, depth + 3, "years");
    AppendJSONString(out, c.Years);
    BeginMember(out, layout, firstOfStatement, depth + 3, "holder");
    AppendJSONString(out, c.Holder);
    BeginMember(out, layout, firstOfStatement, depth + 3, "file");
    AppendJSONString(out, c.File);
    BeginMember(out, layout, firstOfStatement, depth + 3, "line");
    out += std::to_string(c.Line);
    Break(out, layout, depth + 2);
    out += "}";
  }
  if (!match.Copyrights.empty()) Break(out, layout, depth + 1);
  out += "]";
}

// On failure `out` is left with an unfinished object, so the caller must give up the whole string
// and not go on appending.
licensedb::api::Expected<void> AppendMatch(std::string& out, const Layout& layout,
                                           const Match& match, int depth,
                                           const ReportOptions& options) {
  out += "{";
  bool first = true;
  BeginMember(out, layout, first, depth + 1, "license");
  AppendJSONString(out, match.License);
  BeginMember(out, layout, first, depth + 1, "confidence");
  if (auto ok = licensedb::api::AppendShortestDecimal(out, match.Confidence); !ok) return ok;
  BeginMember(out, layout, first, depth + 1, "file");
  AppendJSONString(out, match.File);
  BeginMember(out, layout, first, depth + 1, "evidence");
  AppendJSONString(out, licensedb::EvidenceName(match.Kind));
  // Written whenever the flag is set, whatever the kind of evidence; the text report shows it for
  // declared licenses only.
  if (match.Unknown) {
    BeginMember(out, layout, first, depth + 1, "unknown");
    out += "true";
  }
  AppendDepartures(out, layout, first, match, depth, options);
  if (options.copyrights) AppendCopyrights(out, layout, first, match, depth);
  if (layout.files) {
    BeginMember(out, layout, first, depth + 1, "files");
    out += "[";
    for (size_t i = 0; i < match.Files.size(); ++i) {
      if (i > 0) out += ',';
      Break(out, layout, depth + 2);
      out += "{";
      bool firstOfFile = true;
      BeginMember(out, layout, firstOfFile, depth + 3, "file");
      AppendJSONString(out, match.Files[i].File);
      BeginMember(out, layout, firstOfFile, depth + 3, "confidence");
      // The second place where a match can fail: a bad confidence of a single file spoils the
      // report just as the match's own does, but only when files are asked for.
      if (auto ok = licensedb::api::AppendShortestDecimal(out, match.Files[i].Confidence); !ok)
        return ok;
      Break(out, layout, depth + 2);
      out += "}";
    }
    if (!match.Files.empty()) Break(out, layout, depth + 1);
    out += "]";
  }
  Break(out, layout, depth);
  out += "}";
  return {};
}

// `depth` is where the braces of the result stand. At depth 1 its members get two TABs, the braces
// of a match three and the members of a match four.
licensedb::api::Expected<void> AppendResult(std::string& out, const Layout& layout,
                                            const Result& result, int depth,
                                            const ReportOptions& options) {
  out += "{";
  bool first = true;
  if (!result.Arg.empty()) {
    BeginMember(out, layout, first, depth + 1, "project");
    AppendJSONString(out, result.Arg);
  }
  if (!result.Matches.empty()) {
    BeginMember(out, layout, first, depth + 1, "matches");
    out += "[";
    for (size_t i = 0; i < result.Matches.size(); ++i) {
      if (i > 0) out += ',';
      Break(out, layout, depth + 2);
      if (auto ok = AppendMatch(out, layout, result.Matches[i], depth + 2, options); !ok) {
        // Named after the project, whose argument the result holds with its credentials hidden.
        if (result.Arg.empty()) return ok;
        // Only this level knows the project, so the name is added here, once, for failures from
        // the match's confidence and from its files alike.
        return licensedb::api::Fail(licensedb::api::Error::Wrap(result.Arg, ok.error()));
      }
    }
    Break(out, layout, depth + 1);
    out += "]";
  }
  if (!result.ErrStr.empty()) {
    BeginMember(out, layout, first, depth + 1, "error");
    AppendJSONString(out, result.ErrStr);
  }
  // A non-empty object closes on its own line; an empty one stays "{}".
  if (!first) Break(out, layout, depth);
  out += "}";
  return {};
}

// "<percent>%" of a confidence, as the text report writes it.
void AppendPercent(std::string& out, float confidence) {
  // The product is rounded to single precision first; glibc's %.0f then rounds the exact
  // value half-to-even (84.5 -> 84, 85.5 -> 86).
  float percent = confidence * 100.0f;
  // Roomy enough for any float: the largest has 39 digits before the point, so `n` stays below the
  // buffer size. As an example of the rounding, 0.845 as a float is slightly above 0.845, but its
  // product in single precision is exactly 84.5 and prints as 84; a product in double precision
  // would stay above the half and print as 85.
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(percent));
  out.append(buf, static_cast<size_t>(n));
  out += "%";
}

}  // namespace

std::string TextReport(const std::vector<Result>& results, const ReportOptions& options) {
  std::string out;
  for (const Result& result : results) {
    out += result.Arg;
    out += "\n";
    if (!result.ErrStr.empty()) {
      out += "\t";
      out += result.ErrStr;
      out += "\n";
      // An error replaces the matches in text, even if the result has some; the JSON forms write
      // both.
      continue;
    }
    for (const Match& match : result.Matches) {
      out += "\t";
      AppendPercent(out, match.Confidence);
      out += "\t";
      out += match.License;
      if (match.Modified) out += " (modified)";
      // A declared license says where it was declared; the other lines read as they always did.
      if (match.Kind == Evidence::Declared) {
        // The declaration follows the modified mark, so a line can read "\t98%\tMIT
        // (modified)\t(declared: package.json, unknown)".
        out += "\t(declared: ";
        out += match.File;
        if (match.Unknown) out += ", unknown";
        out += ")";
      }
      out += "\n";
      if (options.differences) {
        for (const licensedb::Difference& d : match.Differences) {
          AppendDifferenceLine(out, match.File, d, options.color);
        }
      }
      if (options.copyrights) {
        for (const licensedb::Copyright& c : match.Copyrights) {
          out += "\t\t";
          out += c.Statement;
          out += "\t";
          // The statement's own file, which is kept apart from the file of the match.
          out += c.File;
          out += ":";
          out += std::to_string(c.Line);
          out += "\n";
        }
      }
      if (!options.files) continue;
      for (const licensedb::FileMatch& file : match.Files) {
        out += "\t\t";
        AppendPercent(out, file.Confidence);
        out += "\t";
        out += file.File;
        out += "\n";
      }
    }
  }
  return out;
}

licensedb::api::Expected<std::string> JSONReport(const std::vector<Result>& results,
                                                 const ReportOptions& options) {
  std::string out = "[";
  for (size_t i = 0; i < results.size(); ++i) {
    // Supplies the line break and the one TAB that AppendResult leaves to its caller, matching the
    // depth of 1 passed below. Two results give "[\n\t{...},\n\t{...}\n]\n", none gives "[]\n".
    out += i == 0 ? "\n\t" : ",\n\t";
    if (auto ok = AppendResult(out, Layout{.files = options.files}, results[i], 1, options); !ok) {
      return licensedb::api::Fail(ok.error());
    }
  }
  if (!results.empty()) out += "\n";
  out += "]\n";
  return out;
}

licensedb::api::Expected<std::string> JSONLine(const Result& result, const ReportOptions& options) {
  std::string out;
  // The depth of 0 has no effect here, as Break writes nothing when the layout is one line.
  if (auto ok =
          AppendResult(out, Layout{.oneLine = true, .files = options.files}, result, 0, options);
      !ok) {
    return licensedb::api::Fail(ok.error());
  }
  out += '\n';
  return out;
}

licensedb::api::Expected<std::string> FormatReport(const std::vector<Result>& results,
                                                   std::string_view format,
                                                   const ReportOptions& options) {
  if (format == "json") return JSONReport(results, options);
  if (format == "text") return TextReport(results, options);
  // An unknown format is a success with an empty string, not an error, and names must match
  // exactly, so "JSON" ends here as well. A caller that wants to reject a format has to check it
  // beforehand.
  return std::string();
}

}  // namespace verdaxis::cli
