// Declared licenses: manifests and SPDX header lines read and resolved, pointers confined to the
// project, and the merge with what the license texts show.

#include "licensedb/internal/declarations.h"

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <unordered_set>

#include "licensedb/filer/prefetch.h"
#include "licensedb/internal/db/readme_internal.h"
#include "licensedb/internal/declared/expression.h"
#include "licensedb/internal/declared/manifest.h"
#include "licensedb/internal/investigation_internal.h"
#include "licensedb/internal/shared_database.h"

namespace licensedb::internal {

namespace {

using declared::Declaration;
using declared::DeclarationKind;
using declared::Resolution;
using declared::ResolvedId;

// Put before an identifier by databaseKey and taken off again by sharedResolver;
// disagreementMessage also tells old entries by it. All of them must use the same spelling as the
// keys of licenseTexts.
constexpr std::string_view kDeprecated = "deprecated_";

// The database's key of an identifier of the list: itself, or its deprecated entry.
std::string databaseKey(const std::string& id) {
  // The plain key wins when both entries exist. With only "deprecated_GPL-2.0" in licenseTexts,
  // "GPL-2.0" gives "deprecated_GPL-2.0".
  const db::database& db = sharedDatabase();
  if (db.licenseTexts.contains(id)) return id;
  std::string old = std::string(kDeprecated) + id;
  if (db.licenseTexts.contains(old)) return old;
  // No text under either key: the identifier goes back unchanged, so that the caller still has a
  // name to report.
  return id;
}

// Listed and alias identifiers go through databaseKey, so that they compare equal to the keys
// under which matched licenses are recorded. A reference has no entry to look for and keeps its
// own name. Unknown leaves the switch and gets the flag that makes agreesWith pass over it.
DeclaredLicense declaredOf(const ResolvedId& id) {
  switch (id.how) {
    case Resolution::Listed:
    case Resolution::Alias:
      return {databaseKey(id.id), false};
    case Resolution::Reference:
      return {id.id, false};
    case Resolution::Unknown:
      break;
  }
  return {id.id, true};
}

// Licenses come first, then exceptions, each in the order the resolver gave them. An exception
// does not make the value comparable: a declaration whose licenses are all unknown or references
// is never set against the texts, even when its exception is known.
DeclaredValue valueOf(const declared::ResolvedDeclaration& resolved, std::string written) {
  DeclaredValue value;
  value.written = std::move(written);
  for (const ResolvedId& id : resolved.licenses) {
    value.licenses.push_back(declaredOf(id));
    if (id.how == Resolution::Listed || id.how == Resolution::Alias) value.comparable = true;
  }
  for (const ResolvedId& id : resolved.exceptions) value.licenses.push_back(declaredOf(id));
  // "MIT OR mit" names one license.
  std::vector<DeclaredLicense> once;
  // Keeps the first of equal entries and the order of the rest. Equality takes in the unknown flag
  // as well as the name. The entries are moved out, so value.licenses is unusable until it is
  // replaced below.
  for (DeclaredLicense& l : value.licenses) {
    if (std::find(once.begin(), once.end(), l) == once.end()) once.push_back(std::move(l));
  }
  value.licenses = std::move(once);
  // Counts what the resolver gave, before equal entries were dropped, so a value left with one
  // license can still carry its expression.
  if (resolved.licenses.size() + resolved.exceptions.size() > 1)
    value.expression = resolved.expression;
  return value;
}

// The file's extension in lower case, dot included; empty when it has none.
std::string lowerExtension(std::string_view name) {
  // The last dot counts, so "a.tar.GZ" gives ".gz". A dot in first place starts a hidden file's
  // name and not an extension: ".bashrc" gives an empty string.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return toLower(name.substr(dot));
}

// Extensions of source files, which carry SPDX-License-Identifier lines in their first lines.
constexpr std::string_view kSourceExtensions[] = {
    ".asm",   ".bash", ".bat",  ".c",    ".cc",  ".cjs",   ".clj", ".cmake", ".cpp", ".cs",
    ".cxx",   ".d",    ".dart", ".el",   ".erl", ".ex",    ".exs", ".f90",   ".go",  ".h",
    ".hh",    ".hpp",  ".hs",   ".java", ".jl",  ".js",    ".kt",  ".lisp",  ".lua", ".m",
    ".mjs",   ".mk",   ".ml",   ".mm",   ".nim", ".nix",   ".php", ".pl",    ".pm",  ".ps1",
    ".py",    ".r",    ".rb",   ".rs",   ".s",   ".scala", ".scm", ".sh",    ".sql", ".sv",
    ".swift", ".tcl",  ".ts",   ".v",    ".zig", ".zsh",
};

// Build files by name (lower case), which the kernel and REUSE put header lines in too.
constexpr std::string_view kBuildFiles[] = {
    "build",       "build.bazel", "build.gradle", "cmakelists.txt", "configure.ac", "dockerfile",
    "gemfile",     "gnumakefile", "kbuild",       "kconfig",        "makefile",     "makefile.am",
    "meson.build", "rakefile",    "sconstruct",   "workspace",
};

// The text extensions dropped from a LICENSES/ file's name before it is read as an identifier.
constexpr std::string_view kTextExtensions[] = {".txt", ".md", ".rst", ".html", ".htm", ".text"};

// `pattern` against `path`, as glob patterns of manifests are written: "*" any run of characters
// but "/", "**" any run at all, "?" one character but "/", "[...]" one of a set ("!" or "^" first
// negates it, "a-z" a range). Backtracks only to the last star: linear in practice, quadratic at
// worst.
bool globMatch(std::string_view pattern, std::string_view path) {
  // p and s are the next unmatched positions in pattern and path. starP is the pattern position
  // just after the last run of stars, and starS is where in the path the text after that run is
  // currently tried; everything before starS is already accounted for.
  size_t p = 0, s = 0;
  size_t starP = std::string_view::npos, starS = 0;
  bool starCrosses = false;
  // Whether the set at pattern[p] (just after "[") holds c; sets `end` after its "]".
  const auto inSet = [&](size_t at, char c, size_t& end) {
    // Three results: true or false for a closed set, and an empty optional for one that never
    // closes. `end` is written just for a closed set, so the caller may use it when the optional
    // holds a value.
    bool negate = false;
    if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
      negate = true;
      ++at;
    }
    bool hit = false;
    // A "]" in first place is a member and does not close the set: "[]a]" holds "]" and "a".
    bool first = true;
    while (at < pattern.size() && (first || pattern[at] != ']')) {
      first = false;
      char lo = pattern[at];
      char hi = lo;
      // A "-" makes a range when a character other than "]" follows it. In "[a-]" it is therefore
      // a plain member beside "a".
      if (at + 2 < pattern.size() && pattern[at + 1] == '-' && pattern[at + 2] != ']') {
        hi = pattern[at + 2];
        at += 2;
      }
      if (lo <= c && c <= hi) hit = true;
      ++at;
    }
    if (at >= pattern.size()) return std::optional<bool>();  // no closing "]": a plain "["
    end = at + 1;
    return std::optional<bool>(hit != negate);
  };
  // Each turn either matches one character, notes a run of stars, or goes back to the last run and
  // lets it take one more character.
  while (s < path.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Two or more stars in a row let the run cross "/". The flag belongs to the run just met and
      // replaces that of an earlier one.
      starCrosses = p + 1 < pattern.size() && pattern[p + 1] == '*';
      while (p < pattern.size() && pattern[p] == '*') ++p;
      // The run starts out matching nothing; no path character is used up here. Later mismatches
      // lengthen it one character at a time.
      starP = p;
      starS = s;
      continue;
    }
    if (p < pattern.size()) {
      const char c = path[s];
      if (pattern[p] == '?' && c != '/') {
        ++p;
        ++s;
        continue;
      }
      if (pattern[p] == '[') {
        size_t end = 0;
        if (auto hit = inSet(p + 1, c, end)) {
          // A "/" is refused even where the set holds it, as a negated set such as "[!a]" would.
          // Without this test a set could step over a folder boundary.
          if (*hit && c != '/') {
            p = end;
            ++s;
            continue;
          }
        } else if (c == '[') {
          // The set never closes, so "[" stands for itself and the pattern moves on by that one
          // character.
          ++p;
          ++s;
          continue;
        }
      } else if (pattern[p] == c) {
        ++p;
        ++s;
        continue;
      }
    }
    // A mismatch: the last star takes one more character, where it may.
    if (starP == std::string_view::npos || (!starCrosses && path[starS] == '/')) return false;
    // For "a*c" against "abbc" the star begins empty at position 1. "c" fails against "b" at 1 and
    // at 2, each time pushing starS on, then matches at 3, and both strings end together.
    ++starS;
    s = starS;
    p = starP;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The path is used up, and trailing stars may match nothing. Any other pattern character left
  // over means that the path was too short.
  return p == pattern.size();
}

// A "[" that never closes counts too. Such a name takes the glob route, where globMatch compares
// the bracket literally.
bool isGlob(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

// The project path of `file` as the manifest at `manifest` names it (relative to the manifest's
// folder, "\" read as "/"); nothing when it is absolute or climbs out of the project.
std::optional<std::string> projectPath(std::string_view manifest, std::string_view file) {
  // The manifest's folder with its slash, or nothing for a manifest in the root. `parts` below
  // holds views into this string, so it must not change once splitting has begun.
  std::string joined;
  const size_t slash = manifest.rfind('/');
  if (slash != std::string_view::npos) joined = std::string(manifest.substr(0, slash + 1));
  std::string rel(file);
  std::replace(rel.begin(), rel.end(), '\\', '/');
  // Tested before joining: behind "pkg/", the path "/etc/x" would become "pkg//etc/x", lose its
  // empty part and pass for a file of the project. A colon in second place marks a drive letter,
  // as in "C:".
  if (rel.empty() || rel.front() == '/' || (rel.size() > 1 && rel[1] == ':')) return std::nullopt;
  joined += rel;
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const size_t cut = rest.find('/');
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    // The climb is counted from the project root, not from the manifest's folder. From
    // "pkg/package.json", "../LICENSE" gives "LICENSE", while "../../LICENSE" finds no part left
    // to drop and is refused.
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  // The path came down to the project root itself, which is no file.
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (const std::string_view part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// The license that a URL declaration names, through the database's URL table.
std::optional<std::string> licenseOfURL(std::string_view url) {
  // The table is looked up without the scheme, so http and https forms find the same entry. Text
  // without "://" is not taken for a URL.
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string text(url.substr(scheme + 3));
  const auto& byURL = sharedDatabase().idByURL;
  auto it = byURL.find(text);
  if (it == byURL.end()) {
    // Second try with the final slash turned round: "host/mit/" is looked up as "host/mit", and
    // "host/mit" as "host/mit/". Apart from that slash the match is exact.
    if (!text.empty() && text.back() == '/') {
      text.pop_back();
    } else {
      text.push_back('/');
    }
    it = byURL.find(text);
  }
  if (it == byURL.end()) return std::nullopt;
  // The table's identifier still needs databaseKey, so that it can be compared with the keys in
  // `found`.
  return databaseKey(it->second);
}

// What the manifest at `path` declares goes into `file` and `out`.
void addManifest(const std::string& path, const declared::Manifest& manifest,
                 const std::vector<std::string>& candidates, const filer::Filer& filer,
                 DeclaringFile& file, Declarations& out, const WarningSink& warn) {
  // License values go into `file`, which belongs to this manifest. Texts and pointers go straight
  // into `out`, which is shared by all manifests, so they are kept even when `file` ends up
  // without values.
  const declared::Resolver& resolver = sharedResolver();
  for (const Declaration& d : manifest.declarations) {
    switch (d.kind) {
      case DeclarationKind::Expression:
      case DeclarationKind::Name: {
        DeclaredValue value =
            valueOf(resolver.resolve(d), d.written.empty() ? d.expression : d.written);
        if (!value.licenses.empty()) file.values.push_back(std::move(value));
        break;
      }
      case DeclarationKind::NoLicense:
        // The declared words themselves become one unknown license. Not being comparable, the
        // value never leads to a disagreement warning, whatever the texts show.
        file.values.push_back({d.written, {{d.written, true}}, false});
        break;
      case DeclarationKind::Text:
        out.texts.emplace_back(path, d.written);
        break;
      case DeclarationKind::Url:
        // A URL that the table does not know is dropped without a warning.
        if (auto id = licenseOfURL(d.url)) file.values.push_back({d.url, {{*id, false}}, true});
        break;
      case DeclarationKind::File: {
        auto target = projectPath(path, d.file);
        if (!target) {
          if (warn) warn(path + ": " + d.field + ": " + d.file + " lies outside the project");
          break;
        }
        const auto add = [&](const std::string& p) {
          // Looks at the file alone and over the pointers of all manifests so far: when two
          // manifests point to one file, the first stays recorded as its source.
          const bool known = std::any_of(out.pointed.begin(), out.pointed.end(),
                                         [&](const auto& pointer) { return pointer.second == p; });
          if (!known) out.pointed.emplace_back(path, p);
        };
        // A plain path is added without a check that the file exists; finding that out is left to
        // whoever reads it.
        if (!isGlob(*target)) {
          add(*target);
          break;
        }
        // A glob is matched against the listed files, or against the one folder it names
        // ("licenses/LICENSE-*"), listed for it; globs over folders reach only the listed ones.
        const size_t slash = target->rfind('/');
        const std::string folder = slash == std::string::npos ? "" : target->substr(0, slash);
        if (!folder.empty() && !isGlob(folder)) {
          // A folder that cannot be listed adds nothing and is not warned about.
          if (auto entries = filer.ReadDir(folder)) {
            for (const filer::File& entry : *entries) {
              // The glob holds the folder too, so the entry's name must be joined to it before
              // matching.
              const std::string p = folder + "/" + entry.Name;
              if (!entry.IsDir && globMatch(*target, p)) add(p);
            }
          }
          break;
        }
        for (const std::string& candidate : candidates) {
          if (globMatch(*target, candidate)) add(candidate);
        }
        break;
      }
    }
  }
}

}  // namespace

bool isHeaderCandidate(std::string_view name) {
  // Names with a folder are refused, which lets readHeaderDeclarations pass in all candidates and
  // get the root files.
  if (name.find('/') != std::string_view::npos) return false;
  const std::string lower = toLower(name);
  if (std::ranges::find(kBuildFiles, lower) != std::end(kBuildFiles)) return true;
  const std::string ext = lowerExtension(lower);
  // A name without an extension gives an empty string, which is not in the list, so "README" is
  // refused here.
  return std::ranges::find(kSourceExtensions, ext) != std::end(kSourceExtensions);
}

// Built on the first call and kept for the life of the process. Initialization of a function's
// static is thread-safe, so concurrent first callers wait for the one that builds it.
const declared::Resolver& sharedResolver() {
  static const declared::Resolver resolver = [] {
    const db::database& db = sharedDatabase();
    // Views of the keys in the shared database's maps, not copies.
    std::vector<std::string_view> licenses, exceptions;
    for (const auto& [id, name] : db.nameByID) licenses.push_back(id);
    for (const auto& [key, text] : db.licenseTexts) {
      std::string_view id = key;
      // The prefix goes before the name lookup. Otherwise "deprecated_GPL-2.0" would not be found
      // in nameByID and a license would be listed as an exception.
      if (id.starts_with(kDeprecated)) id.remove_prefix(kDeprecated.size());
      // A text whose identifier has no entry in nameByID is taken for an exception.
      if (!db.nameByID.contains(std::string(id))) exceptions.push_back(id);
    }
    return declared::Resolver(licenses, exceptions, &db::sharedLicenseNames(db));
  }();
  return resolver;
}

Declarations readDeclarations(const std::vector<std::string>& candidates, const filer::Filer& filer,
                              const WarningSink& warn) {
  Declarations out;
  for (const std::string& path : candidates) {
    if (!declared::isManifestName(path)) continue;
    // One byte past the limit, so that a manifest that is too large can be told from one that just
    // fits.
    auto content = filer.ReadFile(path, declared::kMaxManifestSize + 1);
    if (!content) {
      // A candidate that is no longer there is passed over quietly; other read errors are
      // reported. Either way the remaining manifests are still read.
      if (warn && !filer::IsMissing(content.error())) warn(content.error().Text());
      continue;
    }
    auto manifest = declared::readManifest(path, content->Data);
    if (!manifest) {
      // The error names the manifest.
      if (warn) warn(manifest.error().Text());
      continue;
    }
    if (warn) {
      for (const std::string& w : manifest->warnings) warn(path + ": " + w);
    }
    DeclaringFile file{path, {}};
    addManifest(path, *manifest, candidates, filer, file, out, warn);
    // A manifest that just points to files or holds texts has no values and gets no entry here;
    // addManifest has already put those into `out`.
    if (!file.values.empty()) out.files.push_back(std::move(file));
  }
  return out;
}

std::vector<DeclaringFile> readHeaderDeclarations(const std::vector<std::string>& candidates,
                                                  const filer::Filer& filer) {
  std::vector<std::string> read;
  for (const std::string& path : candidates) {
    // The cap counts files chosen by name, before any is opened. A file that then fails to read
    // still uses up one of the places.
    if (read.size() == kHeaderFiles) break;
    if (isHeaderCandidate(path)) read.push_back(path);
  }
  // The names are gathered first so that the filer hears of the whole batch before the first read.
  filer::Prefetch(filer, read);
  std::vector<DeclaringFile> out;
  for (const std::string& path : read) {
    auto content = filer.ReadFile(path, declared::kHeaderBytes);
    if (!content) continue;
    DeclaringFile file{path, {}};
    for (const Declaration& d : declared::headerDeclarations(content->Data)) {
      // Here the expression is preferred as the written form and the raw text is the fallback, the
      // reverse of the choice in addManifest.
      DeclaredValue value =
          valueOf(sharedResolver().resolve(d), d.expression.empty() ? d.written : d.expression);
      if (!value.licenses.empty()) file.values.push_back(std::move(value));
    }
    if (!file.values.empty()) out.push_back(std::move(file));
  }
  return out;
}

std::optional<DeclaredLicense> licenseOfName(std::string_view path) {
  const size_t slash = path.find('/');
  // Exactly one slash is accepted: "LICENSES/MIT.txt" passes, "MIT.txt" and "sub/LICENSES/MIT.txt"
  // do not.
  if (slash == std::string_view::npos || path.find('/', slash + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  if (toLower(path.substr(0, slash)) != "licenses") return std::nullopt;
  std::string_view name = path.substr(slash + 1);
  // Just the listed text extensions are cut off. In "LICENSES/MPL-2.0" the extension reads ".0",
  // which is not among them, so the version number survives.
  const std::string ext = lowerExtension(name);
  if (std::ranges::find(kTextExtensions, ext) != std::end(kTextExtensions)) {
    name.remove_suffix(ext.size());
  }
  if (!declared::isIdString(name)) return std::nullopt;
  const ResolvedId id = sharedResolver().license(name);
  // An alias is refused along with an unknown name: the file name must be the identifier itself,
  // not another way of writing it.
  if (id.how != Resolution::Listed && id.how != Resolution::Reference) return std::nullopt;
  return declaredOf(id);
}

namespace {

// Whether `has` holds one of `licenses`, or a license whose text cannot be told from one of them.
template <class Has>
bool agreesWith(const std::vector<DeclaredLicense>& licenses, const Has& has) {
  // One match settles it, and the operators between the licenses play no part: a declaration of
  // "MIT AND Apache-2.0" agrees as soon as either is there. Twins are looked up from the declared
  // license's side, by its database key.
  const auto& same = sharedDatabase().sameTexts;
  for (const DeclaredLicense& l : licenses) {
    if (l.unknown) continue;
    if (has(l.license)) return true;
    if (!same.contains(l.license)) continue;
    for (const std::string twin : same.at(l.license)) {
      if (has(twin)) return true;
    }
  }
  return false;
}

}  // namespace

bool agrees(const std::vector<DeclaredLicense>& licenses,
            const std::unordered_map<std::string, api::LicenseEvidence>& found) {
  return agreesWith(licenses, [&](const std::string& id) { return found.contains(id); });
}

// Starts the record with a single file. When further files declare the same license,
// mergeDeclarations adds them to Files, while File goes on naming the first.
api::LicenseEvidence declaredMatch(const std::string& path, const DeclaredLicense& license,
                                   const std::string& expression) {
  api::LicenseEvidence m;
  m.Expression = expression;
  m.Files[path] = 1;
  m.Confidence = 1;
  m.File = path;
  m.Kind = api::Evidence::Declared;
  m.Unknown = license.unknown;
  return m;
}

std::string disagreementMessage(
    const std::string& path, const std::string& declared,
    const std::unordered_map<std::string, api::LicenseEvidence>& found) {
  // Ordered sets, so that the message lists the identifiers in the same order on each run,
  // whatever the order of the hash map.
  std::set<std::string> current, all;
  bool texts = false;
  for (const auto& [id, match] : found) {
    all.insert(id);
    if (!id.starts_with(kDeprecated)) current.insert(id);
    // A single match from a license text or notice is enough for the message to speak of license
    // texts; otherwise it speaks of the README.
    texts = texts || match.Kind == api::Evidence::Text || match.Kind == api::Evidence::Notice;
  }
  std::string ids;
  // Deprecated keys are listed when there is nothing else. With "GPL-2.0-only" and
  // "deprecated_GPL-2.0" found, the message names just "GPL-2.0-only".
  for (const std::string& id : current.empty() ? all : current) {
    if (!ids.empty()) ids += ", ";
    ids += id;
  }
  return path + ": declares " + declared + ", but " +
         (texts ? "the license texts show " : "the README shows ") + ids;
}

void mergeDeclarations(std::unordered_map<std::string, api::LicenseEvidence>& found,
                       const Declarations& declarations, const WarningSink& warn) {
  // Compared with what the texts show, before any declaration is added.
  const std::unordered_map<std::string, api::LicenseEvidence> shown = found;
  for (const DeclaringFile& file : declarations.files) {
    std::string disagreeing;
    for (const DeclaredValue& value : file.values) {
      // Compared with the copy and not with `found`: after the first manifest adds its license, a
      // second one would otherwise be measured against that declaration instead of the texts.
      if (value.comparable && !shown.empty() && !agrees(value.licenses, shown)) {
        if (!disagreeing.empty()) disagreeing += "; ";
        disagreeing += value.written;
      }
      // Runs for disagreeing values too: the warning does not keep their licenses out of the
      // result.
      for (const DeclaredLicense& l : value.licenses) {
        // With no texts and two manifests declaring MIT, the first creates the record and the
        // second just adds its path to Files. A record of any other kind is left untouched.
        auto it = found.find(l.license);
        if (it == found.end()) {
          found.emplace(l.license, declaredMatch(file.path, l, value.expression));
        } else if (it->second.Kind == api::Evidence::Declared) {
          it->second.Files.try_emplace(file.path, 1.0f);
        }
      }
    }
    // One warning per file, with its disagreeing values joined by "; ".
    if (!disagreeing.empty() && warn) warn(disagreementMessage(file.path, disagreeing, shown));
  }
}

}  // namespace licensedb::internal
