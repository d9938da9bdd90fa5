// Declared licenses of a project: what its manifests, SPDX-License-Identifier lines and the names
// of its LICENSES/ files say, resolved against the license list, and how that is set beside the
// licenses that its texts show. Pure functions over the shared license database; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "licensedb/api/license_evidence.h"
#include "licensedb/filer/filer.h"
#include "licensedb/internal/declared/resolve.h"
#include "licensedb/internal/investigation.h"

namespace licensedb::internal {

// The root files read for SPDX-License-Identifier lines, at most, in the root's order: source
// files and build files (isHeaderCandidate). Each is read up to declared::kHeaderBytes.
inline constexpr std::size_t kHeaderFiles = 32;

// One license of a declaration, as the report names it.
struct DeclaredLicense {
  std::string license;   // the database's key ("MIT", "deprecated_GPL-2.0"), else as written
  bool unknown = false;  // no identifier of the list nor a LicenseRef-: kept as written
  bool operator==(const DeclaredLicense&) const = default;
};

// One declaration of a file: its value as written and the licenses it names.
struct DeclaredValue {
  std::string written;
  std::vector<DeclaredLicense> licenses;
  // Whether it can be set beside the licenses the texts show: it names at least one license of
  // the list.
  bool comparable = false;
  // The SPDX expression it declares, normalized, where it parsed as one that joins several
  // licenses or adds an exception ("MIT OR Apache-2.0"); empty otherwise.
  std::string expression{};
};

// What one file declares, in the order the file gives it.
struct DeclaringFile {
  std::string path;
  std::vector<DeclaredValue> values;
};

struct Declarations {
  std::vector<DeclaringFile> files;  // in the order of the candidates
  // The license files that manifests point to (package.json's "SEE LICENSE IN", Cargo's
  // license-file, pyproject's license-files, ...), to be read as license files: the manifest's
  // path, then the file's project path; each file once.
  std::vector<std::pair<std::string, std::string>> pointed;
  // The license texts that manifests hold (a PKG-INFO License field of many lines), by manifest.
  std::vector<std::pair<std::string, std::string>> texts;
};

// Whether the root file `name` is one of those read for SPDX-License-Identifier lines, the
// bound of kHeaderFiles aside: a source file by its extension (".c", ".py", ".rs", ".sh", ...) or
// a build file by its name ("Makefile", "Kconfig", "CMakeLists.txt", "meson.build", ...).
bool isHeaderCandidate(std::string_view name);

// The resolver over the shared database's license list and the README search's names.
const declared::Resolver& sharedResolver();

// The declarations of the manifests among `candidates` (declared::isManifestName), each read up
// to declared::kMaxManifestSize. Said on `warn`, each naming its file: a manifest that cannot be
// read or parsed, the values it holds that could not be read, a pointer that leaves the project.
Declarations readDeclarations(const std::vector<std::string>& candidates, const filer::Filer& filer,
                              const WarningSink& warn);

// The SPDX-License-Identifier lines of the first kHeaderFiles root files among `candidates` that
// isHeaderCandidate takes (a filer that takes hints is told them first). A file that cannot be
// read is skipped without a word: header lines are the weakest evidence.
std::vector<DeclaringFile> readHeaderDeclarations(const std::vector<std::string>& candidates,
                                                  const filer::Filer& filer);

// The license that the name of a file in LICENSES/ declares ("LICENSES/MPL-2.0.txt" is MPL-2.0,
// "LICENSES/LicenseRef-x.txt" LicenseRef-x): an identifier of the list or a LicenseRef-, with or
// without an extension; nothing for other paths and names.
std::optional<DeclaredLicense> licenseOfName(std::string_view path);

// Whether `licenses` (one declaration) agrees with what `found` holds: one of them, or a license
// whose text cannot be told from its, is there. "MIT OR Apache-2.0" agrees with either.
bool agrees(const std::vector<DeclaredLicense>& licenses,
            const std::unordered_map<std::string, api::LicenseEvidence>& found);

// Adds the declared licenses to `found`, which holds what the license texts (or the READMEs)
// show: a license found so keeps its record (the text is what a reviewer checks); one only
// declared gets a record of its own, at confidence 1, of its first declaring file. A comparable
// declaration that agrees with none of a non-empty `found` is said on `warn`, naming the file,
// what it declares and what the texts show.
void mergeDeclarations(std::unordered_map<std::string, api::LicenseEvidence>& found,
                       const Declarations& declarations, const WarningSink& warn);

// The record of a license that only a declaration shows, with the expression it came from
// (DeclaredValue::expression).
api::LicenseEvidence declaredMatch(const std::string& path, const DeclaredLicense& license,
                                   const std::string& expression = {});

// The message about a file whose text is not the license its name or its manifest declares:
// "PATH: declares WHAT, but the license texts show IDS".
std::string disagreementMessage(const std::string& path, const std::string& declared,
                                const std::unordered_map<std::string, api::LicenseEvidence>& found);

}  // namespace licensedb::internal
