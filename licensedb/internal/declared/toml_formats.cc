// Cargo.toml, pyproject.toml and REUSE.toml, parsed with toml++ built header-only without
// exceptions (TOML_EXCEPTIONS=0: parse errors come back in the parse result).
#include <toml++/toml.h>

#include <string>

#include "licensedb/internal/declared/manifest_internal.h"

static_assert(!TOML_EXCEPTIONS, "toml++ must report parse errors as values");

namespace licensedb::internal::declared::detail {
namespace {

// What toml++ 3.3 is kept from, by a pass over the lexical states of TOML:
// - it nests a table for each part of a dotted key or table header and recurses through them, so
//   keys are bounded: keys lie on one line, and every part after the first follows a dot outside
//   strings and comments. Floats count too: a line of more than 64 of them is refused as well;
// - its test for non-ASCII white space reaches __builtin_unreachable for most code points from
//   U+00A1 on (U+00E9 among them), and it asks it of characters outside strings and comments
//   (which TOML allows only ASCII there) and of the first one after a backslash in a multi-line
//   basic string (an escape, or the end of a line that the backslash joins to the next text).
//   A value's bare word (`1.x=""y="`, `0["`, `1+{"`, `-2.'`) runs up to white space or ",", and
//   toml++ tests each of its characters as well, quotes included; so does a key's bare word that a
//   quote follows. A string that begins inside a bare word may hold ASCII only.
api::Expected<void> screenToml(std::string_view content) {
  enum class In { Code, Basic, Literal, MultiBasic, MultiLiteral, Comment } in = In::Code;
  size_t dots = 0;
  size_t line = 1;
  // Whether code is inside a bare word, whether it is past the "=" of a key (where "=" is part of
  // a word), and whether the string being read began inside a bare word.
  bool bare = false;
  bool value = false;
  bool asciiOnly = false;
  const auto opensString = [&] { asciiOnly = bare; };
  const auto nonAscii = [&](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  const auto refused = [&](const char* what) {
    return api::Fail("not TOML: " + std::string(what) + " at line " + std::to_string(line));
  };
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    const std::string_view rest = content.substr(i);
    if (c == '\n') ++line;
    if (in != In::Code && in != In::Comment && asciiOnly && nonAscii(c)) {
      return refused("a non-ASCII character in a string inside a bare word");
    }
    switch (in) {
      case In::Code:
        if (c == '\n') {
          dots = 0;
        } else if (c == '#') {
          in = In::Comment;
        } else if (rest.starts_with("\"\"\"")) {
          opensString();
          in = In::MultiBasic;
          i += 2;
        } else if (rest.starts_with("'''")) {
          opensString();
          in = In::MultiLiteral;
          i += 2;
        } else if (c == '"') {
          opensString();
          in = In::Basic;
        } else if (c == '\'') {
          opensString();
          in = In::Literal;
        } else if (c == '.' && ++dots > kMaxManifestDepth) {
          return api::Fail("TOML keys nested deeper than " + std::to_string(kMaxManifestDepth));
        } else if (nonAscii(c)) {
          return refused("a non-ASCII character outside strings and comments");
        }
        if (in != In::Code) break;
        if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
          bare = false;
        } else if (c == '\n' || (c == '{' && !bare)) {
          bare = value = false;  // a new key follows
        } else if (c == '=' && !value) {
          bare = false;
          value = true;
        } else if (c != '[') {
          bare = true;
        }
        break;
      case In::Comment:
        if (c == '\n') {
          in = In::Code;
          bare = c != '\n';
          value = value && c != '\n';
          dots = 0;
        }
        break;
      case In::Basic:
        if (c == '\\') {
          ++i;
        } else if (c == '"' || c == '\n') {
          in = In::Code;
          bare = c != '\n';
          value = value && c != '\n';
          dots = 0;
        }
        break;
      case In::Literal:
        if (c == '\'' || c == '\n') {
          in = In::Code;
          bare = c != '\n';
          value = value && c != '\n';
          dots = 0;
        }
        break;
      case In::MultiBasic:
        if (c == '\\') {
          size_t j = i + 1;
          while (j < content.size() &&
                 std::string_view(" \t\r\n").find(content[j]) != std::string_view::npos) {
            if (content[j] == '\n') ++line;
            ++j;
          }
          if (j < content.size() && nonAscii(content[j])) {
            return refused("a non-ASCII character after a backslash in a multi-line string");
          }
          // An escape takes the character after the backslash; a line-ending backslash, the white
          // space it skips.
          i = j > i + 1 ? j - 1 : i + 1;
        } else if (rest.starts_with("\"\"\"")) {
          in = In::Code;
          bare = c != '\n';
          value = value && c != '\n';
          i += 2;
        }
        break;
      case In::MultiLiteral:
        if (rest.starts_with("'''")) {
          in = In::Code;
          bare = c != '\n';
          value = value && c != '\n';
          i += 2;
        }
        break;
    }
  }
  return {};
}

api::Expected<toml::table> parseToml(std::string_view content) {
  if (auto ok = screenToml(content); !ok) return std::unexpected(ok.error());
  toml::parse_result result = toml::parse(content);
  if (!result) {
    const toml::parse_error& e = result.error();
    return api::Fail("not TOML: " + std::string(e.description()) + " at line " +
                     std::to_string(e.source().begin.line));
  }
  return std::move(result).table();
}

const toml::table* tableAt(const toml::table& root, std::string_view key) {
  const toml::node* n = root.get(key);
  return n == nullptr ? nullptr : n->as_table();
}

std::string typeName(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    default:
      return "date or time";
  }
}

