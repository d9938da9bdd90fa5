// The choice of a manifest's format by its path, the checks that every format shares, the values'
// declarations and the scanner of SPDX header lines.
#include "licensedb/internal/declared/manifest.h"

#include <utility>

#include "licensedb/api/text.h"
#include "licensedb/internal/declared/expression.h"
#include "licensedb/internal/declared/manifest_internal.h"

namespace licensedb::internal::declared {
namespace detail {

// Returns a view into the caller's bytes, so it must not outlive them. Text of white space only
// becomes an empty view.
std::string_view trim(std::string_view s) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

namespace {
// Maps ASCII letters only and ignores the locale; bytes of multi-byte characters pass unchanged.
char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // Also keeps the index into `b` within bounds in the loop below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerChar(a[i]) != lowerChar(b[i])) return false;
  }
  return true;
}

bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// Binary here means a NUL byte or a malformed UTF-8 sequence; empty content is text. NUL needs its
// own test because it is a valid one-byte sequence in UTF-8.
bool isBinary(std::string_view content) {
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  size_t i = 0;
  while (i < content.size()) {
    if (content[i] == '\0') return true;
    if (static_cast<unsigned char>(content[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = api::ValidSequenceLength(content.substr(i));
    if (n == 0) return true;
    i += n;
  }
  return false;
}

// Returns true exactly when a declaration was appended, so a caller may then adjust
// `out.declarations.back()`. An empty value leaves a warning, while "NOASSERTION" is dropped
// without one.
bool addValue(Manifest& out, std::string_view value, std::string_view field) {
  value = trim(value);
  if (value.empty()) {
    out.warnings.push_back(std::string(field) + ": empty license");
    return false;
  }
  if (value == "NOASSERTION") return false;
  // Tested before declarationOf, which would read the word as a license identifier. The comparison
  // is case-sensitive, so "none" goes on to declarationOf.
  if (value == "NONE") {
    Declaration d;
    d.kind = DeclarationKind::NoLicense;
    d.field = std::string(field);
    d.written = std::string(value);
    out.declarations.push_back(std::move(d));
    return true;
  }
  out.declarations.push_back(declarationOf(value, field));
  return true;
}

// Follows the same contract as addValue: true means that the new declaration is at the back.
bool addFile(Manifest& out, std::string_view path, std::string_view field) {
  path = trim(path);
  if (path.empty()) {
    out.warnings.push_back(std::string(field) + ": empty license file");
    return false;
  }
  Declaration d;
  d.kind = DeclarationKind::File;
  d.field = std::string(field);
  d.written = std::string(path);
  d.file = std::string(path);
  out.declarations.push_back(std::move(d));
  return true;
}

void addTranslated(Manifest& out, std::string_view expression, std::string_view written,
                   std::string_view field) {
  Declaration d = declarationOf(expression, field);
  // If the translation does not parse as an expression, the original wording is classified
  // instead. Either way one declaration is appended and its `written` is the original: "MIT"
  // translated from "Expat" has the identifier MIT and is written "Expat".
  if (d.kind != DeclarationKind::Expression) d = declarationOf(written, field);
  d.written = std::string(trim(written));
  out.declarations.push_back(std::move(d));
}

}  // namespace detail

namespace {

// Accepts both slash and backslash, so Windows paths work on any platform. A path that ends in a
// separator has an empty base name.
std::string_view baseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The name of the folder that holds the file `path` names, or "".
std::string_view parentName(std::string_view path) {
  // For "x/.reuse/dep5" this cuts to "x/.reuse" and takes its base name, ".reuse".
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) return {};
  return baseName(path.substr(0, slash));
}

}  // namespace

// Matches are case-sensitive and go by path alone, never by content. Exact names are tried first,
// then extensions, then the two names that count only inside a particular folder.
std::optional<ManifestFormat> manifestFormat(std::string_view path) {
  const std::string_view name = baseName(path);
  struct Exact {
    std::string_view name;
    ManifestFormat format;
  };
  static constexpr Exact kNames[] = {
      {"package.json", ManifestFormat::PackageJson},
      {"composer.json", ManifestFormat::ComposerJson},
      {"Cargo.toml", ManifestFormat::CargoToml},
      {"pyproject.toml", ManifestFormat::PyprojectToml},
      {"setup.cfg", ManifestFormat::SetupCfg},
      {"PKG-INFO", ManifestFormat::PythonMetadata},
      {"METADATA", ManifestFormat::PythonMetadata},
      {"pom.xml", ManifestFormat::PomXml},
      {"DESCRIPTION", ManifestFormat::RDescription},
      {"REUSE.toml", ManifestFormat::ReuseToml},
  };
  for (const Exact& e : kNames) {
    if (name == e.name) return e.format;
  }
  const auto extension = [&](std::string_view ext) {
    // The strict comparison demands a stem before the extension: "foo.cabal" matches but a file
    // named just ".cabal" does not.
    return name.size() > ext.size() && name.ends_with(ext);
  };
  if (extension(".gemspec")) return ManifestFormat::Gemspec;
  if (extension(".nuspec")) return ManifestFormat::Nuspec;
  if (extension(".cabal")) return ManifestFormat::Cabal;
  if (name == "dep5" && parentName(path) == ".reuse") return ManifestFormat::ReuseDep5;
  if (name == "copyright" && parentName(path) == "debian") return ManifestFormat::DebianCopyright;
  return std::nullopt;
}

bool isManifestName(std::string_view path) { return manifestFormat(path).has_value(); }

// The shared checks run before any reader: the size first, which bounds the byte scan after it,
// then the encoding. Failures after the name check are wrapped with the path, so readers need not
// know which file they read.
api::Expected<Manifest> readManifest(std::string_view path, std::string_view content) {
  const std::optional<ManifestFormat> format = manifestFormat(path);
  if (!format) return api::Fail(std::string(path) + ": no manifest name");
  const auto failed = [&](const api::Error& e) {
    return api::Fail(api::Error::Wrap(std::string(path), e));
  };
  if (content.size() > kMaxManifestSize) {
    return failed(api::Error("larger than " + std::to_string(kMaxManifestSize) + " bytes"));
  }
  if (detail::isBinary(content)) return failed(api::Error("not UTF-8 text"));
  // isBinary skips the byte order mark only in its own copy of the view, so it is removed again
  // here before a reader sees the content.
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  // A placeholder error; each format that manifestFormat returns has a case below that replaces
  // it.
  api::Expected<Manifest> out = api::Fail("");
  switch (*format) {
    case ManifestFormat::PackageJson:
      out = detail::readPackageJson(content);
      break;
    case ManifestFormat::ComposerJson:
      out = detail::readComposerJson(content);
      break;
    case ManifestFormat::CargoToml:
      out = detail::readCargoToml(content);
      break;
    case ManifestFormat::PyprojectToml:
      out = detail::readPyprojectToml(content);
      break;
    case ManifestFormat::SetupCfg:
      out = detail::readSetupCfg(content);
      break;
    case ManifestFormat::PythonMetadata:
      out = detail::readPythonMetadata(content);
      break;
    case ManifestFormat::Gemspec:
      out = detail::readGemspec(content);
      break;
    case ManifestFormat::PomXml:
      out = detail::readPomXml(content);
      break;
    case ManifestFormat::Nuspec:
      out = detail::readNuspec(content);
      break;
    case ManifestFormat::RDescription:
      out = detail::readRDescription(content);
      break;
    case ManifestFormat::Cabal:
      out = detail::readCabal(content);
      break;
    case ManifestFormat::ReuseToml:
      out = detail::readReuseToml(content);
      break;
    case ManifestFormat::ReuseDep5:
      // Both formats share one reader and differ only in the flag.
      out = detail::readDep5(content, false);
      break;
    case ManifestFormat::DebianCopyright:
      out = detail::readDep5(content, true);
      break;
  }
  if (!out) return failed(out.error());
  out->format = *format;
  return out;
}

// Does not fail: a value that is no expression is still recorded, as Text or Name. The expression,
// identifiers and exceptions are filled only for an Expression, where `written` keeps the spelling
// and `expression` the normalized form: "mit  or ISC" becomes "mit OR ISC".
Declaration declarationOf(std::string_view value, std::string_view field) {
  Declaration d;
  d.field = std::string(field);
  value = detail::trim(value);
  d.written = std::string(value);
  // Has to precede parsing, since the parser takes a newline as white space and would accept "MIT
  // OR\nISC". Because the value is already trimmed, a trailing newline alone does not make it
  // Text.
  if (value.find('\n') != std::string_view::npos) {
    d.kind = DeclarationKind::Text;
    return d;
  }
  auto parsed = parseExpression(value);
  // "GPL-2.0 or later" parses, with "later" as an operand, so parsing alone is not enough to call
  // it an expression.
  if (!parsed || isProse(*parsed)) {
    d.kind = DeclarationKind::Name;
    return d;
  }
  d.kind = DeclarationKind::Expression;
  d.expression = std::move(parsed->text);
  d.identifiers = std::move(parsed->licenses);
  d.exceptions = std::move(parsed->exceptions);
  return d;
}

namespace {

constexpr std::string_view kTag = "SPDX-License-Identifier:";

// Whether the bytes before the tag on its line are white space and comment markers only.
bool onlyCommentBefore(std::string_view before) {
  // "// ", " * " and "<!-- " pass, and so does an empty prefix. Any letter or digit fails, which
  // leaves out a tag quoted in code or mentioned in a sentence.
  for (char c : before) {
    if (std::string_view(" \t/*#;-<!%.'\"{(|").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// The value after the tag without a comment closer or quote that ends the line.
std::string_view headerValue(std::string_view value) {
  value = detail::trim(value);
  bool cut = true;
  while (cut && !value.empty()) {
    cut = false;
    for (std::string_view closer : {"*/", "-->", "*)", "-}", "#}", "%>", "?>", "\"", "'", ";"}) {
      if (value.ends_with(closer)) {
        value = detail::trim(value.substr(0, value.size() - closer.size()));
        cut = true;
      }
    }
  }
  return value;
}

}  // namespace

std::vector<Declaration> headerDeclarations(std::string_view content) {
  std::vector<Declaration> out;
  // A line counts when it ends within the first kHeaderBytes bytes, or right at their end.
  const std::string_view head = content.substr(0, kHeaderBytes);
  // The byte just past the limit is read only when the content is longer than the limit, so the
  // index is valid.
  const bool headIsWhole = content.size() <= kHeaderBytes || content[kHeaderBytes] == '\n';
  size_t start = 0;
  for (size_t line = 1; line <= kHeaderLines && start < head.size(); ++line) {
    size_t end = head.find('\n', start);
    if (end == std::string_view::npos) {
      // The last line is cut off by the limit, and its value could be a shortened identifier, so
      // it is dropped.
      if (!headIsWhole) break;
      end = head.size();
    }
    std::string_view text = head.substr(start, end - start);
    // Advanced before any `continue`, so each round moves on. After a last line without a newline
    // it passes the end of `head`, and the loop condition stops there.
    start = end + 1;
    if (text.ends_with('\r')) text.remove_suffix(1);
    const size_t tag = text.find(kTag);
    if (tag == std::string_view::npos || !onlyCommentBefore(text.substr(0, tag))) continue;
    const std::string_view value = headerValue(text.substr(tag + kTag.size()));
    // Only the value is checked for valid text, so odd bytes elsewhere in the content do not hide
    // a good header line.
    if (value.empty() || detail::isBinary(value)) continue;
    out.push_back(declarationOf(value, "line " + std::to_string(line)));
  }
  return out;
}

}  // namespace licensedb::internal::declared
