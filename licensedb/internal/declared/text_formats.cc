// The hand-written readers: RFC 822 headers (PKG-INFO, METADATA), Debian control stanzas (DEP-5,
// R's DESCRIPTION), ini (setup.cfg), Cabal's fields and the license assignments of a gemspec.
#include <string>
#include <vector>

#include "licensedb/internal/declared/expression.h"
#include "licensedb/internal/declared/manifest_internal.h"

namespace licensedb::internal::declared::detail {
namespace {

// The lines of `content` without their "\n" or "\r\n".
std::vector<std::string_view> lines(std::string_view content) {
  std::vector<std::string_view> out;
  // The returned views point into `content`, so its buffer must outlive them. A final "\n" adds no
  // empty line: "a\nb\n" gives "a" and "b", while "a\n\nb" keeps the empty line in the middle.
  // Empty input gives no lines.
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

// White space counts as blank here, unlike the plain `empty()` test of parseHeaderFields. The two
// formats differ on whether such a line ends a block or continues a field.
bool isBlank(std::string_view line) { return trim(line).empty(); }
bool isIndented(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// `line` counts from 1, so callers pass their loop index plus one.
std::string lineError(size_t line, std::string_view what) {
  return "line " + std::to_string(line) + ": " + std::string(what);
}

// "Name: value" at the start of a line: the name is everything before the colon, printable ASCII
// without white space.
api::Expected<Field> fieldLine(std::string_view line, size_t number) {
  // The first colon separates, so a value may hold more of them: "Homepage: a:b" gives the name
  // "Homepage" and the value "a:b". A colon in the first column would leave an empty name and is
  // refused.
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return api::Fail(lineError(number, "no \"Name: value\" field"));
  }
  const std::string_view name = line.substr(0, colon);
  for (char c : name) {
    // RFC 822: printable ASCII but the colon.
    if (c <= ' ' || c > '~') return api::Fail(lineError(number, "malformed field name"));
  }
  return Field{std::string(name), std::string(trim(line.substr(colon + 1))), number};
}

// Splits `value` at commas and white space.
std::vector<std::string_view> listItems(std::string_view value) {
  // Runs of separators yield no empty items: "a, b,,c" gives "a", "b" and "c", and a value of
  // separators alone gives an empty list. The items are views into `value`.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() &&
           std::string_view(", \t\r\n").find(value[i]) != std::string_view::npos) {
      ++i;
    }
    const size_t begin = i;
    while (i < value.size() &&
           std::string_view(", \t\r\n").find(value[i]) == std::string_view::npos) {
      ++i;
    }
    // After trailing separators `i` has reached the end and equals `begin`, so there is no item to
    // add.
    if (i > begin) out.push_back(value.substr(begin, i - begin));
  }
  return out;
}

// Without a line break `find` gives npos, and `substr` then takes the whole value.
std::string_view firstLine(std::string_view value) { return value.substr(0, value.find('\n')); }

// Changes ASCII letters alone, independent of the locale; the bytes of UTF-8 text stay as they
// are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Reads up to the first empty line and ignores what follows, so a description in the body can't be
// taken for fields. Input that starts with an empty line gives no fields and no error. Repeated
// names stay separate entries in file order.
api::Expected<std::vector<Field>> parseHeaderFields(std::string_view content) {
  std::vector<Field> fields;
  const std::vector<std::string_view> all = lines(content);
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string_view line = all[i];
    // The body begins at an empty line; one of white space only continues the field above.
    if (line.empty()) break;
    if (isIndented(line)) {
      if (fields.empty()) return api::Fail(lineError(i + 1, "continuation before any field"));
      // The line break is kept while the indentation goes: "License: a" followed by "  b" gives
      // "a\nb". Callers can thus still tell the lines of a value apart.
      fields.back().value += '\n';
      fields.back().value += trim(line);
      continue;
    }
    auto field = fieldLine(line, i + 1);
    if (!field) return std::unexpected(field.error());
    fields.push_back(std::move(*field));
  }
  return fields;
}

