// The tables of license names that manifest formats use: trove classifiers, DEP-5 short names,
// R's and Cabal's names, with the translations that read them.
#include <algorithm>
#include <vector>

#include "licensedb/internal/declared/expression.h"
#include "licensedb/internal/declared/manifest_internal.h"

namespace licensedb::internal::declared::detail {
namespace {

// Classifiers that name one license, and those that name none (an empty identifier). Families
// that cover several licenses ("BSD License", "GNU General Public License (GPL)", "Artistic
// License", "Zope Public License") are not here: addClassifier gives them as Names.
constexpr ClassifierLicense kClassifiers[] = {
    {"OSI Approved :: MIT License", "MIT"},
    {"OSI Approved :: MIT No Attribution License (MIT-0)", "MIT-0"},
    {"OSI Approved :: Apache Software License", "Apache-2.0"},
    {"OSI Approved :: ISC License (ISCL)", "ISC"},
    {"OSI Approved :: GNU General Public License v2 (GPLv2)", "GPL-2.0-only"},
    {"OSI Approved :: GNU General Public License v2 or later (GPLv2+)", "GPL-2.0-or-later"},
    {"OSI Approved :: GNU General Public License v3 (GPLv3)", "GPL-3.0-only"},
    {"OSI Approved :: GNU General Public License v3 or later (GPLv3+)", "GPL-3.0-or-later"},
    {"OSI Approved :: GNU Lesser General Public License v2 (LGPLv2)", "LGPL-2.0-only"},
    {"OSI Approved :: GNU Lesser General Public License v2 or later (LGPLv2+)",
     "LGPL-2.0-or-later"},
    {"OSI Approved :: GNU Lesser General Public License v3 (LGPLv3)", "LGPL-3.0-only"},
    {"OSI Approved :: GNU Lesser General Public License v3 or later (LGPLv3+)",
     "LGPL-3.0-or-later"},
    {"OSI Approved :: GNU Affero General Public License v3", "AGPL-3.0-only"},
    {"OSI Approved :: GNU Affero General Public License v3 or later (AGPLv3+)",
     "AGPL-3.0-or-later"},
    {"OSI Approved :: Mozilla Public License 1.0 (MPL)", "MPL-1.0"},
    {"OSI Approved :: Mozilla Public License 1.1 (MPL 1.1)", "MPL-1.1"},
    {"OSI Approved :: Mozilla Public License 2.0 (MPL 2.0)", "MPL-2.0"},
    {"OSI Approved :: Python Software Foundation License", "PSF-2.0"},
    {"OSI Approved :: Python License (CNRI Python License)", "CNRI-Python"},
    {"OSI Approved :: zlib/libpng License", "Zlib"},
    {"OSI Approved :: Boost Software License 1.0 (BSL-1.0)", "BSL-1.0"},
    {"OSI Approved :: Eclipse Public License 1.0 (EPL-1.0)", "EPL-1.0"},
    {"OSI Approved :: Eclipse Public License 2.0 (EPL-2.0)", "EPL-2.0"},
    {"OSI Approved :: The Unlicense (Unlicense)", "Unlicense"},
    {"CC0 1.0 Universal (CC0 1.0) Public Domain Dedication", "CC0-1.0"},
    {"OSI Approved :: European Union Public Licence 1.0 (EUPL 1.0)", "EUPL-1.0"},
    {"OSI Approved :: European Union Public Licence 1.1 (EUPL 1.1)", "EUPL-1.1"},
    {"OSI Approved :: European Union Public Licence 1.2 (EUPL 1.2)", "EUPL-1.2"},
    {"OSI Approved :: Common Development and Distribution License 1.0 (CDDL-1.0)", "CDDL-1.0"},
    {"OSI Approved :: Common Public License", "CPL-1.0"},
    {"OSI Approved :: Universal Permissive License (UPL)", "UPL-1.0"},
    {"OSI Approved :: Microsoft Public License", "MS-PL"},
    {"OSI Approved :: Microsoft Reciprocal License", "MS-RL"},
    {"OSI Approved :: Historical Permission Notice and Disclaimer (HPND)", "HPND"},
    {"OSI Approved :: PostgreSQL License", "PostgreSQL"},
    {"OSI Approved :: Sun Industry Standards Source License (SISSL)", "SISSL"},
    {"OSI Approved :: Sun Public License", "SPL-1.0"},
    {"OSI Approved :: Open Software License 3.0 (OSL-3.0)", "OSL-3.0"},
    {"OSI Approved :: Academic Free License (AFL)", ""},
    {"OSI Approved :: Mulan Permissive Software License v2 (MulanPSL-2.0)", "MulanPSL-2.0"},
    {"OSI Approved :: Blue Oak Model License (BlueOak-1.0.0)", "BlueOak-1.0.0"},
    {"OSI Approved :: SIL Open Font License 1.1 (OFL-1.1)", "OFL-1.1"},
    {"OSI Approved :: Attribution Assurance License", "AAL"},
    {"OSI Approved :: Vovida Software License 1.0", "VSL-1.0"},
    {"OSI Approved :: W3C License", "W3C"},
    {"OSI Approved :: Nokia Open Source License", "Nokia"},
    {"OSI Approved :: Qt Public License (QPL)", "QPL-1.0"},
    {"OSI Approved :: Ricoh Source Code Public License", "RSCPL"},
    {"OSI Approved :: Sleepycat License", "Sleepycat"},
    {"OSI Approved :: Intel Open Source License", "Intel"},
    {"OSI Approved :: IBM Public License", "IPL-1.0"},
    {"OSI Approved :: Motosoto License", "Motosoto"},
    {"OSI Approved :: CEA CNRS Inria Logiciel Libre License, version 2.1 (CeCILL-2.1)",
     "CECILL-2.1"},
    {"CeCILL-B Free Software License Agreement (CECILL-B)", "CECILL-B"},
    {"CeCILL-C Free Software License Agreement (CECILL-C)", "CECILL-C"},
    {"Aladdin Free Public License (AFPL)", "Aladdin"},
    // Classifiers that name no license.
    {"OSI Approved", ""},
    {"DFSG approved", ""},
    {"Other/Proprietary License", ""},
    {"Public Domain", ""},
    {"Freely Distributable", ""},
    {"Freeware", ""},
    {"Shareware", ""},
    {"Free For Educational Use", ""},
    {"Free For Home Use", ""},
    {"Free for non-commercial use", ""},
    {"Free To Use But Restricted", ""},
};

using Form = Dep5Name::Form;

// The DEP-5 standard short names, with the names that Debian copyright files write besides them
// (MIT, PSF, EPL, OFL, ...). Matching ignores case.
constexpr Dep5Name kDep5Names[] = {
    {"GPL", "GPL", Form::Gnu, "GPL-1.0-or-later"},
    {"LGPL", "LGPL", Form::Gnu, "LGPL-2.0-or-later"},
    {"AGPL", "AGPL", Form::Gnu},
    {"GFDL", "GFDL", Form::Gnu},
    {"GFDL-NIV", "GFDL-@-no-invariants", Form::Gnu},
    {"Apache", "Apache", Form::Versioned},
    {"Artistic", "Artistic", Form::Versioned, "Artistic-1.0-Perl"},
    {"MPL", "MPL", Form::Versioned},
    {"CDDL", "CDDL", Form::Versioned},
    {"CPL", "CPL", Form::Versioned},
    {"EPL", "EPL", Form::Versioned},
    {"EUPL", "EUPL", Form::Versioned},
    {"EFL", "EFL", Form::Versioned},
    {"LPPL", "LPPL", Form::Versioned},
    {"QPL", "QPL", Form::Versioned},
    {"Python", "Python", Form::Versioned},
    {"PSF", "PSF", Form::Versioned},
    {"Zope", "ZPL", Form::Versioned},
    {"OFL", "OFL", Form::Versioned},
    {"CC-BY", "CC-BY", Form::Versioned},
    {"CC-BY-SA", "CC-BY-SA", Form::Versioned},
    {"CC-BY-ND", "CC-BY-ND", Form::Versioned},
    {"CC-BY-NC", "CC-BY-NC", Form::Versioned},
    {"CC-BY-NC-SA", "CC-BY-NC-SA", Form::Versioned},
    {"CC-BY-NC-ND", "CC-BY-NC-ND", Form::Versioned},
    {"CC0", "CC0-1.0", Form::Fixed},
    {"BSD-2-clause", "BSD-2-Clause", Form::Fixed},
    {"BSD-3-clause", "BSD-3-Clause", Form::Fixed},
    {"BSD-4-clause", "BSD-4-Clause", Form::Fixed},
    {"Expat", "MIT", Form::Fixed},
    {"MIT", "MIT", Form::Fixed},
    {"ISC", "ISC", Form::Fixed},
    {"Zlib", "Zlib", Form::Fixed},
    {"W3C", "W3C", Form::Fixed},
    {"Perl", "Artistic-1.0-Perl OR GPL-1.0-or-later", Form::Fixed},
};

// DEP-5 exception names, the words before "exception" ("with OpenSSL exception").
struct Dep5Exception {
  // Compared whole and without regard to case, after a trailing " exception" has been cut off; a
  // row must therefore not include that word.
  std::string_view words;
  std::string_view spdx;
};
constexpr Dep5Exception kDep5Exceptions[] = {
    {"Font", "Font-exception-2.0"},
    {"Classpath", "Classpath-exception-2.0"},
    {"Bison", "Bison-exception-2.2"},
    {"GCC runtime library", "GCC-exception-3.1"},
    {"LLVM", "LLVM-exception"},
    {"Qt", "Qt-GPL-exception-1.0"},
    {"OCaml linking", "OCaml-LGPL-linking-exception"},
    {"Libtool", "Libtool-exception"},
};

// Accepts any char value, including negative ones, for which std::isdigit is undefined.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "2" is "2.0", "2.1" and "1.3c" stay.
std::string fullVersion(std::string_view v) {
  std::string out(v);
  // Looks only for a dot, so callers check the text with isVersion first.
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

// Whether `v` is a version: digits, then dot-separated digit groups, then at most one letter.
bool isVersion(std::string_view v) {
  // Rejects empty text and forms such as "v2"; a caller has to strip the "v" itself.
  if (v.empty() || !isDigit(v.front())) return false;
  size_t i = 0;
  // A dot is taken only when a digit follows. For "2." the scan stops at index 1 and the test
  // below fails, as the dot is no letter; for "1.3c" it stops at index 3, on the final letter, and
  // passes.
  while (i < v.size() &&
         (isDigit(v[i]) || (v[i] == '.' && i + 1 < v.size() && isDigit(v[i + 1])))) {
    ++i;
  }
  return i == v.size() || (i + 1 == v.size() && v[i] >= 'a' && v[i] <= 'z');
}

// The SPDX form of one DEP-5 license name, or the name itself when the table does not hold it.
std::string dep5Name(std::string_view name) {
  // The "+" is set aside so that the rest can be checked as a version; it comes back below as
  // "-or-later" or "+". A lone "+" is left as a name.
  const bool plus = name.size() > 1 && name.ends_with('+');
  const std::string_view bare = plus ? name.substr(0, name.size() - 1) : name;
  const Dep5Name* best = nullptr;
  std::string_view version;
  for (const Dep5Name& row : kDep5Names) {
    // A prefix match is only a candidate. For "CC-BY-SA-3.0" the row "CC-BY" leaves "SA-3.0",
    // which is no version, so it is skipped; the row "CC-BY-SA" leaves "3.0" and is taken.
    if (!startsWithIgnoreCase(bare, row.name)) continue;
    const std::string_view rest = bare.substr(row.name.size());
    std::string_view v;
    if (!rest.empty()) {
      // Without a separator the name is a different one: "GPL2" does not match the row "GPL" and
      // is returned as written.
      if (rest.front() != '-' && rest.front() != '_') continue;
      v = rest.substr(1);
      if (!isVersion(v)) continue;
    }
    // The longest name wins, so the result does not depend on the order of the rows.
    if (best == nullptr || row.name.size() > best->name.size()) {
      best = &row;
      version = v;
    }
  }
  // Returns the name with its "+", not `bare`, so an unknown name passes through unchanged.
  if (best == nullptr) return std::string(name);
  switch (best->form) {
    // A Fixed row holds the complete id, and a version in the name goes unused: "CC0" and
    // "CC0-1.0" both give "CC0-1.0".
    case Form::Fixed:
      return std::string(best->spdx);
    case Form::Gnu: {
      if (version.empty()) {
        // A bare "GPL" becomes "GPL-1.0-or-later"; a row with no unversioned id gives the name
        // back as written.
        return best->unversioned.empty() ? std::string(name) : std::string(best->unversioned);
      }
      std::string id(best->spdx);
      const std::string v = fullVersion(version);
      // "GFDL-@-no-invariants": the version stands in the middle.
      if (const size_t at = id.find('@'); at != std::string::npos) {
        // "GFDL-NIV-1.3+" goes from "GFDL-@-no-invariants" to "GFDL-1.3-no-invariants", and the
        // suffix below makes it "GFDL-1.3-no-invariants-or-later".
        id.replace(at, 1, v);
      } else {
        id += "-" + v;
      }
      // GNU ids state their range either way: "GPL-2+" gives "GPL-2.0-or-later" and "GPL-2" gives
      // "GPL-2.0-only".
      return id + (plus ? "-or-later" : "-only");
    }
    case Form::Versioned:
      if (version.empty()) {
        return best->unversioned.empty() ? std::string(name) : std::string(best->unversioned);
      }
      // Other families have no such suffixes and keep the "+": "Apache-2+" gives "Apache-2.0+".
      // The prefix comes from the row, so "Zope-2.1" gives "ZPL-2.1".
      return std::string(best->spdx) + "-" + fullVersion(version) + (plus ? "+" : "");
  }
  // Reached only when the form matches none of the cases above.
  return std::string(name);
}

// The SPDX exception for the words of "with WORDS exception", or the words joined by "-".
std::string dep5Exception(const std::vector<std::string_view>& words) {
  // Joining with single spaces evens out the spacing of the line, so the table rows can be
  // compared as plain text.
  std::string joined;
  for (std::string_view w : words) {
    if (!joined.empty()) joined += ' ';
    joined += w;
  }
  // Only this view is shortened. `joined` keeps the word "exception", which the fallback id below
  // needs.
  std::string_view named = joined;
  // Ten is the length of " exception" with its leading space. "GCC runtime library exception" is
  // cut to "GCC runtime library" and found in the table.
  if (named.size() >= 10 && equalsIgnoreCase(named.substr(named.size() - 10), " exception")) {
    named.remove_suffix(10);
  }
  for (const Dep5Exception& e : kDep5Exceptions) {
    if (equalsIgnoreCase(named, e.words)) return std::string(e.spdx);
  }
  // No row matched, so an id is built from the words: "OpenSSL exception" gives
  // "OpenSSL-exception". Characters that isIdString refuses are dropped.
  std::string id;
  for (char c : joined) {
    if (c == ' ') {
      id += '-';
    } else if (isIdString(std::string_view(&c, 1))) {
      id += c;
    }
  }
  return id;
}

// One comma group of a DEP-5 line: names, "and", "or", "with ... exception".
std::string dep5Group(std::string_view group) {
  // The words are views into `group`, so they are valid only as long as the caller's line is.
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < group.size()) {
    while (i < group.size() && (group[i] == ' ' || group[i] == '\t')) ++i;
    const size_t begin = i;
    while (i < group.size() && group[i] != ' ' && group[i] != '\t') ++i;
    if (i > begin) words.push_back(group.substr(begin, i - begin));
  }
  std::string out;
  for (size_t k = 0; k < words.size(); ++k) {
    const std::string_view w = words[k];
    if (equalsIgnoreCase(w, "and") || equalsIgnoreCase(w, "or")) {
      // The operator keeps its leading space even as the first word of a group: "and ISC" becomes
      // " AND ISC". dep5Expression relies on this exact form to find the operator that links two
      // groups.
      out += equalsIgnoreCase(w, "and") ? " AND " : " OR ";
    } else if (equalsIgnoreCase(w, "with")) {
      std::vector<std::string_view> exception;
      // Looks one word ahead, so the "and" or "or" that ends the exception is left for the outer
      // loop. "GPL-2+ with OpenSSL exception or MIT" gives "GPL-2.0-or-later WITH
      // OpenSSL-exception OR MIT".
      while (k + 1 < words.size() && !equalsIgnoreCase(words[k + 1], "and") &&
             !equalsIgnoreCase(words[k + 1], "or")) {
        exception.push_back(words[++k]);
      }
      out += " WITH " + dep5Exception(exception);
    } else {
      // Only single words are looked up, so table names that a line can match hold no spaces.
      const std::string name = dep5Name(w);
      // A name that is itself an expression ("Perl") keeps its own grouping.
      out += name.find(' ') != std::string::npos ? "(" + name + ")" : name;
    }
  }
  return out;
}

}  // namespace

// The span points at a constant table with static storage, so it stays valid for the whole run;
// the same holds for dep5Names.
std::span<const ClassifierLicense> classifierLicenses() { return kClassifiers; }

std::span<const Dep5Name> dep5Names() { return kDep5Names; }

std::string dep5Expression(std::string_view line) {
  // "A or B, and C": a comma closes a group, which the operator after it joins to the next.
  std::vector<std::string> groups;
  size_t start = 0;
  // Runs one step past the last character so that the end of the line closes the final group as a
  // comma would. The length test must come first, since line[i] does not exist at that step.
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] != ',') continue;
    groups.push_back(dep5Group(line.substr(start, i - start)));
    start = i + 1;
  }
  // Without a comma there is nothing to group, and the expression is returned without added
  // parentheses.
  if (groups.size() == 1) return groups[0];
  std::string out;
  // "GPL-2+ or Artistic-2.0, and BSD-3-clause" arrives as "GPL-2.0-or-later OR Artistic-2.0" and "
  // AND BSD-3-Clause", and leaves as "(GPL-2.0-or-later OR Artistic-2.0) AND BSD-3-Clause".
  for (size_t g = 0; g < groups.size(); ++g) {
    std::string_view group = groups[g];
    // A comma with no operator after it counts as AND: "MIT, ISC" gives "MIT AND ISC".
    std::string_view op = " AND ";
    for (std::string_view prefix : {" AND ", " OR "}) {
      if (group.starts_with(prefix)) {
        op = prefix;
        group.remove_prefix(prefix.size());
      }
    }
    if (g > 0) out += op;
    // Tested after the linking operator is removed, or every linked group would look compound.
    // "Perl" brings its own parentheses and gets a second pair here, which does not change the
    // meaning.
    const bool compound = group.find(" AND ") != std::string_view::npos ||
                          group.find(" OR ") != std::string_view::npos;
    if (compound) {
      out += "(" + std::string(group) + ")";
    } else {
      out += group;
    }
  }
  return out;
}