void wrongType(Manifest& out, const std::string& field, const toml::node& n) {
  out.warnings.push_back(field + ": a " + typeName(n) + ", not a license");
}

// Each string of an array (or a lone string) given to `add`, other values warned of.
template <class Add>
void eachString(Manifest& out, const toml::node& n, const std::string& field, Add add) {
  if (const auto* s = n.as_string()) {
    add(s->get(), field);
    return;
  }
  const toml::array* a = n.as_array();
  if (a == nullptr) {
    wrongType(out, field, n);
    return;
  }
  for (size_t i = 0; i < a->size(); ++i) {
    const std::string at = field + "[" + std::to_string(i) + "]";
    if (const auto* s = (*a)[i].as_string()) {
      add(s->get(), at);
    } else {
      wrongType(out, at, (*a)[i]);
    }
  }
}

// Cargo's license: an SPDX expression, or the old "MIT/Apache-2.0", where "/" meant OR.
void addCargoLicense(Manifest& out, const toml::node& n, const std::string& field) {
  if (const toml::table* t = n.as_table()) {
    if (t->contains("workspace")) {
      out.warnings.push_back(field + ": inherited from the workspace");
    } else {
      wrongType(out, field, n);
    }
    return;
  }
  const auto* s = n.as_string();
  if (s == nullptr) {
    wrongType(out, field, n);
    return;
  }
  const std::string& value = s->get();
  Declaration d = declarationOf(value, field);
  if (d.kind == DeclarationKind::Name && value.find('/') != std::string::npos) {
    std::string slashed;
    for (char c : value) {
      if (c == '/') {
        slashed += " OR ";
      } else {
        slashed += c;
      }
    }
    addTranslated(out, slashed, value, field);
    return;
  }
  addValue(out, value, field);
}

void addCargoPackage(Manifest& out, const toml::table& package, const std::string& prefix) {
  if (const toml::node* license = package.get("license")) {
    addCargoLicense(out, *license, prefix + "license");
  }
  if (const toml::node* file = package.get("license-file")) {
    if (const auto* s = file->as_string()) {
      addFile(out, s->get(), prefix + "license-file");
    } else if (const toml::table* t = file->as_table(); t != nullptr && t->contains("workspace")) {
      out.warnings.push_back(prefix + "license-file: inherited from the workspace");
    } else {
      wrongType(out, prefix + "license-file", *file);
    }
  }
}

void addClassifiers(Manifest& out, const toml::table& table, const std::string& prefix) {
  if (const toml::node* classifiers = table.get("classifiers")) {
    eachString(out, *classifiers, prefix + "classifiers",
               [&](const std::string& c, const std::string& at) { addClassifier(out, c, at); });
  }
}

}  // namespace

