/*
 * Turns declared license text into identifiers spelled as in the list given at construction. Maps
 * keyed by lower-cased identifier answer exact matches, and a name index answers the rest. Text is
 * tried as an expression first, each of its identifiers being resolved on its own; text that does
 * not parse, or that parses but reads as prose, is looked up whole in the index and then scanned
 * for names inside it. What nothing explains is kept as written and marked Unknown.
 */
#include "licensedb/internal/declared/resolve.h"

#include <algorithm>
#include <utility>

#include "licensedb/internal/declared/expression.h"
#include "licensedb/internal/nlp/license_aliases.h"

namespace licensedb::internal::declared {
namespace {

// Folds ASCII letters only, so the result does not depend on the locale. The maps are both filled
// and queried through it, so the two sides must keep using the same folding.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trimmed(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool isReference(std::string_view id) {
  // Twelve characters are the length of "documentref-", the longer prefix, so a long reference is
  // not copied whole.
  const std::string l = lower(id.substr(0, std::min<size_t>(id.size(), 12)));
  return l.starts_with("licenseref-") || l.starts_with("documentref-");
}

// The index key of `text`: its name words joined by spaces.
std::string nameKey(std::string_view text) {
  std::string key;
  for (const nlp::NameWord& w : nlp::nameWords(text)) {
    if (!key.empty()) key += ' ';
    key += w.value;
  }
  return key;
}

std::shared_ptr<const nlp::LicenseNames> ownIndex(
    const std::unordered_map<std::string, std::string>& licenses) {
  auto names = std::make_shared<nlp::LicenseNames>();
  for (const nlp::LicenseAlias& alias : nlp::licenseAliases()) {
    names->add(alias.phrase, std::string(alias.id), nlp::LicenseNames::Source::Alias);
  }
  for (const auto& [key, id] : licenses) {
    // "gpl-2.0+" and "gpl-2.0" both reduce to the base "gpl-2.0"; when the list has
    // "gpl-2.0-only", both are skipped. "mpl-1.1" has no such successor and is added.
    const std::string base = key.ends_with('+') ? key.substr(0, key.size() - 1) : key;
    if (licenses.contains(base + "-only") || licenses.contains(base + "-or-later")) continue;
    names->add(id, id, nlp::LicenseNames::Source::Identifier);
  }
  return names;
}

}  // namespace

Resolver::Resolver(std::span<const std::string_view> licenses,
                   std::span<const std::string_view> exceptions, const nlp::LicenseNames* names) {
  for (std::string_view id : licenses) licenses_.emplace(lower(id), id);
  for (std::string_view id : exceptions) exceptions_.emplace(lower(id), id);
  if (names == nullptr) {
    // ownIndex reads licenses_, so the map must be filled first. The shared pointer keeps the
    // index alive for copies of the resolver, whose names_ points into it.
    ownNames_ = ownIndex(licenses_);
    names = ownNames_.get();
  }
  names_ = names;
}

ResolvedId Resolver::license(std::string_view written) const {
  ResolvedId out{std::string(written), std::string(written), Resolution::Unknown, false};
  const std::string key = lower(written);
  // The whole key goes first, so a listed "GPL-2.0+" is not split into "GPL-2.0" with orLater.
  if (auto it = licenses_.find(key); it != licenses_.end()) {
    out.id = it->second;
    out.how = Resolution::Listed;
    return out;
  }
  // The size test keeps a lone "+" from being cut down to an empty key.
  if (key.size() > 1 && key.ends_with('+')) {
    if (auto it = licenses_.find(key.substr(0, key.size() - 1)); it != licenses_.end()) {
      out.id = it->second;
      out.how = Resolution::Listed;
      out.orLater = true;
      return out;
    }
  }
  // Tested before the index, so that license words inside a project's own reference are not taken
  // for an alias.
  if (isReference(written)) {
    out.how = Resolution::Reference;
    return out;
  }
  if (const std::string* id = names_->lookup(nameKey(written)); id != nullptr && !id->empty()) {
    out.id = *id;
    out.how = Resolution::Alias;
  }
  return out;
}

ResolvedId Resolver::exception(std::string_view written) const {
  ResolvedId out{std::string(written), std::string(written), Resolution::Unknown, false};
  if (auto it = exceptions_.find(lower(written)); it != exceptions_.end()) {
    out.id = it->second;
    out.how = Resolution::Listed;
  }
  return out;
}

void Resolver::namesIn(std::string_view text, ResolvedDeclaration& out) const {
  for (const nlp::NameMatch& m : names_->find(text)) {
    // Compares ids, not spellings: "MIT/X11, MIT" yields one entry, with the first spelling as
    // written.
    const bool seen = std::any_of(out.licenses.begin(), out.licenses.end(),
                                  [&](const ResolvedId& r) { return r.id == m.id; });
    if (!seen) {
      out.licenses.push_back(
          {std::string(text.substr(m.begin, m.end - m.begin)), m.id, Resolution::Alias, false});
    }
  }
}

ResolvedDeclaration Resolver::resolve(std::string_view text) const {
  ResolvedDeclaration out;
  text = trimmed(text);
  if (auto parsed = parseExpression(text); parsed && !isProse(*parsed)) {
    out.expression = parsed->text;
    for (const std::string& id : parsed->licenses) out.licenses.push_back(license(id));
    for (const std::string& id : parsed->exceptions) out.exceptions.push_back(exception(id));
    return out;
  }
  const auto aliasOf = [&](std::string_view written, const std::string& id) {
    return ResolvedId{std::string(written), id, Resolution::Alias, false};
  };
  // A whole match records the full text as written, while namesIn records only the matched span.
  if (const std::string* id = names_->lookup(nameKey(text)); id != nullptr && !id->empty()) {
    out.licenses.push_back(aliasOf(text, *id));
    return out;
  }
  namesIn(text, out);
  // Empty text gives no license at all rather than an Unknown with nothing in it.
  if (out.licenses.empty() && !text.empty()) {
    out.licenses.push_back({std::string(text), std::string(text), Resolution::Unknown, false});
  }
  return out;
}

ResolvedDeclaration Resolver::resolve(const Declaration& declaration) const {
  switch (declaration.kind) {
    case DeclarationKind::Expression:
      return resolve(declaration.expression);
    case DeclarationKind::Name:
      return resolve(declaration.written);
    // Calls namesIn directly, so a text without names stays empty instead of becoming one long
    // Unknown.
    case DeclarationKind::Text: {
      ResolvedDeclaration out;
      namesIn(declaration.written, out);
      return out;
    }
    case DeclarationKind::File:
    case DeclarationKind::Url:
    case DeclarationKind::NoLicense:
      break;
  }
  return {};
}

}  // namespace licensedb::internal::declared