namespace {

struct RFamily {
  std::string_view name;  // as R writes it before a version: "GPL", "Apache License"
  // The id without its version; familyId appends that, so a row must not contain one.
  std::string_view spdx;
  Form form;
};
constexpr RFamily kRFamilies[] = {
    {"GPL", "GPL", Form::Gnu},
    {"LGPL", "LGPL", Form::Gnu},
    {"AGPL", "AGPL", Form::Gnu},
    {"Apache License", "Apache", Form::Versioned},
    {"Artistic", "Artistic", Form::Versioned},
    {"Artistic License", "Artistic", Form::Versioned},
    {"MPL", "MPL", Form::Versioned},
    {"Mozilla Public License", "MPL", Form::Versioned},
    {"EUPL", "EUPL", Form::Versioned},
    {"CC BY", "CC-BY", Form::Versioned},
    {"CC BY-SA", "CC-BY-SA", Form::Versioned},
    {"CC BY-NC", "CC-BY-NC", Form::Versioned},
    {"CC BY-NC-SA", "CC-BY-NC-SA", Form::Versioned},
    {"CC BY-ND", "CC-BY-ND", Form::Versioned},
    {"CC BY-NC-ND", "CC-BY-NC-ND", Form::Versioned},
    {"BSL", "BSL", Form::Versioned},
    {"CeCILL", "CECILL", Form::Versioned},
    {"CPL", "CPL", Form::Versioned},
    {"EPL", "EPL", Form::Versioned},
};

struct RName {
  std::string_view name;
  std::string_view spdx;
};
// Names without a version. "GPL" is R's abbreviation of "GPL-2 | GPL-3"; "Unlimited" and "ACM"
// have no SPDX form.
constexpr RName kRNames[] = {
    {"MIT", "MIT"},
    {"BSD_2_clause", "BSD-2-Clause"},
    {"BSD_3_clause", "BSD-3-Clause"},
    {"BSD 2-clause License", "BSD-2-Clause"},
    {"BSD 3-clause License", "BSD-3-Clause"},
    {"CC0", "CC0-1.0"},
    {"GPL", "GPL-2.0-only OR GPL-3.0-only"},
    {"Lucent Public License", "LPL-1.02"},
    {"BSL", "BSL-1.0"},
    {"Unlicense", "Unlicense"},
    {"ISC", "ISC"},
    {"Zlib", "Zlib"},
    {"Unlimited", ""},
    {"ACM", ""},
};

// The id for `family` at `version` ("2", "2.0", "2.1"), or-later when `orLater`.
std::string familyId(const RFamily& family, std::string_view version, bool orLater) {
  const std::string v = fullVersion(version);
  // The version must already have passed isVersion. GPL with "2" and orLater gives
  // "GPL-2.0-or-later"; Apache with the same gives "Apache-2.0+".
  if (family.form == Form::Gnu) {
    return std::string(family.spdx) + "-" + v + (orLater ? "-or-later" : "-only");
  }
  return std::string(family.spdx) + "-" + v + (orLater ? "+" : "");
}

}  // namespace

