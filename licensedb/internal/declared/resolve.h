// Declared identifiers and names mapped to the license list's spelling, through the README name
// index where they are no identifiers. A Resolver is read-only once built: safe to share.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "licensedb/internal/declared/manifest.h"
#include "licensedb/internal/nlp/license_names.h"

namespace licensedb::internal::declared {

enum class Resolution {
  Listed,     // an identifier of the list, in any case ("mit" is MIT)
  Alias,      // a name or short form that the name index gives ("GPLv2+", "Apache 2")
  Reference,  // a LicenseRef- or DocumentRef-, which only the project defines
  Unknown,    // none of these: kept as written
};

struct ResolvedId {
  std::string written;  // as the declaration writes it
  std::string id;       // the list's spelling (Listed, Alias), else `written`
  Resolution how = Resolution::Unknown;
  // A "+" after an identifier that the list has only without it ("MPL-1.1+" gives MPL-1.1). A
  // "+" form that the list holds ("GPL-2.0+") is Listed as it stands.
  bool orLater = false;

  bool operator==(const ResolvedId&) const = default;
};

struct ResolvedDeclaration {
  std::string expression;  // the normalized expression when the text parsed as one, else empty
  std::vector<ResolvedId> licenses;
  std::vector<ResolvedId> exceptions;
};

class Resolver {
 public:
  // `licenses`: every license identifier of the list, deprecated ones included ("GPL-2.0",
  // "GPL-2.0+"); `exceptions`: its exception identifiers. `names`: the index that free text is
  // looked up in, such as the README search's, which must outlive the resolver; without one, an
  // index of the alias table and of the identifiers in `licenses` is built, leaving out those
  // that stand beside an "-only" or "-or-later" form ("GPL-2.0", "GPL-2.0+"), whose words would
  // make the current ones ambiguous.
  Resolver(std::span<const std::string_view> licenses, std::span<const std::string_view> exceptions,
           const nlp::LicenseNames* names = nullptr);

  // One identifier of an expression: Listed in the list's spelling (matched case-insensitively),
  // with a "+" that only the form without it explains taken as orLater; Reference for
  // LicenseRef-/DocumentRef-; else its name words looked up in the index (Alias); else Unknown.
  ResolvedId license(std::string_view written) const;
  // An exception after WITH: Listed (case-insensitive) or Unknown.
  ResolvedId exception(std::string_view written) const;

  // A declared value: an expression's identifiers and exceptions one by one; text that is no
  // expression ("The MIT License", "Apache 2.0 or MIT") looked up whole in the index, then for the
  // names it holds; text that names nothing is one Unknown, trimmed.
  ResolvedDeclaration resolve(std::string_view text) const;
  // A declaration of a manifest: its expression, or the words of a Name. A Text, a license's
  // whole text, gives only the names it holds (the caller may match the text itself); Files, URLs
  // and NoLicense give nothing.
  ResolvedDeclaration resolve(const Declaration& declaration) const;

 private:
  // Appends each license that the index finds in `text`, once.
  void namesIn(std::string_view text, ResolvedDeclaration& out) const;

  std::unordered_map<std::string, std::string> licenses_;    // lower case to the list's spelling
  std::unordered_map<std::string, std::string> exceptions_;  // lower case to the list's spelling
  std::shared_ptr<const nlp::LicenseNames> ownNames_;
  const nlp::LicenseNames* names_ = nullptr;
};

}  // namespace licensedb::internal::declared