// Each inner vector holds at least one field, because a stanza is added just when its first field
// has been read. Callers may therefore take `front()` of a stanza, and runs of blank lines make no
// empty ones.
api::Expected<std::vector<std::vector<Field>>> parseStanzas(std::string_view content) {
  std::vector<std::vector<Field>> stanzas;
  bool open = false;
  const std::vector<std::string_view> all = lines(content);
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string_view line = all[i];
    // Must come before the indentation test: a line of spaces is indented too, and would otherwise
    // continue the field above instead of ending the stanza.
    if (isBlank(line)) {
      open = false;
      continue;
    }
    // A comment line leaves `open` alone, so an indented line after it still continues the field
    // before the comment.
    if (line.starts_with('#')) continue;
    if (isIndented(line)) {
      if (!open) return api::Fail(lineError(i + 1, "continuation before any field"));
      std::string_view more = trim(line);
      // A lone dot stands for an empty line within a long value, since a really empty line would
      // end the stanza. "MIT", " ." and " text" give "MIT\n\ntext".
      if (more == ".") more = {};
      stanzas.back().back().value += '\n';
      stanzas.back().back().value += more;
      continue;
    }
    auto field = fieldLine(line, i + 1);
    if (!field) return std::unexpected(field.error());
    if (!open) stanzas.emplace_back();
    open = true;
    stanzas.back().push_back(std::move(*field));
  }
  return stanzas;
}

api::Expected<std::vector<IniEntry>> parseIni(std::string_view content) {
  std::vector<IniEntry> entries;
  std::string section;
  bool inSection = false;
  bool inValue = false;  // whether an indented line goes on the last entry's value
  const std::vector<std::string_view> all = lines(content);
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string_view line = all[i];
    const std::string_view text = trim(line);
    // Blank lines and comments leave `inValue` as it is, so a list of values may go on after them.
    if (text.empty() || text.starts_with('#') || text.starts_with(';')) continue;
    // Tested before headers and keys, so an indented "[x]" or "a = b" below a key is part of its
    // value. Right after a section header `inValue` is false, and an indented line is read as a
    // key of its own.
    if (isIndented(line) && inValue) {
      std::string& value = entries.back().value;
      // No break goes before the first text: "license_files =" followed by indented "A" and "B"
      // gives "A\nB", not "\nA\nB".
      if (!value.empty()) value += '\n';
      value += text;
      continue;
    }
    if (text.starts_with('[')) {
      if (!text.ends_with(']')) return api::Fail(lineError(i + 1, "malformed section header"));
      section = std::string(trim(text.substr(1, text.size() - 2)));
      inSection = true;
      inValue = false;
      continue;
    }
    // Whichever separator comes first ends the key, so "url = http:x" has the key "url" and "a:
    // b=c" has the key "a".
    const size_t sep = text.find_first_of("=:");
    if (sep == std::string_view::npos || sep == 0) {
      return api::Fail(lineError(i + 1, "no \"key = value\""));
    }
    if (!inSection) return api::Fail(lineError(i + 1, "a value before any section"));
    // Keys are lowercased here, while section names keep their case; callers compare both exactly.
    entries.push_back({section, lower(trim(text.substr(0, sep))),
                       std::string(trim(text.substr(sep + 1))), i + 1});
    inValue = true;
  }
  return entries;
}

// Goes through the fields in file order and compares names without regard to case. If both
// License-Expression and License are present, both are handed to addValue; neither replaces the
// other here.
api::Expected<Manifest> readPythonMetadata(std::string_view content) {
  auto fields = parseHeaderFields(content);
  if (!fields) return std::unexpected(fields.error());
  Manifest out;
  for (const Field& f : *fields) {
    if (equalsIgnoreCase(f.name, "License-Expression")) {
      addValue(out, f.value, f.name);
    } else if (equalsIgnoreCase(f.name, "License")) {
      // setuptools writes UNKNOWN when the project gave no license.
      if (trim(f.value) != "UNKNOWN") addValue(out, f.value, f.name);
    } else if (equalsIgnoreCase(f.name, "License-File")) {
      addFile(out, f.value, f.name);
    } else if (equalsIgnoreCase(f.name, "Classifier")) {
      addClassifier(out, f.value, f.name);
    }
  }
  return out;
}

