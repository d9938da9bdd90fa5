// The reports verdaxis writes on standard output: plain text, JSON and JSON Lines.
// Pure functions over the caller's results; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "licensedb/analysis.h"
#include "licensedb/api/error.h"

namespace verdaxis::cli {

// What a report shows besides the matches.
struct ReportOptions {
  bool differences = false;  // each match's differences (--diff)
  bool color = false;        // the text report marks them in colour rather than with brackets
  // Every file that showed each license (Match::Files): in JSON a member "files" of each match,
  // after the others, an array of objects with "file" and "confidence"; in text a line
  // "\t\t<percent>%\t<file>" per file under its license.
  bool files = false;
  // Each match's copyright statements (Match::Copyrights): in JSON a member "copyrights", an array
  // of objects with "statement", "years", "holder", "file" and "line"; in text a line
  // "\t\t<statement>\t<file>:<line>" per statement under its license.
  bool copyrights = false;
};

// One block per result: the argument on its own line, then either a TAB-indented error line or a
// line "\t<percent>%\t<license>" per match, " (modified)" after the license where its file departs
// from its text, and for a declared license "\t(declared: <file>)" (", unknown" before the ")" for
// one that is no identifier of the list). Percentages are Confidence × 100 in single precision,
// rounded to a whole number with halves going to even. With differences, each match's follow it, a
// line each (DifferenceLine); with copyrights, its copyright statements; with files, its files.
std::string TextReport(const std::vector<licensedb::Result>& results,
                       const ReportOptions& options = {});

// The results as a TAB-indented JSON array followed by a newline. Result members "project",
// "matches", "error" appear in this order and only when not empty; match members "license",
// "confidence", "file", "evidence" (licensedb::EvidenceName) always appear, then "unknown": true
// for a declared license that is no identifier of the list, "modified" always, "differences" (an
// array, maybe empty) with differences, "copyrights" with copyrights and "files" with files. Fails,
// writing nothing, when a confidence is NaN or infinite, with an error that names the result's
// project (when it has one) before the value.
licensedb::api::Expected<std::string> JSONReport(const std::vector<licensedb::Result>& results,
                                                 const ReportOptions& options = {});

// One result of the JSON Lines report: the object of a JSON report's entry, with the same members
// under the same rules, on one line without spaces between its tokens, and a newline. Fails like
// JSONReport.
licensedb::api::Expected<std::string> JSONLine(const licensedb::Result& result,
                                               const ReportOptions& options = {});

// The report in `format` ("json" or "text"); any other format gives an empty report.
licensedb::api::Expected<std::string> FormatReport(const std::vector<licensedb::Result>& results,
                                                   std::string_view format,
                                                   const ReportOptions& options = {});

}  // namespace verdaxis::cli
