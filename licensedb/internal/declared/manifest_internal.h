// The readers of each manifest format, the line parsers they share (RFC 822, control stanzas, ini)
// and the formats' tables of license names. Pure functions and constant tables; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"
#include "licensedb/internal/declared/manifest.h"

namespace licensedb::internal::declared::detail {

std::string_view trim(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWithIgnoreCase(std::string_view s, std::string_view prefix);
// Whether `content` holds a NUL byte or is not UTF-8 (a leading byte order mark is allowed).
bool isBinary(std::string_view content);

// Adds the declaration of a license value: nothing but a warning when it is empty; NoLicense for
// the SPDX "NONE"; nothing for "NOASSERTION"; else declarationOf. Returns whether it added one.
bool addValue(Manifest& out, std::string_view value, std::string_view field);
// Adds a File declaration, or a warning when `path` is empty. Returns whether it added one.
bool addFile(Manifest& out, std::string_view path, std::string_view field);
// Adds an Expression made from `expression` (an SPDX expression that a table gave for
// `written`), falling back to a Name of `written` if it does not parse.
void addTranslated(Manifest& out, std::string_view expression, std::string_view written,
                   std::string_view field);
// Adds what a trove classifier ("License :: OSI Approved :: MIT License") declares: the
// classifier table's license, nothing for one that names no license, a Name of its last part
// for a license classifier that the table does not know; other classifiers give nothing.
void addClassifier(Manifest& out, std::string_view classifier, std::string_view field);

// --- Line formats ------------------------------------------------------------------------------

// One field of a header block or stanza: the first line's value, trimmed, then "\n" and each
// continuation line trimmed (a continuation line of only "." stands for an empty line).
struct Field {
  std::string name;
  std::string value;
  size_t line = 0;  // 1-based line of the field's name
};

// RFC 822 headers (Python's PKG-INFO and METADATA): the fields up to the first empty line, where
// the message body starts. Errors: a line that is neither "Name: value" nor a continuation.
api::Expected<std::vector<Field>> parseHeaderFields(std::string_view content);

// Debian control stanzas (DEP-5, R's DESCRIPTION): fields in stanzas separated by empty lines,
// "#" lines skipped. Errors as parseHeaderFields.
api::Expected<std::vector<std::vector<Field>>> parseStanzas(std::string_view content);

// One value of an ini file, as Python's configparser reads setup.cfg: the key lower-cased,
// continuation lines (indented, possibly after empty lines) joined with "\n".
struct IniEntry {
  std::string section;
  std::string key;
  std::string value;
  size_t line = 0;
};
// Errors: a value before any section, a malformed section header, a line that is no
// "key = value", "key: value", comment or continuation.
api::Expected<std::vector<IniEntry>> parseIni(std::string_view content);

// --- Tables ------------------------------------------------------------------------------------

// A trove classifier after "License :: " ("OSI Approved :: MIT License") and the SPDX identifier
// it names, or "" for one that names no license ("Other/Proprietary License").
struct ClassifierLicense {
  std::string_view classifier;
  std::string_view id;
};
std::span<const ClassifierLicense> classifierLicenses();

// A DEP-5 standard short name ("GPL", "BSD-3-clause", "Expat") and what it is in SPDX.
struct Dep5Name {
  enum class Form {
    Gnu,        // `spdx` + "-" + version + "-only" or "-or-later" (a version is needed)
    Versioned,  // `spdx` + "-" + version, "+" kept (a version is needed)
    Fixed,      // `spdx` itself, with or without a version written after the name
  };
  std::string_view name;
  std::string_view spdx;
  Form form;
  // Versioned and Gnu: what the name means without a version ("" when it needs one).
  std::string_view unversioned = {};
};
std::span<const Dep5Name> dep5Names();

// The SPDX expression for a DEP-5 License line ("GPL-2+ or Artistic-1.0, and BSD-3-clause",
// "GPL-3+ with OpenSSL exception"): names through dep5Names (others kept), "and", "or", "with"
// and the comma groups of the format. The result may not parse when the line is not a DEP-5 line.
std::string dep5Expression(std::string_view line);

// The SPDX expression of one R license component ("GPL (>= 2)", "BSD_3_clause", "LGPL-2.1"), ""
// for an R name that has none ("Unlimited"), or nullopt when R's standard names do not hold it.
std::optional<std::string> rLicenseExpression(std::string_view component);

// The SPDX expression of a Cabal license name of before cabal 2.2 ("BSD3", "GPL-2"), "" for
// AllRightsReserved, or nullopt for a name that the table does not hold.
std::optional<std::string_view> cabalLicenseExpression(std::string_view name);

// --- Readers -----------------------------------------------------------------------------------
// Each takes content that readManifest has checked for size and encoding.

api::Expected<Manifest> readPackageJson(std::string_view content);
api::Expected<Manifest> readComposerJson(std::string_view content);
api::Expected<Manifest> readCargoToml(std::string_view content);
api::Expected<Manifest> readPyprojectToml(std::string_view content);
api::Expected<Manifest> readReuseToml(std::string_view content);
api::Expected<Manifest> readPomXml(std::string_view content);
api::Expected<Manifest> readNuspec(std::string_view content);
api::Expected<Manifest> readSetupCfg(std::string_view content);
api::Expected<Manifest> readPythonMetadata(std::string_view content);
api::Expected<Manifest> readRDescription(std::string_view content);
api::Expected<Manifest> readCabal(std::string_view content);
api::Expected<Manifest> readGemspec(std::string_view content);
// `debian`: debian/copyright, whose names are DEP-5 short names; else .reuse/dep5, whose are SPDX.
api::Expected<Manifest> readDep5(std::string_view content, bool debian);

}  // namespace licensedb::internal::declared::detail