api::Expected<Manifest> readSetupCfg(std::string_view content) {
  auto entries = parseIni(content);
  if (!entries) return std::unexpected(entries.error());
  Manifest out;
  for (const IniEntry& e : *entries) {
    if (e.section != "metadata") continue;
    // Dashes are folded in a copy used for comparing, so "license-files" and "license_files" are
    // the same key, while `field` keeps the spelling of the file for reports.
    std::string key = e.key;
    for (char& c : key) {
      if (c == '-') c = '_';
    }
    const std::string field = "metadata." + e.key;
    if (key == "license") {
      if (startsWithIgnoreCase(e.value, "file:")) {
        // The 5 is the length of "file:", which is no part of the path.
        addFile(out, std::string_view(e.value).substr(5), field);
      } else {
        addValue(out, e.value, field);
      }
    } else if (key == "license_file" || key == "license_files") {
      for (std::string_view item : listItems(e.value)) addFile(out, item, field);
    } else if (key == "classifiers") {
      if (startsWithIgnoreCase(e.value, "file:")) {
        out.warnings.push_back(field + ": classifiers read from a file");
        continue;
      }
      // Classifiers hold spaces, as in "License :: OSI Approved", so they are split at line breaks
      // and not with listItems. "A\nB" hands over "A", then "B"; clearing `rest` after the last
      // one ends the loop.
      std::string_view rest = e.value;
      while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        addClassifier(out, rest.substr(0, nl), field);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      }
    }
  }
  return out;
}

namespace {

// One "|" alternative of R's License field: the license and the file that "+ file X" or
// "file X" names.
struct RComponent {
  // Both members are views into the text given to rComponent, which must outlive them. Either may
  // be empty: "file LICENSE" has no license and "GPL-2" has no file.
  std::string_view license;
  std::string_view file;
};

RComponent rComponent(std::string_view text) {
  text = trim(text);
  RComponent c;
  if (startsWithIgnoreCase(text, "file ")) {
    c.file = trim(text.substr(5));
    return c;
  }
  // The last "+" is taken as the separator just when "file " follows it. "MIT + file LICENSE"
  // gives "MIT" and "LICENSE", whereas the plus of "GPL-2+" stays in the license.
  const size_t plus = text.rfind('+');
  if (plus != std::string_view::npos) {
    const std::string_view after = trim(text.substr(plus + 1));
    if (startsWithIgnoreCase(after, "file ")) {
      c.file = trim(after.substr(5));
      text = trim(text.substr(0, plus));
    }
  }
  c.license = text;
  return c;
}

}  // namespace