std::optional<std::string> rLicenseExpression(std::string_view component) {
  component = trim(component);
  // Whole names go first, because a bare "GPL" or "BSL" also matches a family below and would fail
  // there for want of a version.
  for (const RName& n : kRNames) {
    if (equalsIgnoreCase(component, n.name)) return std::string(n.spdx);
  }
  // "GPL-2", "LGPL-2.1", "Apache License 2.0", "GPL (>= 2)", "Apache License (== 2.0)".
  const RFamily* best = nullptr;
  std::string_view rest;
  for (const RFamily& f : kRFamilies) {
    if (!startsWithIgnoreCase(component, f.name)) continue;
    const std::string_view after = component.substr(f.name.size());
    // The name must end at a boundary, so that "GPLX" is not read as GPL.
    if (!after.empty() && after.front() != ' ' && after.front() != '-' && after.front() != '(') {
      continue;
    }
    // Needed here because the remainder is not checked until later. "Artistic License 2.0" matches
    // both "Artistic" and "Artistic License"; the shorter one would leave "License 2.0", which is
    // no version.
    if (best == nullptr || f.name.size() > best->name.size()) {
      best = &f;
      rest = after;
    }
  }
  if (best == nullptr) return std::nullopt;
  rest = trim(rest);
  if (rest.starts_with('-')) rest = trim(rest.substr(1));
  // R writes "version 2.0" or "v2" now and then.
  for (std::string_view word : {"version", "v"}) {
    // A space or digit must follow the word, and the size test makes that character exist.
    // "version 2.0" and "v2.0" both leave "2.0".
    if (startsWithIgnoreCase(rest, word) && rest.size() > word.size() &&
        (rest[word.size()] == ' ' || isDigit(rest[word.size()]))) {
      rest = trim(rest.substr(word.size()));
    }
  }
  bool orLater = false;
  // Both tests can hold only for two or more characters, so the subtraction below does not wrap.
  // "(>= 2)" leaves "2" with orLater set, and "(== 2.0)" leaves "2.0" without it.
  if (rest.starts_with('(') && rest.ends_with(')')) {
    rest = trim(rest.substr(1, rest.size() - 2));
    if (rest.starts_with(">=")) {
      orLater = true;
      rest = trim(rest.substr(2));
    } else if (rest.starts_with("==")) {
      rest = trim(rest.substr(2));
    } else {
      return std::nullopt;  // ">", "<", "<=": no single SPDX form
    }
  }
  // Also refuses an empty remainder, so a family with no version, such as "Apache License", gives
  // nullopt instead of a guessed version.
  if (!isVersion(rest)) return std::nullopt;
  return familyId(*best, rest, orLater);
}

