// The README search of the license database: referenced license files, then the paragraph around
// the license marks and the licenses the README states by name, then license URLs.
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/readme_internal.h"
#include "licensedb/internal/nlp/license_aliases.h"
#include "licensedb/internal/nlp/readme.h"

namespace licensedb::internal::db {
nlp::LicenseNames readmeLicenseNames(const database& db) {
  nlp::LicenseNames names;
  for (const nlp::LicenseAlias& alias : nlp::licenseAliases()) {
    names.add(alias.phrase, std::string(alias.id), nlp::LicenseNames::Source::Alias);
  }
  // A deprecated identifier ("GPL-2.0", "GPL-2.0+") has the words of the one that replaced it
  // and would make them name neither.
  const auto deprecated = [&](std::string_view id) {
    return db.licenseTexts.contains("deprecated_" + std::string(id)) &&
           !db.licenseTexts.contains(id);
  };
  for (const auto& [id, name] : db.nameByID) {
    if (deprecated(id)) continue;
    names.add(id, id, nlp::LicenseNames::Source::Identifier);
    names.add(name, id, nlp::LicenseNames::Source::FullName);
  }
  return names;
}

const nlp::LicenseNames& sharedLicenseNames(const database& db) {
  static const nlp::LicenseNames names = readmeLicenseNames(db);
  return names;
}

// "%+.6e" with the exponent written in three digits: 0.75 is "+7.500000e-001".
std::string formatReadmeConfidence(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%+.6e", value);
  std::string s(buf);
  const size_t e = s.find('e');
  if (e == std::string::npos || e + 2 > s.size()) return s;  // inf or nan
  std::string digits = s.substr(e + 2);
  while (digits.size() < 3) digits.insert(digits.begin(), '0');
  return s.substr(0, e + 2) + digits;
}

Confidences database::QueryReadmeText(std::string_view text, const ReadmeReferences& references,
                                      bool all) const {
  Confidences candidates;
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  size_t pos = 0;
  // A path named again would give the same answer: each is read and matched once.
  std::unordered_set<std::string> tried;
  while (pos < input.size() &&
         references.pattern.Match(input, pos, input.size(), RE2::UNANCHORED, &match, 1)) {
    const auto begin = static_cast<size_t>(match.data() - input.data());
    pos = begin + std::max<size_t>(match.size(), 1);
    std::string_view path(match.data(), match.size());
    while (!path.empty() && std::string_view(".,:;-").find(path.back()) != std::string_view::npos) {
      path.remove_suffix(1);
    }
    if (!tried.emplace(path).second) continue;
    // URLs and files that are not there fail to read and are no evidence.
    auto content = references.read ? references.read(std::string(path)) : std::nullopt;
    if (!content) continue;
    mergeConfidences(candidates, QueryLicenseText(*content, all));
  }

  if (candidates.empty()) {
    // One index of names, identifiers and short forms serves both the full names and the
    // identifiers.
    mergeConfidences(candidates, nlp::investigateReadmeFile(
                                     text, sharedLicenseNames(*this),
                                     [&](std::string_view t) { return QueryLicenseText(t, all); }));
  }

  if (debug) {
    for (const auto& [license, confidence] : candidates) {
      const std::string line = "NLP " + license + " " + formatReadmeConfidence(confidence) + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
  }
  addURLMatches(candidates, text);
  return candidates;
}

}  // namespace licensedb::internal::db