api::Expected<Manifest> readRDescription(std::string_view content) {
  auto stanzas = parseStanzas(content);
  if (!stanzas) return std::unexpected(stanzas.error());
  Manifest out;
  if (stanzas->empty()) return out;
  // Fields of later stanzas are not read, and the name must match in case, unlike in the Python
  // and DEP-5 readers.
  for (const Field& f : stanzas->front()) {
    if (f.name != "License") continue;
    // R folds continuation lines into one.
    std::string value = f.value;
    // Folding works on a copy that lives until the end of this pass, because the components below
    // are views into it.
    for (char& c : value) {
      if (c == '\n') c = ' ';
    }
    std::vector<RComponent> components;
    std::string_view rest = value;
    while (true) {
      // "MIT + file LICENSE | GPL-2" gives two components, the first with a file. A value without
      // a bar still gives one, as the push comes before the test for the end.
      const size_t bar = rest.find('|');
      components.push_back(rComponent(rest.substr(0, bar)));
      if (bar == std::string_view::npos) break;
      rest = rest.substr(bar + 1);
    }
    // All alternatives named by R's names or SPDX: one expression; else each on its own.
    std::vector<std::string> translated;
    bool all = true;
    for (const RComponent& c : components) {
      if (c.license.empty()) continue;
      std::optional<std::string> e = rLicenseExpression(c.license);
      if (!e && parseExpression(c.license)) e = std::string(c.license);
      if (!e || e->empty()) all = false;
      translated.push_back(e.value_or(""));
    }
    if (all && !translated.empty()) {
      std::string joined;
      for (const std::string& t : translated) {
        if (!joined.empty()) joined += " OR ";
        // Compound parts keep their own grouping when joined: "A AND B" and "C" become "(A AND B)
        // OR C". A single alternative needs no parentheses.
        const bool compound = translated.size() > 1 && (t.find(" OR ") != std::string::npos ||
                                                        t.find(" AND ") != std::string::npos);
        joined += compound ? "(" + t + ")" : t;
      }
      addTranslated(out, joined, trim(value), f.name);
    } else {
      // `k` counts components with a license, in step with `translated`. A component that is just
      // a file was skipped there, so it must be skipped here before `k` moves.
      size_t k = 0;
      for (const RComponent& c : components) {
        if (c.license.empty()) continue;
        const std::string& t = translated[k++];
        if (t.empty()) {
          // No SPDX form: a Name, even where R's name looks like an identifier ("Unlimited").
          Declaration d;
          d.kind = DeclarationKind::Name;
          d.field = f.name;
          d.written = std::string(c.license);
          out.declarations.push_back(std::move(d));
        } else {
          addTranslated(out, t, c.license, f.name);
        }
      }
    }
    // Files are added in a pass of their own so that they are reported whether the licenses were
    // joined or declared one by one, and also for a value that is nothing but "file LICENSE".
    for (const RComponent& c : components) {
      if (!c.file.empty()) addFile(out, c.file, f.name);
    }
  }
  return out;
}

api::Expected<Manifest> readCabal(std::string_view content) {
  Manifest out;
  // Top-level fields start in the first column; their values go on over indented lines. Lines
  // without a colon there open sections ("library"), whose indented lines are the section's own.
  std::vector<Field> fields;
  bool inField = false;
  const std::vector<std::string_view> all = lines(content);
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string_view line = all[i];
    const std::string_view text = trim(line);
    // Comments and blank lines are dropped before `inField` is looked at, so they don't cut a
    // value that continues below them.
    if (text.empty() || text.starts_with("--")) continue;
    if (isIndented(line)) {
      // Indented lines below a section header find `inField` false and are dropped, so a
      // "license:" nested in a section is not taken for the package's.
      if (inField) {
        fields.back().value += '\n';
        fields.back().value += text;
      }
      continue;
    }
    const size_t colon = line.find(':');
    const std::string_view name =
        colon == std::string_view::npos ? "" : trim(line.substr(0, colon));
    // Also ends the previous field: a line such as "library" or "executable foo" has no colon,
    // leaves `name` empty and turns `inField` off. "license : MIT" passes, because the name is
    // trimmed before the search for white space.
    inField = !name.empty() && name.find_first_of(" \t") == std::string_view::npos;
    if (inField)
      fields.push_back({std::string(name), std::string(trim(line.substr(colon + 1))), i + 1});
  }
  for (const Field& f : fields) {
    const std::string field = lower(f.name);
    if (field == "license") {
      const std::string_view v = trim(f.value);
      // These two names say nothing about which license applies, so they give a warning and no
      // declaration.
      if (v == "OtherLicense" || v == "UnspecifiedLicense") {
        out.warnings.push_back(field + ": " + std::string(v));
      } else if (const std::optional<std::string_view> spdx = cabalLicenseExpression(v)) {
        // The lookup has three outcomes: an expression is recorded as a translation, an empty one
        // as a declaration of no license, and nullopt leaves the text to addValue as it was
        // written.
        if (spdx->empty()) {
          Declaration d;
          d.kind = DeclarationKind::NoLicense;
          d.field = field;
          d.written = std::string(v);
          out.declarations.push_back(std::move(d));
        } else {
          addTranslated(out, *spdx, v, field);
        }
      } else {
        addValue(out, v, field);
      }
    } else if (field == "license-file" || field == "license-files") {
      for (std::string_view item : listItems(f.value)) addFile(out, item, field);
    }
  }
  return out;
}

