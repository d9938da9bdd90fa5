// template_spans' work: the archives' texts and the list's XML to spans.tsv and a report of
// each placement. Generate runs worker threads of its own and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "licensedb/api/error.h"

namespace verdaxis::tools::templates {

struct GenerateOptions {
  std::string xmlDir;                 // holds ID.xml and exceptions/ID.xml
  std::vector<std::string> archives;  // .tar.gz files of texts
  std::string release;                // the list's release, written in the file's comment
  std::string dumpDir;                // when set, each normalized text is written there as KEY.txt
};

// How one text went.
struct TextReport {
  std::string key;
  std::string xml;  // the XML file read, empty when there is none
  int64_t requiredWords = 0;
  int64_t matchedRequired = 0;
  std::vector<std::string> spanKinds;  // the kind of each span line written
  std::vector<std::string> unplaced;   // template spans with no words in the text
  std::vector<std::string> notes;      // what the rendering or the bounds could not express
  int insideHeaders = 0;               // header spans of the template's text
  bool outsideHeader = false;          // a header outside the text
  bool outsideExpressed = false;
  std::string headerReason;  // why the outside header could not be expressed

  double Share() const {
    return requiredWords == 0 ? 1.0 : static_cast<double>(matchedRequired) / requiredWords;
  }
};

struct Generated {
  std::string file;                 // spans.tsv
  std::vector<TextReport> reports;  // in the file's order
};

// Errors: an archive that cannot be read, the same text in two archives.
licensedb::api::Expected<Generated> Generate(const GenerateOptions& options);

// The report for standard error: each text's alignment, then the texts without XML, the spans
// that could not be placed, the headers that could not be expressed, the notes, and a summary.
std::string FormatReport(const Generated& generated);

}  // namespace verdaxis::tools::templates
