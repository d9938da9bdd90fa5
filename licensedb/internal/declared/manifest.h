// The licenses that package manifests, REUSE files, Debian copyright files and SPDX header lines
// declare, read without resolving them against the license list. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"

namespace licensedb::internal::declared {

// The most of a manifest that is read, and the deepest nesting of JSON, TOML or XML accepted.
inline constexpr size_t kMaxManifestSize = 1 << 20;
inline constexpr size_t kMaxManifestDepth = 64;
// headerDeclarations reads the first kHeaderLines lines that lie in the first kHeaderBytes bytes.
inline constexpr size_t kHeaderLines = 30;
inline constexpr size_t kHeaderBytes = 4096;

enum class ManifestFormat {
  PackageJson,      // package.json (npm)
  ComposerJson,     // composer.json (PHP)
  CargoToml,        // Cargo.toml (Rust)
  PyprojectToml,    // pyproject.toml (Python)
  SetupCfg,         // setup.cfg (Python setuptools)
  PythonMetadata,   // PKG-INFO, METADATA (Python core metadata, RFC 822 headers)
  Gemspec,          // *.gemspec (Ruby)
  PomXml,           // pom.xml (Maven)
  Nuspec,           // *.nuspec (NuGet)
  RDescription,     // DESCRIPTION (R)
  Cabal,            // *.cabal (Haskell)
  ReuseToml,        // REUSE.toml
  ReuseDep5,        // .reuse/dep5
  DebianCopyright,  // debian/copyright in the machine-readable format
};

enum class DeclarationKind {
  Expression,  // an SPDX expression: `expression`, `identifiers`, `exceptions`
  Name,        // a license named in free text that is no expression ("The MIT License")
  Text,        // a license's whole text written into the manifest (more than one line)
  File,        // a pointer to the file that holds the license: `file`
  Url,         // only a license URL: `url`
  NoLicense,   // the manifest says that no license is granted ("UNLICENSED", "proprietary")
};

// One license declaration of a manifest.
struct Declaration {
  DeclarationKind kind = DeclarationKind::Expression;
  // Where it stands: "license", "licenses[1]", "Classifier", "Files: *", "line 3", ...
  std::string field;
  // The value as the manifest writes it: "GPL (>= 2)", "SEE LICENSE IN LICENSE.txt", the
  // classifier "License :: OSI Approved :: MIT License".
  std::string written;
  // Expression: the SPDX expression, normalized (see parseExpression); formats with names of
  // their own (R, Cabal, DEP-5, classifiers, old Cargo "/") are translated into one.
  std::string expression;
  // Expression: its license identifiers and references ("+" kept) and its exceptions, as in
  // `expression`, unresolved.
  std::vector<std::string> identifiers;
  std::vector<std::string> exceptions;
  // File: the path or glob it points to, as written (relative to the manifest's folder).
  std::string file;
  // A license URL given with it (pom.xml, package.json's old {"type", "url"}, .nuspec
  // licenseUrl), which only the caller's URL table can resolve.
  std::string url;
};

// What a manifest declares, and the values it holds that could not be read (wrong types,
// unknown forms), each as a message.
struct Manifest {
  ManifestFormat format = ManifestFormat::PackageJson;
  std::vector<Declaration> declarations;
  std::vector<std::string> warnings;
};

// The format that `path` names by its file name ("a/b/package.json", "x.gemspec") and, for
// "debian/copyright" and ".reuse/dep5", its folder; "/" or "\" separates folders.
std::optional<ManifestFormat> manifestFormat(std::string_view path);
bool isManifestName(std::string_view path);

// The declarations of the manifest at `path` (its name chooses the format) with `content`.
// Errors: a path that names no manifest, content over kMaxManifestSize, content that is not
// UTF-8 text, JSON, TOML or XML that does not parse or nests deeper than kMaxManifestDepth, a
// debian/copyright or dep5 file that is not in the machine-readable format. A manifest that
// declares nothing gives no declarations.
api::Expected<Manifest> readManifest(std::string_view path, std::string_view content);

// The "SPDX-License-Identifier:" lines among the first kHeaderLines lines of `content` that lie
// in its first kHeaderBytes bytes, behind any comment marker ("//", "#", "/*", "<!--", ";;",
// "--", "%", "..", "*"), each as an Expression (or a Name when it does not parse). Comment closers
// after the value ("*/", "-->") are not part of it.
std::vector<Declaration> headerDeclarations(std::string_view content);

// A declaration of `value`: a Text when it spans more than one line, an Expression when it parses
// as one (and is no prose, see isProse), else a Name. `field` and `written` are set from the
// arguments.
Declaration declarationOf(std::string_view value, std::string_view field);

}  // namespace licensedb::internal::declared
