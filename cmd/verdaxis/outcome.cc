/*
 * Reads the --fail-on list into a mask of bits and sorts each project's result into the flags that
 * Outcomes::Fail tests against that mask.
 */
#include "cmd/verdaxis/outcome.h"

#include "licensedb/api/text.h"

namespace verdaxis::cli {

licensedb::api::Expected<unsigned> ParseFailOn(std::string_view list) {
  unsigned bits = 0;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view word = list.substr(0, comma);
    if (word == "none") {
      bits |= kFailOnNone;
    } else if (word == "error") {
      bits |= kFailOnError;
    } else {
      // An empty word lands here too, so "" and "none," are errors, while "none,none" merely sets
      // one bit twice.
      return licensedb::api::Fail("unknown outcome " + licensedb::api::Quote(word, '"') +
                                  ": want none, error or both, separated by a comma");
    }
    if (comma == std::string_view::npos) return bits;
    list.remove_prefix(comma + 1);
  }
}

// Flags are set and never cleared, so a later good result cannot undo an earlier one.
void Outcomes::Add(const licensedb::Result& result) {
  if (result.ErrStr.empty()) {
    // Matches that --confidence left out leave the project without a license too.
    if (result.Matches.empty()) unlicensed_ = true;
  } else if (result.ErrStr == noLicense_) {
    unlicensed_ = true;
  } else {
    failed_ = true;
  }
}

}  // namespace verdaxis::cli