api::Expected<Manifest> readCargoToml(std::string_view content) {
  auto doc = parseToml(content);
  if (!doc) return std::unexpected(doc.error());
  Manifest out;
  if (const toml::table* package = tableAt(*doc, "package")) {
    addCargoPackage(out, *package, "package.");
  }
  // A workspace's root may hold only the values its members inherit.
  if (const toml::table* workspace = tableAt(*doc, "workspace")) {
    if (const toml::table* package = tableAt(*workspace, "package")) {
      addCargoPackage(out, *package, "workspace.package.");
    }
  }
  return out;
}

api::Expected<Manifest> readPyprojectToml(std::string_view content) {
  auto doc = parseToml(content);
  if (!doc) return std::unexpected(doc.error());
  Manifest out;
  if (const toml::table* project = tableAt(*doc, "project")) {
    if (const toml::node* license = project->get("license")) {
      if (const auto* s = license->as_string()) {
        addValue(out, s->get(), "project.license");
      } else if (const toml::table* t = license->as_table()) {
        // The older table form: {file = "LICENSE"} or {text = "MIT"}.
        const toml::node* file = t->get("file");
        const toml::node* text = t->get("text");
        if (file != nullptr && file->as_string() != nullptr) {
          addFile(out, file->as_string()->get(), "project.license.file");
        } else if (text != nullptr && text->as_string() != nullptr) {
          addValue(out, text->as_string()->get(), "project.license.text");
        } else {
          out.warnings.push_back("project.license: a table without a file or text string");
        }
      } else {
        wrongType(out, "project.license", *license);
      }
    }
    if (const toml::node* files = project->get("license-files")) {
      const auto addPath = [&](const std::string& p, const std::string& at) {
        addFile(out, p, at);
      };
      // An array of globs, or the draft's table {paths = [...], globs = [...]}.
      if (const toml::table* t = files->as_table()) {
        for (const char* key : {"paths", "globs"}) {
          if (const toml::node* list = t->get(key)) {
            eachString(out, *list, std::string("project.license-files.") + key, addPath);
          }
        }
      } else {
        eachString(out, *files, "project.license-files", addPath);
      }
    }
    addClassifiers(out, *project, "project.");
  }
  if (const toml::table* tool = tableAt(*doc, "tool")) {
    if (const toml::table* poetry = tableAt(*tool, "poetry")) {
      if (const toml::node* license = poetry->get("license")) {
        if (const auto* s = license->as_string()) {
          addValue(out, s->get(), "tool.poetry.license");
        } else {
          wrongType(out, "tool.poetry.license", *license);
        }
      }
      addClassifiers(out, *poetry, "tool.poetry.");
    }
  }
  return out;
}

api::Expected<Manifest> readReuseToml(std::string_view content) {
  auto doc = parseToml(content);
  if (!doc) return std::unexpected(doc.error());
  Manifest out;
  const toml::node* annotations = doc->get("annotations");
  if (annotations == nullptr) return out;
  const toml::array* list = annotations->as_array();
  if (list == nullptr) {
    wrongType(out, "annotations", *annotations);
    return out;
  }
  for (size_t i = 0; i < list->size(); ++i) {
    const std::string field = "annotations[" + std::to_string(i) + "]";
    const toml::table* a = (*list)[i].as_table();
    if (a == nullptr) {
      wrongType(out, field, (*list)[i]);
      continue;
    }
    // Only an annotation for every file of the project declares the project's license.
    bool whole = false;
    if (const toml::node* path = a->get("path")) {
      Manifest ignored;
      eachString(ignored, *path, field + ".path", [&](const std::string& p, const std::string&) {
        whole = whole || p == "**" || p == "*" || p == "**/*";
      });
    }
    if (!whole) continue;
    if (const toml::node* id = a->get("SPDX-License-Identifier")) {
      eachString(out, *id, field + ".SPDX-License-Identifier",
                 [&](const std::string& v, const std::string& at) { addValue(out, v, at); });
    }
  }
  return out;
}

}  // namespace licensedb::internal::declared::detail