namespace {

bool isRubyIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A Ruby string literal at `i` ('...' or "..."), within its line; advances `i` past it.
std::optional<std::string> rubyString(std::string_view s, size_t& i) {
  // `i` must be on the opening quote. It moves only on success, to the character after the closing
  // quote; when the line or the input ends first, the result is nullopt and `i` is unchanged.
  const char quote = s[i];
  std::string out;
  for (size_t j = i + 1; j < s.size() && s[j] != '\n'; ++j) {
    // The character after a backslash is taken as it is, so an escaped quote doesn't end the
    // string: 'a\'b' gives a'b.
    if (s[j] == '\\' && j + 1 < s.size() && s[j + 1] != '\n') {
      out += s[++j];
    } else if (s[j] == quote) {
      i = j + 1;
      return out;
    } else {
      out += s[j];
    }
  }
  return std::nullopt;
}

// The longest list of a gemspec's licenses that is read, in bytes.
constexpr size_t kMaxGemspecList = 4096;

// The values of `.license = ...` or `.licenses = ...` at `i`: a string, an array of strings or a
// %w[] list. nullopt for anything else (a constant, a method call).
std::optional<std::vector<std::string>> rubyLicenses(std::string_view s, size_t i) {
  if (i >= s.size()) return std::nullopt;
  if (s[i] == '\'' || s[i] == '"') {
    auto one = rubyString(s, i);
    if (!one) return std::nullopt;
    return std::vector<std::string>{std::move(*one)};
  }
  // Bounds the search for a closing bracket at each assignment. A list that doesn't close within
  // the limit gives nullopt, not its first part.
  const std::string_view list = s.substr(i, kMaxGemspecList);
  if (list.starts_with("%w") || list.starts_with("%W")) {
    if (list.size() < 3) return std::nullopt;
    const char open = list[2];
    // Brackets close with their counterpart and other delimiters with themselves, as in %w|MIT
    // Ruby|. The search starts at 3, after the opening delimiter, or it would find that one again.
    const char close = open == '['   ? ']'
                       : open == '(' ? ')'
                       : open == '{' ? '}'
                       : open == '<' ? '>'
                                     : open;
    const size_t end = list.find(close, 3);
    if (end == std::string_view::npos) return std::nullopt;
    std::vector<std::string> out;
    for (std::string_view w : listItems(list.substr(3, end - 3))) {
      if (w.find(',') == std::string_view::npos) out.emplace_back(w);
    }
    return out;
  }
  if (list.starts_with('[')) {
    std::vector<std::string> out;
    size_t j = 1;
    while (j < list.size()) {
      const char c = list[j];
      // Commas are skipped like white space, so line breaks and a trailing comma in the array are
      // accepted. One element that is not a string literal makes the whole array nullopt, so no
      // partial list is reported.
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
        ++j;
      } else if (c == ']') {
        return out;
      } else if (c == '\'' || c == '"') {
        auto one = rubyString(list, j);
        if (!one) return std::nullopt;
        out.push_back(std::move(*one));
        // "'MIT'.freeze"
        if (list.substr(j).starts_with(".freeze")) j += 7;
      } else {
        return std::nullopt;
      }
    }
  }
  // Reached for a value that is no literal, and for an array whose "]" was not found before the
  // text or the limit ran out.
  return std::nullopt;
}

}  // namespace