namespace {

struct CabalName {
  std::string_view name;
  std::string_view spdx;
};
// Cabal's license names before it took SPDX expressions (cabal-version 2.2).
constexpr CabalName kCabalNames[] = {
    {"GPL-2", "GPL-2.0-only"},
    {"GPL-3", "GPL-3.0-only"},
    {"LGPL-2", "LGPL-2.0-only"},
    {"LGPL-2.1", "LGPL-2.1-only"},
    {"LGPL-3", "LGPL-3.0-only"},
    {"AGPL-3", "AGPL-3.0-only"},
    {"BSD2", "BSD-2-Clause"},
    {"BSD3", "BSD-3-Clause"},
    {"BSD4", "BSD-4-Clause"},
    {"MIT", "MIT"},
    {"ISC", "ISC"},
    {"MPL-2.0", "MPL-2.0"},
    {"Apache-2.0", "Apache-2.0"},
    {"AllRightsReserved", ""},
};

}  // namespace

std::optional<std::string_view> cabalLicenseExpression(std::string_view name) {
  for (const CabalName& n : kCabalNames) {
    if (name == n.name) return n.spdx;
  }
  return std::nullopt;
}

void addClassifier(Manifest& out, std::string_view classifier, std::string_view field) {
  // "License :: OSI Approved :: MIT License", spaces around "::" as written.
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t sep = classifier.find("::", start);
    // When no separator is left, npos as the count takes the rest of the text. The last part is
    // stored before the loop ends, so `parts` has at least one element and parts[0] below is
    // valid.
    parts.push_back(
        trim(classifier.substr(start, sep == std::string_view::npos ? sep : sep - start)));
    if (sep == std::string_view::npos) break;
    start = sep + 2;
  }
  // Classifiers on other subjects, and a bare "License", add nothing to the manifest.
  if (parts.size() < 2 || !equalsIgnoreCase(parts[0], "License")) return;
  std::string key;
  for (size_t i = 1; i < parts.size(); ++i) {
    // Rebuilding the key with fixed separators makes spacing irrelevant: "License::OSI
    // Approved::MIT License" becomes "OSI Approved :: MIT License", as in the table.
    if (i > 1) key += " :: ";
    key += parts[i];
  }
  for (const ClassifierLicense& row : kClassifiers) {
    if (!equalsIgnoreCase(key, row.classifier)) continue;
    // A row with an empty id still ends the search below, so "Public Domain" adds no declaration,
    // not even a Name.
    if (!row.id.empty()) addTranslated(out, row.id, trim(classifier), field);
    return;
  }
  // Classifiers outside the table, such as "License :: OSI Approved :: BSD License", are kept
  // whole as a Name, which Resolver::resolve later looks up as free text.
  Declaration d;
  d.kind = DeclarationKind::Name;
  d.field = std::string(field);
  d.written = std::string(trim(classifier));
  out.declarations.push_back(std::move(d));
}

}  // namespace licensedb::internal::declared::detail
