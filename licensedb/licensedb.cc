// Detect: candidate listing and the fall-back from license files to README files.

#include "licensedb/licensedb_internal.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "licensedb/filer/prefetch.h"
#include "licensedb/internal/declarations.h"
#include "licensedb/internal/declared/manifest.h"
#include "licensedb/internal/git/url.h"
#include "licensedb/internal/investigation_internal.h"

namespace licensedb {

const api::Error& ErrNoLicenseFound() {
  static const api::Error err = api::Error::Sentinel("no license file was found");
  return err;
}

api::Expected<std::unordered_map<std::string, api::LicenseEvidence>> Detect(
    const filer::Filer& filer) {
  return Detect(filer, std::string_view());
}

api::Expected<std::unordered_map<std::string, api::LicenseEvidence>> Detect(
    const filer::Filer& filer, std::string_view project) {
  static const internal::Investigators kDatabase;
  return Detect(filer, kDatabase, project);
}

namespace {

// Folders whose one machine-readable copyright file is read for declared licenses.
struct CopyrightFolder {
  std::string_view folder, file;
};
constexpr CopyrightFolder kCopyrightFolders[] = {{"debian", "copyright"}, {".reuse", "dep5"}};

const CopyrightFolder* copyrightFolder(std::string_view name) {
  for (const CopyrightFolder& f : kCopyrightFolders) {
    if (f.folder == name) return &f;
  }
  return nullptr;
}

}  // namespace

api::Expected<std::vector<std::string>> ListCandidates(const filer::Filer& filer) {
  auto root = filer.ReadDir("");
  if (!root) return api::Fail(root.error());
  // The license directories, the copyright folders and the root's license files and manifests
  // come in one fetch, the license directories' files in the next.
  std::vector<std::string> next;
  for (const auto& entry : *root) {
    if (entry.IsDir ? internal::IsLicenseDirectory(entry.Name) || copyrightFolder(entry.Name)
                    : internal::isLicenseFileName(entry.Name) ||
                          internal::declared::isManifestName(entry.Name)) {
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
    const CopyrightFolder* copyright = copyrightFolder(entry.Name);
    if (!copyright && !internal::IsLicenseDirectory(entry.Name)) continue;
    auto inner = filer.ReadDir(entry.Name);
    if (!inner) continue;  // an unreadable license directory is skipped silently
    for (const auto& file : *inner) {
      if (file.IsDir) continue;
      if (copyright && file.Name != copyright->file) continue;
      candidates.push_back(entry.Name + "/" + file.Name);
      if (copyright || internal::isLicenseFilePath(candidates.back())) {
        next.push_back(candidates.back());
      }
    }
  }
  filer::Prefetch(filer, next);
  return candidates;
}

api::Expected<std::unordered_map<std::string, api::LicenseEvidence>> Detect(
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

  // The stages, in this order:
  //  1. the license files, each read, converted, investigated and dropped, one at a time;
  //  2. the declarations (manifests, SPDX header lines, the names of LICENSES/ files), and the
  //     license files and texts that manifests point to or hold, investigated like the others;
  //  3. only when neither gave anything, the SPDX-License-Identifier lines of the root's source
  //     and build files;
  //  4. only when no license text was found, the READMEs.
  // Texts come first because they are what the report is built on and what a reviewer checks;
  // the declarations come before the READMEs so that a file a manifest points to counts as a
  // license file does, and a README is not read when it does. Header lines speak for one file
  // each (root files are often vendored or generated) and cost a read of files that nothing else
  // reads (a fetch, in a filtered clone), so they are read only where the project says nothing
  // else. A declaration does not keep the READMEs from being read: it is the project's word, not
  // its text, and a README may point to the text. The declarations are set beside whatever the
  // texts and READMEs showed at the end.
  std::unordered_map<std::string, api::LicenseEvidence> licenses;
  std::unordered_set<std::string> investigated;
  std::vector<internal::DeclaringFile> named;  // the LICENSES/ files' names
  // A path reached again (two pointer files naming one target) holds the same file and is
  // investigated once. A file that gives no license is said, whatever the other files and the
  // READMEs give, unless its name declares a license of the project's own (LicenseRef-).
  const auto investigate = [&](const std::string& path, const std::string& content) {
    if (!investigated.insert(path).second) return;
    const internal::FileAnswer answer = with.LicenseText(content);
    const auto name = internal::licenseOfName(path);
    if (name) named.push_back({path, {{name->license, {*name}, false}}});
    const bool own = name && name->license.starts_with("LicenseRef-");
    if (answer.confidences.empty() && warn && !own) warn(internal::noKnownLicenseMessage(path));
    if (name && !answer.confidences.empty()) {
      std::unordered_map<std::string, api::LicenseEvidence> shown;
      internal::mergeFileAnswer(shown, path, answer);
      if (!internal::agrees({*name}, shown) && warn) {
        warn(internal::disagreementMessage(path, name->license, shown));
      }
    }
    internal::mergeFileAnswer(licenses, path, answer);
  };
  for (const auto& candidate : candidates) {
    for (const auto& [path, content] :
         internal::ExtractLicenseFiles({candidate}, filer, *with.Converters, warn)) {
      investigate(path, content);
    }
  }

  internal::Declarations declared = internal::readDeclarations(candidates, filer, warn);
  for (const auto& [manifest, path] : declared.pointed) {
    if (investigated.contains(path)) continue;
    if (auto read = internal::ReadLicenseFile(path, filer, *with.Converters, warn)) {
      investigate(read->first, read->second);
      continue;
    }
    auto there = filer.ReadFile(path, 0);
    if (!there && filer::IsMissing(there.error()) && warn) {
      warn(manifest + ": names " + path + " as its license file, which is not there");
    }
  }
  for (const auto& [manifest, text] : declared.texts) {
    internal::mergeFileAnswer(licenses, manifest, with.LicenseText(text));
  }
  // The LICENSES/ files' names stand where the files stand among the candidates.
  if (!named.empty()) {
    std::unordered_map<std::string, size_t> order;
    for (size_t i = 0; i < candidates.size(); ++i) order.emplace(candidates[i], i);
    const auto at = [&](const internal::DeclaringFile& f) {
      auto it = order.find(f.path);
      return it == order.end() ? candidates.size() : it->second;
    };
    declared.files.insert(declared.files.end(), named.begin(), named.end());
    std::stable_sort(declared.files.begin(), declared.files.end(),
                     [&](const auto& a, const auto& b) { return at(a) < at(b); });
  }

  if (licenses.empty() && declared.files.empty()) {
    declared.files = internal::readHeaderDeclarations(candidates, filer);
  }
  if (licenses.empty()) {
    // Decided by the merge: license-named files that match nothing still lead to the READMEs.
    std::vector<std::string> readmeNames;
    for (const auto& candidate : candidates) {
      if (internal::isReadmeFileName(candidate)) readmeNames.push_back(candidate);
    }
    filer::Prefetch(filer, readmeNames);
    auto readmes = internal::ExtractReadmeFiles(candidates, filer, *with.Converters, warn);
    if (!readmes.empty()) {
      // The files the READMEs name are read under the same bound and warned about alike.
      const internal::WarningFiler shown(filer, warn);
      licenses = internal::InvestigateReadmeTexts(readmes, shown, with.ReadmeText);
    }
  }
  internal::mergeDeclarations(licenses, declared, warn);
  if (licenses.empty()) return api::Fail(ErrNoLicenseFound());
  return licenses;
}

}  // namespace licensedb
