// The short forms people write for licenses in READMEs ("GPLv3", "new BSD", "ASL 2.0"), each with
// the identifier it stands for. Constant data; safe from any thread.
#pragma once

#include <span>
#include <string_view>

namespace licensedb::internal::nlp {

// One short form. An empty `id` marks a phrase that names no license ("public domain"): it is
// recognised so that its words are not read as part of another name.
struct LicenseAlias {
  std::string_view phrase;
  std::string_view id;
};

// Every short form, matched after the same canonical cut as the full names and identifiers.
std::span<const LicenseAlias> licenseAliases();

}  // namespace licensedb::internal::nlp
