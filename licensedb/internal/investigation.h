// Candidate selection and merging: which files of a project are read, and how the per-file
// confidences become one record per license. All shared state is built at start-up and read-only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "licensedb/api/match.h"
#include "licensedb/filer/filer.h"

namespace licensedb::internal {

// License identifier to confidence.
using Confidences = std::unordered_map<std::string, float>;
// A markup converter: file bytes in, plain-text bytes out; it never fails.
using Converter = std::string (*)(std::string_view);
// Turns one candidate's content into confidences.
using Investigator = std::function<Confidences(const std::string& content)>;

// Extension (dot included, case-sensitive) to converter.
const std::unordered_map<std::string, Converter>& converterByExtension();

// Path to content of the candidates whose last path element looks like a license file, read
// through `filer`, pointer files followed and markup converted.
std::unordered_map<std::string, std::string> ExtractLicenseFiles(
    const std::vector<std::string>& candidates, const filer::Filer& filer);

// Path to content of the candidates that are README files at the project root.
std::unordered_map<std::string, std::string> ExtractReadmeFiles(
    const std::vector<std::string>& candidates, const filer::Filer& filer);

// Merges the investigator's answers for every candidate into one record per license.
std::unordered_map<std::string, api::Match> investigateCandidates(
    const std::unordered_map<std::string, std::string>& candidates,
    const Investigator& investigator);

// The license database's answer for one license file's content.
Confidences InvestigateLicenseText(const std::string& content);

// investigateCandidates over README texts, InvestigateReadmeText bound to `filer`.
std::unordered_map<std::string, api::Match> InvestigateReadmeTexts(
    const std::unordered_map<std::string, std::string>& candidates, const filer::Filer& filer);

// The license database's answer for one README's content.
Confidences InvestigateReadmeText(const std::string& content, const filer::Filer& filer);

// Whether a root directory's name makes it a license directory.
bool IsLicenseDirectory(std::string_view name);

// "(?i)[^\s]+/[^/\s]*(<alternatives>)[^\s]*": paths to license files mentioned in a README.
const std::string& licenseReferencePatternText();

}  // namespace licensedb::internal
