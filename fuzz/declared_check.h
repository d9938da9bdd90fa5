// The checks of every declaration in the declared licenses' fuzz targets: its kind's fields set,
// an Expression as parseExpression makes it, every string UTF-8. Stateless; safe from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "licensedb/api/text.h"
#include "licensedb/internal/declared/expression.h"
#include "licensedb/internal/declared/manifest.h"

namespace verdaxis::fuzz {

// Steps through the string one sequence at a time. A length of 0 marks bytes that are not valid,
// and returning there also keeps the loop finite, since removing a prefix of 0 would never shorten
// `s`. An empty string passes.
inline bool IsUtf8(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = licensedb::api::ValidSequenceLength(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

inline void CheckDeclaration(const licensedb::internal::declared::Declaration& d) {
  namespace declared = licensedb::internal::declared;
  Check(!d.field.empty(), "a declaration says where it stands");
  // All five strings are checked whatever the kind; one that the kind leaves empty passes, so the
  // switch below has to demand the strings a kind needs.
  for (std::string_view s :
       {std::string_view(d.field), std::string_view(d.written), std::string_view(d.expression),
        std::string_view(d.file), std::string_view(d.url)}) {
    Check(IsUtf8(s), "declarations are UTF-8");
  }
  switch (d.kind) {
    case declared::DeclarationKind::Expression: {
      auto e = declared::parseExpression(d.expression);
      // Has to come before `e` is dereferenced: Check aborts when the parse failed.
      Check(e.has_value(), "an Expression's text parses");
      // Parsing must be a fixed point: `d.expression` is already normalized, so parsing it again
      // may not change a byte.
      CheckEqual(e->text, d.expression, "an Expression's text is normalized");
      Check(e->licenses == d.identifiers, "an Expression's identifiers are its licenses");
      Check(e->exceptions == d.exceptions, "an Expression's exceptions are its own");
      Check(!d.written.empty(), "an Expression says what was written");
      break;
    }
    case declared::DeclarationKind::Name:
    case declared::DeclarationKind::Text:
    case declared::DeclarationKind::NoLicense:
      Check(!d.written.empty(), "a Name, Text or NoLicense has its words");
      Check(d.identifiers.empty(), "only an Expression has identifiers");
      break;
    case declared::DeclarationKind::File:
      Check(!d.file.empty(), "a File names a file");
      break;
    case declared::DeclarationKind::Url:
      Check(!d.url.empty(), "a Url has its URL");
      break;
  }
}

inline void CheckManifest(
    const licensedb::api::Expected<licensedb::internal::declared::Manifest>& m) {
  // Refusing the input is a valid outcome as long as the error has text; the return keeps
  // `m->declarations` from being read without a manifest.
  if (!m) {
    Check(!m.error().Text().empty(), "errors say what is wrong");
    return;
  }
  for (const auto& d : m->declarations) CheckDeclaration(d);
}

}  // namespace verdaxis::fuzz
