// Candidate selection and merging: which files of a project are read, and how the per-file
// confidences become one record per license. All shared state is built on first use and read-only.
#pragma once

#include <re2/re2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "licensedb/api/confidences.h"
#include "licensedb/api/license_evidence.h"
#include "licensedb/api/log.h"
#include "licensedb/difference.h"
#include "licensedb/filer/filer.h"

namespace licensedb::internal {

using api::Confidences;
// A markup converter: file bytes in, plain-text bytes out; it never fails.
using Converter = std::string (*)(std::string_view);
// Extension (dot included, case-sensitive) to converter.
using ConverterTable = std::unordered_map<std::string, Converter>;
// One license file's answer: the licenses it holds with their confidences, and where in the file
// each was found (bytes of its normalized text from the start), where that is known.
struct FileAnswer {
  FileAnswer() = default;
  // An answer that does not say where its licenses were found.
  FileAnswer(Confidences c) : confidences(std::move(c)) {}  // NOLINT(google-explicit-constructor)
  Confidences confidences;
  std::unordered_map<std::string, std::size_t> places;
  // By license: whether the file departs from its text, and where (when asked for).
  struct Departure {
    bool modified = false;
    std::vector<Difference> differences;
  };
  std::unordered_map<std::string, Departure> departures;
  // The licenses of `confidences` that the file shows by their official notice (or by naming
  // them, as a README does) rather than by their text.
  std::unordered_set<std::string> notices;
};
// Turns one license file's content into confidences.
using Investigator = std::function<FileAnswer(const std::string& content)>;
// Turns one README's content into confidences; the filer serves the files it points to.
using ReadmeInvestigator =
    std::function<Confidences(const std::string& content, const filer::Filer& filer)>;

// Takes one warning about a candidate, a line of text; empty, warnings are dropped.
using WarningSink = std::function<void(const std::string& message)>;

// The converters of the markup formats license files and READMEs come in.
const ConverterTable& converterByExtension();

// Path to content of the candidates whose last path element looks like a license file, read
// through `filer` (at most filer::kReadLimit bytes of each), pointer files followed and markup
// converted with `converters`. Said on `warn`: a candidate that is there but cannot be read, a
// pointer file whose target is there but cannot be read, and a file cut at the bound, which is
// still examined on what was read.
std::unordered_map<std::string, std::string> ExtractLicenseFiles(
    const std::vector<std::string>& candidates, const filer::Filer& filer,
    const ConverterTable& converters, const WarningSink& warn = {});
inline std::unordered_map<std::string, std::string> ExtractLicenseFiles(
    const std::vector<std::string>& candidates, const filer::Filer& filer) {
  return ExtractLicenseFiles(candidates, filer, converterByExtension());
}

// What ExtractLicenseFiles gives for one path, whatever its name: the path read (a pointer file's
// target where it points to one) and its converted content; nothing when it cannot be read.
std::optional<std::pair<std::string, std::string>> ReadLicenseFile(const std::string& path,
                                                                   const filer::Filer& filer,
                                                                   const ConverterTable& converters,
                                                                   const WarningSink& warn = {});

// Path to content of the candidates that are README files at the project root, converted with
// `converters`; bounded and warned about as in ExtractLicenseFiles.
std::unordered_map<std::string, std::string> ExtractReadmeFiles(
    const std::vector<std::string>& candidates, const filer::Filer& filer,
    const ConverterTable& converters, const WarningSink& warn = {});
inline std::unordered_map<std::string, std::string> ExtractReadmeFiles(
    const std::vector<std::string>& candidates, const filer::Filer& filer) {
  return ExtractReadmeFiles(candidates, filer, converterByExtension());
}

// Merges the investigator's answers for every candidate into one record per license: each
// keeps its best confidence and the file that gave it first, with how that file showed it (its
// text, or its notice where the answer says so).
std::unordered_map<std::string, api::LicenseEvidence> investigateCandidates(
    const std::unordered_map<std::string, std::string>& candidates,
    const Investigator& investigator);
// Adds the investigator's answers for `candidates` to `matches`, merged as investigateCandidates
// merges them.
void investigateInto(std::unordered_map<std::string, api::LicenseEvidence>& matches,
                     const std::unordered_map<std::string, std::string>& candidates,
                     const Investigator& investigator);
// Adds one file's answer to `matches`, merged as investigateInto merges it.
void mergeFileAnswer(std::unordered_map<std::string, api::LicenseEvidence>& matches,
                     const std::string& path, const FileAnswer& answer);

// The warning about a license file that was read and gave no license: "PATH: no known license
// text".
std::string noKnownLicenseMessage(const std::string& path);

// The license database's answer for one license file's content: the licenses whose texts it
// holds (with `all` every license whose text resembles it), or else those it states by name as a
// README states them (nlp::statedLicenses). Whether the file departs from each license's text
// goes with them, and with `differences` where it does.
FileAnswer InvestigateLicenseText(const std::string& content, bool all = false,
                                  bool differences = false);

// The license database's answer for one README's content (`all` as for license files).
Confidences InvestigateReadmeText(const std::string& content, const filer::Filer& filer,
                                  bool all = false);

// investigateCandidates over README texts, `investigator` bound to `filer`; every record is of
// the README kind.
std::unordered_map<std::string, api::LicenseEvidence> InvestigateReadmeTexts(
    const std::unordered_map<std::string, std::string>& candidates, const filer::Filer& filer,
    const ReadmeInvestigator& investigator = [](const std::string& content,
                                                const filer::Filer& filer) {
      return InvestigateReadmeText(content, filer);
    });

// What Detect plugs together; the defaults are the license database, the markup converters and
// warnings on standard error.
struct Investigators {
  Investigator LicenseText = [](const std::string& content) {
    return InvestigateLicenseText(content);
  };
  ReadmeInvestigator ReadmeText = [](const std::string& content, const filer::Filer& filer) {
    return InvestigateReadmeText(content, filer);
  };
  const ConverterTable* Converters = &converterByExtension();  // never null
  WarningSink Warn = api::Warning;
};

// A filer that reads through `inner` and says on `warn` what ExtractLicenseFiles says of its
// candidates: a file cut at the bound, a file that is there but cannot be read; once per path.
// For the files a README names. Used by one task at a time, like any filer.
class WarningFiler final : public filer::Filer {
 public:
  WarningFiler(const filer::Filer& inner, WarningSink warn)
      : inner_(inner), warn_(std::move(warn)) {}

  using Filer::ReadFile;
  void Close() override {}  // the inner filer belongs to the caller
  bool PathsAreAlwaysSlash() const override { return inner_.PathsAreAlwaysSlash(); }
  api::Expected<std::vector<filer::File>> ReadDir(const std::string& path) const override {
    return inner_.ReadDir(path);
  }
  api::Expected<filer::Content> ReadFile(const std::string& path, size_t limit) const override;

 private:
  const filer::Filer& inner_;
  WarningSink warn_;
  mutable std::unordered_set<std::string> warned_;
};

// Whether a root directory's name makes it a license directory.
bool IsLicenseDirectory(std::string_view name);

// Whether `path` is read as a license file: its last element looks like a license file's name
// (isLicenseFileName), or it lies in the root's LICENSES directory, every file of which is one;
// never a manifest ("debian/copyright").
bool isLicenseFilePath(std::string_view path);

// The eight alternatives that name a license in file names, in order.
const std::vector<std::string>& licenseNameAlternatives();

// "(?i)[^\s]+/[^/\s]*(<alternatives>)[^\s]*": paths to license files mentioned in a README.
const std::string& licenseReferencePatternText();
const re2::RE2& licenseReferencePattern();

}  // namespace licensedb::internal
