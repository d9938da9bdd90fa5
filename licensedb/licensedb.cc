// Detect: candidate listing and the fall-back from license files to README files.

#include "licensedb/licensedb_internal.h"

#include <unordered_set>
#include <vector>

#include "licensedb/filer/prefetch.h"
#include "licensedb/internal/git/url.h"
#include "licensedb/internal/investigation_internal.h"

namespace licensedb {

const api::Error& ErrNoLicenseFound() {
  static const api::Error err = api::Error::Sentinel("no license file was found");
  return err;
}

api::Expected<std::unordered_map<std::string, api::Match>> Detect(const filer::Filer& filer) {
  return Detect(filer, std::string_view());
}

api::Expected<std::unordered_map<std::string, api::Match>> Detect(const filer::Filer& filer,
                                                                  std::string_view project) {
  static const internal::Investigators kDatabase;
  return Detect(filer, kDatabase, project);
}

api::Expected<std::vector<std::string>> ListCandidates(const filer::Filer& filer) {
  auto root = filer.ReadDir("");
  if (!root) return api::Fail(root.error());
  // The license directories and the root's license files come in one fetch, the license
  // directories' files in the next.
  std::vector<std::string> next;
  for (const auto& entry : *root) {
    if (entry.IsDir ? internal::IsLicenseDirectory(entry.Name)
                    : internal::isLicenseFileName(entry.Name)) {
      next.push_back(entry.Name);
    }
  }
  filer::Prefetch(filer, next);
  next.clear();
  // Files at the root, each license directory's files where the directory stands among them.
  std::vector<std::string> candidates;
  for (const auto& entry : *root) {
    if (!entry.IsDir) {
      candidates.push_back(entry.Name);
      continue;
    }
    if (!internal::IsLicenseDirectory(entry.Name)) continue;
    auto inner = filer.ReadDir(entry.Name);
    if (!inner) continue;  // an unreadable license directory is skipped silently
    for (const auto& file : *inner) {
      if (file.IsDir) continue;
      candidates.push_back(entry.Name + "/" + file.Name);
      if (internal::isLicenseFileName(file.Name)) next.push_back(candidates.back());
    }
  }
  filer::Prefetch(filer, next);
  return candidates;
}

api::Expected<std::unordered_map<std::string, api::Match>> Detect(
    const filer::Filer& filer, const internal::Investigators& with, std::string_view project) {
  auto listed = ListCandidates(filer);
  if (!listed) return api::Fail(listed.error());
  const std::vector<std::string>& candidates = *listed;

  // Each warning is said once per project, though a file can be reached more than once.
  internal::WarningSink warn;
  std::unordered_set<std::string> said;
  if (with.Warn) {
    const std::string named = project.empty() ? "" : internal::git::RedactedURL(project) + ": ";
    // A message may repeat what a server said, and so the credentials of the project's URL.
    warn = [&with, &said, named, project](const std::string& message) {
      if (said.insert(message).second) with.Warn(named + internal::git::Redacted(message, project));
    };
  }

  // One license file at a time is read, converted, investigated and dropped: a project of many
  // large candidates holds one of them, not all. A path reached again (two pointer files naming
  // one target) holds the same file and is investigated once. A file that gives no license is
  // said, whatever the other files and the READMEs give.
  std::unordered_map<std::string, api::Match> licenses;
  std::unordered_set<std::string> investigated;
  for (const auto& candidate : candidates) {
    for (const auto& [path, content] :
         internal::ExtractLicenseFiles({candidate}, filer, *with.Converters, warn)) {
      if (!investigated.insert(path).second) continue;
      const internal::FileAnswer answer = with.LicenseText(content);
      if (answer.confidences.empty() && warn) warn(internal::noKnownLicenseMessage(path));
      internal::mergeFileAnswer(licenses, path, answer);
    }
  }
  if (!licenses.empty()) return licenses;

  // Decided by the merge: license-named files that match nothing still lead to the READMEs.
  std::vector<std::string> readmeNames;
  for (const auto& candidate : candidates) {
    if (internal::isReadmeFileName(candidate)) readmeNames.push_back(candidate);
  }
  filer::Prefetch(filer, readmeNames);
  auto readmes = internal::ExtractReadmeFiles(candidates, filer, *with.Converters, warn);
  if (readmes.empty()) return api::Fail(ErrNoLicenseFound());
  // The files the READMEs name are read under the same bound and warned about alike.
  const internal::WarningFiler named(filer, warn);
  auto mentioned = internal::InvestigateReadmeTexts(readmes, named, with.ReadmeText);
  if (mentioned.empty()) return api::Fail(ErrNoLicenseFound());
  return mentioned;
}

}  // namespace licensedb
