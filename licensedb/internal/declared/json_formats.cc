// package.json and composer.json, parsed with nlohmann::json without exceptions: a SAX pass
// bounds the nesting and gives the parse error's place, then the non-throwing parse builds the
// document, which is only read through type-checked pointers.
#include <nlohmann/json.hpp>

#include <string>

#include "licensedb/internal/declared/manifest_internal.h"

namespace licensedb::internal::declared::detail {
namespace {

using nlohmann::json;

// Counts nesting and keeps the first error; stops the parse at either.
class Bounds : public nlohmann::json_sax<json> {
 public:
  // Scalars and keys do not change the depth, so their callbacks just return true, which tells the
  // parser to go on. Only the start and end of objects and arrays are counted.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  // Turns the parser's one-based count into a zero-based offset, so position 5 is reported as byte
  // 4. Position 0 is kept at 0, since subtracting from it would wrap the unsigned value.
  bool parse_error(std::size_t position, const std::string&, const json::exception&) override {
    // `position` counts the bytes read, the one that broke the parse included.
    error = "not JSON: parse error at byte " + std::to_string(position > 0 ? position - 1 : 0);
    return false;
  }

  // Empty until the nesting limit or a syntax error stops the pass.
  std::string error;

 private:
  // Increments before comparing, so a depth of exactly kMaxManifestDepth passes and the next level
  // stops the parse.
  bool enter() {
    if (++depth_ <= kMaxManifestDepth) return true;
    error = "JSON nested deeper than " + std::to_string(kMaxManifestDepth);
    return false;
  }
  bool leave() {
    --depth_;
    return true;
  }
  // Objects and arrays open at this point, counted together.
  size_t depth_ = 0;
};

// The order matters: the document tree is built only after the first pass has accepted the nesting
// and syntax. Valid JSON whose top level is not an object, such as `[]`, is still an error.
api::Expected<json> parseObject(std::string_view content) {
  Bounds bounds;
  if (!json::sax_parse(content, &bounds) || !bounds.error.empty()) {
    return api::Fail(bounds.error.empty() ? "not JSON" : bounds.error);
  }
  // With exceptions off, a failed parse returns a discarded value instead of throwing, hence the
  // check that follows.
  json doc = json::parse(content, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return api::Fail("not JSON");
  if (!doc.is_object()) return api::Fail("not a JSON object");
  return doc;
}

// The pointer refers into `object` and lives only as long as it does. Null means that the key is
// absent or `object` is no object; a key whose value is JSON null gives a valid pointer, so
// `"license": null` ends in a warning rather than being taken as missing.
const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// get_ptr returns null instead of throwing when the value is not a string, so an absent member and
// one of another type look alike to the caller.
const std::string* stringMember(const json& object, const char* name) {
  const json* m = member(object, name);
  return m == nullptr ? nullptr : m->get_ptr<const std::string*>();
}

std::string typeName(const json& value) { return value.type_name(); }

// One value of package.json's "license" or of an element of "licenses".
void addNpmValue(Manifest& out, const json& value, const std::string& field) {
  if (const std::string* s = value.get_ptr<const std::string*>()) {
    const std::string_view v = trim(*s);
    // Has to come before addValue, where the word would parse as an ordinary license identifier.
    if (equalsIgnoreCase(v, "UNLICENSED")) {
      Declaration d;
      d.kind = DeclarationKind::NoLicense;
      d.field = field;
      d.written = std::string(v);
      out.declarations.push_back(std::move(d));
      return;
    }
    for (std::string_view prefix : {"SEE LICENSE IN ", "SEE LICENCE IN "}) {
      if (startsWithIgnoreCase(v, prefix)) {
        // addFile stores the path alone; the full phrase then replaces `written`. "SEE LICENSE IN
        // COPYING" gives the file "COPYING" with the whole phrase as written.
        if (addFile(out, v.substr(prefix.size()), field)) {
          out.declarations.back().written = std::string(v);
        }
        return;
      }
    }
    addValue(out, v, field);
    return;
  }
  if (value.is_object()) {
    // The old {"type": "MIT", "url": "..."}.
    const std::string* type = stringMember(value, "type");
    const std::string* url = stringMember(value, "url");
    if (type != nullptr && !trim(*type).empty()) {
      // addValue returns false when it appended nothing, for instance for "NOASSERTION". Setting
      // the url without that check would touch an earlier declaration, or the back of an empty
      // vector.
      if (addValue(out, *type, field + ".type") && url != nullptr) {
        out.declarations.back().url = *url;
      }
    } else if (url != nullptr && !trim(*url).empty()) {
      Declaration d;
      d.kind = DeclarationKind::Url;
      d.field = field + ".url";
      d.written = *url;
      d.url = *url;
      out.declarations.push_back(std::move(d));
    } else {
      out.warnings.push_back(field + ": an object without a type or url");
    }
    return;
  }
  // Reached by numbers, booleans, null and nested arrays; 42 gives "license: a number, not a
  // license".
  out.warnings.push_back(field + ": a " + typeName(value) + ", not a license");
}

}  // namespace

// Reads both keys when both are present, "license" first. A file with neither gives an empty
// manifest, not an error.
api::Expected<Manifest> readPackageJson(std::string_view content) {
  auto doc = parseObject(content);
  if (!doc) return std::unexpected(doc.error());
  Manifest out;
  if (const json* license = member(*doc, "license")) {
    if (license->is_array()) {
      for (size_t i = 0; i < license->size(); ++i) {
        addNpmValue(out, (*license)[i], "license[" + std::to_string(i) + "]");
      }
    } else {
      addNpmValue(out, *license, "license");
    }
  }
  if (const json* licenses = member(*doc, "licenses")) {
    if (licenses->is_array()) {
      for (size_t i = 0; i < licenses->size(); ++i) {
        addNpmValue(out, (*licenses)[i], "licenses[" + std::to_string(i) + "]");
      }
    } else {
      addNpmValue(out, *licenses, "licenses");
    }
  }
  return out;
}

// Unlike the npm reader, this accepts only strings as license values; an object gets a warning.
api::Expected<Manifest> readComposerJson(std::string_view content) {
  auto doc = parseObject(content);
  if (!doc) return std::unexpected(doc.error());
  Manifest out;
  const json* license = member(*doc, "license");
  if (license == nullptr) return out;
  // Composer's array lists licenses to choose from, each a declaration of its own.
  const auto add = [&](const json& value, const std::string& field) {
    const std::string* s = value.get_ptr<const std::string*>();
    if (s == nullptr) {
      out.warnings.push_back(field + ": a " + typeName(value) + ", not a license");
    } else if (equalsIgnoreCase(trim(*s), "proprietary")) {
      Declaration d;
      d.kind = DeclarationKind::NoLicense;
      d.field = field;
      d.written = std::string(trim(*s));
      out.declarations.push_back(std::move(d));
    } else {
      // Passed untrimmed because addValue trims its value itself.
      addValue(out, *s, field);
    }
  };
  if (license->is_array()) {
    for (size_t i = 0; i < license->size(); ++i) {
      add((*license)[i], "license[" + std::to_string(i) + "]");
    }
  } else {
    add(*license, "license");
  }
  return out;
}

}  // namespace licensedb::internal::declared::detail