// Searches the text for assignments and does not parse Ruby, so the name of the variable before
// the dot is irrelevant. Each assignment found adds its own values or a warning.
api::Expected<Manifest> readGemspec(std::string_view content) {
  Manifest out;
  size_t pos = 0;
  while ((pos = content.find(".license", pos)) != std::string_view::npos) {
    const size_t at = pos;
    // Moves past ".license" before any check, so each `continue` below resumes after this match
    // and the loop ends.
    pos += 8;
    size_t i = pos;
    const bool plural = i < content.size() && content[i] == 's';
    if (plural) ++i;
    if (i < content.size() && isRubyIdentifierChar(content[i])) continue;  // ".license_file"
    // Not in a comment: no "#" earlier on the line.
    const size_t lineStart = content.rfind('\n', at);
    const std::string_view before =
        content.substr(lineStart == std::string_view::npos ? 0 : lineStart + 1,
                       at - (lineStart == std::string_view::npos ? 0 : lineStart + 1));
    if (before.find('#') != std::string_view::npos) continue;
    while (i < content.size() && (content[i] == ' ' || content[i] == '\t')) ++i;
    // An assignment has a single "=". Reads of the attribute, and comparisons with "==" or "=~",
    // are passed over without a warning.
    if (i >= content.size() || content[i] != '=' ||
        (i + 1 < content.size() && (content[i + 1] == '=' || content[i + 1] == '~'))) {
      continue;
    }
    ++i;
    while (i < content.size() && (content[i] == ' ' || content[i] == '\t')) ++i;
    const std::string field = plural ? "licenses" : "license";
    const std::optional<std::vector<std::string>> values = rubyLicenses(content, i);
    if (!values) {
      out.warnings.push_back(field + " at byte " + std::to_string(at) + ": not a string literal");
      continue;
    }
    for (size_t k = 0; k < values->size(); ++k) {
      // `s.licenses = ['MIT', 'Ruby']` reports "licenses[0]" and "licenses[1]"; the singular form
      // reports "license" without an index.
      addValue(out, (*values)[k], plural ? field + "[" + std::to_string(k) + "]" : field);
    }
  }
  return out;
}

api::Expected<Manifest> readDep5(std::string_view content, bool debian) {
  // A copyright file of another form fails here rather than on its first line that is no field.
  // Drafts of the format named the field "Format-" and a longer word.
  for (std::string_view line : lines(content)) {
    // The loop judges one line, the first that is neither blank nor a comment, and either fails or
    // breaks there.
    if (isBlank(line) || line.starts_with('#')) continue;
    const std::string_view name = line.substr(0, line.find(':'));
    // Without a colon `name` is the whole line, so equal sizes mean that the line is no field.
    if (name.size() == line.size() ||
        !(equalsIgnoreCase(name, "Format") || startsWithIgnoreCase(name, "Format-"))) {
      return api::Fail("not in the machine-readable format: it does not start with a Format field");
    }
    break;
  }
  auto stanzas = parseStanzas(content);
  if (!stanzas) return std::unexpected(stanzas.error());
  // Gives the first field of that name or null. The pointer is into the stanza, so `stanzas` must
  // not change while it is in use.
  const auto fieldOf = [](const std::vector<Field>& stanza, std::string_view name) -> const Field* {
    for (const Field& f : stanza) {
      if (equalsIgnoreCase(f.name, name)) return &f;
    }
    return nullptr;
  };
  // Input of blank lines and comments passes the loop above without a verdict and fails here. The
  // `front()` at the end relies on it.
  if (stanzas->empty()) return api::Fail("not in the machine-readable format: no stanza");
  Manifest out;
  const auto add = [&](const Field& license, const std::string& field) {
    // The first line holds the short name and the lines after it the license text, so just the
    // first is read as a license.
    const std::string_view line = trim(firstLine(license.value));
    if (line.empty()) {
      // A License field with only the text: the license's own words.
      addValue(out, license.value, field);
    } else if (debian) {
      addTranslated(out, dep5Expression(line), line, field);
    } else {
      addValue(out, line, field);
    }
  };
  for (const std::vector<Field>& stanza : *stanzas) {
    const Field* files = fieldOf(stanza, "Files");
    if (files == nullptr) continue;
    bool whole = false;
    for (std::string_view pattern : listItems(files->value)) whole = whole || pattern == "*";
    if (!whole) continue;
    if (const Field* license = fieldOf(stanza, "License")) {
      add(*license, "Files: *");
    } else {
      out.warnings.push_back("Files: * without a License field");
    }
    // The first stanza with "*" settles the result, even when it gave just a warning: neither
    // later stanzas nor the header's License are consulted.
    return out;
  }
  // No stanza for every file: the header's License, the license of the whole work, if any.
  if (const Field* license = fieldOf(stanzas->front(), "License")) add(*license, "License");
  return out;
}

}  // namespace licensedb::internal::declared::detail
