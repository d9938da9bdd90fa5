// What the SBOM reports (SPDX 2.3 and CycloneDX 1.6) share: the document's settings and creation
// time, its identity derived from its inputs, safe identifiers, and how each reported license is
// written there. Pure functions over the caller's data; safe to call from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/analysis.h"
#include "licensedb/api/error.h"

namespace verdaxis::cli {

// Which identifiers the SPDX License List holds.
struct ListedIdentifiers {
  std::function<bool(std::string_view)> license;    // deprecated ones included ("GPL-2.0")
  std::function<bool(std::string_view)> exception;  // "LLVM-exception"
};

// What an SBOM document is made of besides the results.
struct SBOMSettings {
  std::int64_t created = 0;  // the creation time, seconds since 1970-01-01T00:00:00Z
  std::string toolVersion;   // verdaxis's version, "0.1.0"
  ListedIdentifiers listed;
  // Whether a result's argument is a Git repository (its download location), not a directory.
  // Null: none is.
  std::function<bool(const std::string& arg)> repository;
};

// A creation time written "YYYY-MM-DDThh:mm:ssZ" (ISO 8601, UTC, years 1970 to 9999), as seconds
// since the epoch. Errors name what is wrong.
licensedb::api::Expected<std::int64_t> ParseCreated(std::string_view text);
// SOURCE_DATE_EPOCH's value: decimal seconds since the epoch, up to the end of year 9999.
licensedb::api::Expected<std::int64_t> ParseSourceDateEpoch(std::string_view text);
// `seconds` since the epoch written "YYYY-MM-DDThh:mm:ssZ".
std::string FormatCreated(std::int64_t seconds);

// A UUID in the layout of RFC 4122's name-based version 5 (SHA-1), lower-case, of the document
// `kind`, the settings' creation time and tool version, and every result's argument in order: the
// same inputs give the same UUID.
std::string DocumentUUID(std::string_view kind, const std::vector<licensedb::Result>& results,
                         const SBOMSettings& settings);

// `text` reduced to an SPDX idstring ([A-Za-z0-9.-]): each run of other bytes becomes one "-",
// and when anything was changed or cut (past 64 bytes), "-" and 8 hex digits of the SHA-1 of
// `text` follow, so that different texts stay apart. Never empty.
std::string IdString(std::string_view text);

// Hands out identifiers that are unique within one document: a name given before gets "-2",
// "-3"... Not thread-safe.
class UniqueIds {
 public:
  std::string Take(std::string id);

 private:
  std::vector<std::string> taken_;  // sorted
};

// How one reported license is written in an SBOM.
struct LicenseTerm {
  enum class Kind {
    Listed,      // `id` is a license identifier of the list
    Exception,   // `id` is a license exception of the list, found without a license
    Expression,  // `id` is an SPDX expression of listed identifiers, as a declaration wrote it
    Reference,   // `id` is "LicenseRef-" and an idstring; `text` is what was reported
  };
  Kind kind = Kind::Reference;
  std::string id;
  std::string text;  // the match's License as reported
  // Identifiers of an Expression ("MIT OR Apache-2.0" gives both); `id` alone otherwise.
  std::vector<std::string> licenses;
  bool compound = false;  // an Expression with AND or OR, parenthesised among other terms
};

// The term of `match`: "deprecated_X" is the list's X; a listed identifier or exception is
// itself; a declared expression of listed identifiers and exceptions is an Expression; anything
// else (a name, free text, an unknown identifier) is a Reference.
LicenseTerm TermOf(const licensedb::Match& match, const ListedIdentifiers& listed);

// `url` with the bytes that no URI holds (controls, space, "<", ">", '"', "{", "}", "|", "\\",
// "^", "`" and every byte from 0x7f) percent-encoded: a redacted URL's "<redacted>" among them.
std::string URIText(std::string_view url);

// `text` with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string ValidUTF8(std::string_view text);

// Writes a JSON document indented with TABs, one member or element a line, as the JSON report
// is laid out; strings and numbers are encoded as json.h encodes them. Calls must nest properly
// (a Key before each value inside an object). Not thread-safe.
class JSONWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view name);
  void String(std::string_view value);
  void Bool(bool value);
  void Int(std::int64_t value);
  // Fails on NaN and infinities, writing nothing.
  licensedb::api::Expected<void> Float(float value);
  // The document, with a final newline.
  std::string Take();

 private:
  void Value();  // the separator and line break before a value
  void Close(char bracket);

  std::string out_;
  std::vector<bool> empty_;  // per open container: nothing written in it yet
  bool afterKey_ = false;
};

}  // namespace verdaxis::cli
