// pom.xml and .nuspec, parsed with pugixml, whose parse result carries its errors; the nesting is
// measured without recursion before the few fixed paths are read.
#include <pugixml.hpp>

#include <string>

#include "licensedb/internal/declared/manifest_internal.h"

namespace licensedb::internal::declared::detail {
namespace {

// The deepest element of `doc`, walked through first children, next siblings and parents.
size_t depthOf(const pugi::xml_document& doc) {
  // The depth variable counts the parents of n below the document, so a top-level node stands at 0
  // and an element's own level is depth + 1. For <a><b/></a>, a gives 1 and b gives 2. Text nodes
  // are walked too but do not count.
  size_t depth = 0;
  size_t deepest = 0;
  pugi::xml_node n = doc.first_child();
  while (n) {
    if (n.type() == pugi::node_element && depth + 1 > deepest) deepest = depth + 1;
    if (n.first_child()) {
      n = n.first_child();
      ++depth;
      continue;
    }
    // A node without children or a next sibling sends the walk up to the nearest ancestor that has
    // a sibling left.
    while (n && !n.next_sibling()) {
      n = n.parent();
      // At depth 0 the parent is the document itself, so the walk is over. Testing before the
      // decrement also keeps the unsigned depth from wrapping.
      if (depth == 0) return deepest;
      --depth;
    }
    if (n) n = n.next_sibling();
  }
  return deepest;
}

api::Expected<bool> parseXml(pugi::xml_document& doc, std::string_view content, const char* root) {
  // The input is read as UTF-8 whatever encoding its XML declaration names.
  const pugi::xml_parse_result result =
      doc.load_buffer(content.data(), content.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) {
    return api::Fail("not XML: " + std::string(result.description()) + " at byte " +
                     std::to_string(result.offset));
  }
  if (depthOf(doc) > kMaxManifestDepth) {
    return api::Fail("XML nested deeper than " + std::to_string(kMaxManifestDepth));
  }
  // The name is compared with its case and any prefix, so <m:project> is refused, while a default
  // xmlns on <project> makes no difference.
  if (std::string_view(doc.document_element().name()) != root) {
    return api::Fail(std::string("no <") + root + "> element at the root");
  }
  return true;
}

// The trimmed text of `n`, or "" with a warning where character references made it other than
// UTF-8 ("&#xD800;").
std::string textOf(const pugi::xml_node& n, const std::string& field, Manifest& out) {
  // A missing element is a null node whose child_value is "", so callers need not test for the
  // element first.
  const std::string_view text = trim(n.child_value());
  if (isBinary(text)) {
    out.warnings.push_back(field + ": not UTF-8");
    return {};
  }
  return std::string(text);
}

}  // namespace

api::Expected<Manifest> readPomXml(std::string_view content) {
  pugi::xml_document doc;
  if (auto ok = parseXml(doc, content, "project"); !ok) return std::unexpected(ok.error());
  Manifest out;
  size_t i = 0;
  for (const pugi::xml_node license :
       doc.document_element().child("licenses").children("license")) {
    // The index counts each <license>, even one that yields nothing, so the second is always
    // licenses.license[1] in declarations and warnings.
    const std::string field = "licenses.license[" + std::to_string(i++) + "]";
    const std::string name = textOf(license.child("name"), field + ".name", out);
    const std::string url = textOf(license.child("url"), field + ".url", out);
    if (!name.empty()) {
      // A named license keeps its url on the same declaration instead of getting a second one. The
      // result of addValue guards back(), which must be the entry just added.
      if (addValue(out, name, field + ".name")) out.declarations.back().url = url;
    } else if (!url.empty()) {
      Declaration d;
      d.kind = DeclarationKind::Url;
      d.field = field + ".url";
      d.written = url;
      d.url = url;
      out.declarations.push_back(std::move(d));
    } else {
      out.warnings.push_back(field + ": no name or url");
    }
  }
  return out;
}

api::Expected<Manifest> readNuspec(std::string_view content) {
  pugi::xml_document doc;
  if (auto ok = parseXml(doc, content, "package"); !ok) return std::unexpected(ok.error());
  Manifest out;
  const pugi::xml_node metadata = doc.document_element().child("metadata");
  const pugi::xml_node license = metadata.child("license");
  if (license) {
    // A missing attribute reads as "", so <license>MIT</license> ends in the unknown type warning
    // and declares nothing.
    const std::string type = license.attribute("type").value();
    const std::string value = textOf(license, "metadata.license", out);
    if (type == "expression") {
      addValue(out, value, "metadata.license");
    } else if (type == "file") {
      addFile(out, value, "metadata.license");
    } else {
      out.warnings.push_back("metadata.license: unknown type \"" + type + "\"");
    }
  }
  // licenseUrl is deprecated; NuGet writes this placeholder beside a <license>.
  const std::string url = textOf(metadata.child("licenseUrl"), "metadata.licenseUrl", out);
  // A real licenseUrl is declared even when <license> has already given a declaration, and it
  // comes after that one.
  if (!url.empty() && url != "https://aka.ms/deprecateLicenseUrl") {
    Declaration d;
    d.kind = DeclarationKind::Url;
    d.field = "metadata.licenseUrl";
    d.written = url;
    d.url = url;
    out.declarations.push_back(std::move(d));
  }
  return out;
}

}  // namespace licensedb::internal::declared::detail
