// How a file's text departs from a license's: the words that the file adds, lacks or puts in the
// place of the license's, after the rules that a confidence disregards (normalization, and the
// title, copyright, optional, replaceable and bullet spans of the license's template), and
// Compare, which sets any text against any license or exception of the database.
// Difference is a plain value type; Compare may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"
#include "licensedb/api/export.h"

namespace licensedb {

// One place where a file's words differ from a license's. Words are shown as the comparison sees
// them: normalized (lower case, punctuation and layout folded), separated by single spaces.
struct Difference {
  enum class Kind : uint8_t {
    Added,    // the file has words that the license does not
    Missing,  // the license has words that the file does not
    Changed,  // the file has words of its own where the license has others
  };
  Kind kind = Kind::Added;
  std::string FileWords;     // the file's words; empty for Missing
  std::string LicenseWords;  // the license's words; empty for Added
  // The lines of the file (from 1, as read: after markup conversion) that hold FileWords; for
  // Missing, the line where the license's words would stand. 0 where it is not known.
  int32_t FirstLine = 0;
  int32_t LastLine = 0;
  std::string Before;  // a few of the file's words right before the place
  std::string After;   // and right after it
};

// "added", "missing" or "changed".
constexpr std::string_view KindName(Difference::Kind kind) {
  switch (kind) {
    case Difference::Kind::Added:
      return "added";
    case Difference::Kind::Missing:
      return "missing";
    case Difference::Kind::Changed:
      break;
  }
  return "changed";
}

// A text set against one license.
struct Comparison {
  std::string License;    // the identifier as the database knows it
  float Confidence = 0;   // 1 less the differing words over the license's length, at least 0
  bool Modified = false;  // Differences is not empty
  std::vector<Difference> Differences;
};

// The raw text of a file (as read, markup not converted) set as a whole against the license or
// exception `id` ("GPL-2.0" finds the deprecated identifier where no current one has the name).
// Fails, naming `id`, where the database holds no such text.
VERDAXIS_EXPORT api::Expected<Comparison> Compare(std::string_view text, std::string_view id);

}  // namespace licensedb
