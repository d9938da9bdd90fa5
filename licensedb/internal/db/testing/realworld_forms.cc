#include "licensedb/internal/db/testing/realworld_forms.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "tools/assets/assets.h"
#include "tools/dbbuild/tar.h"

namespace licensedb::internal::db::testing::realworld {

namespace assets = verdaxis::tools::assets;
namespace dbbuild = verdaxis::tools::dbbuild;
namespace {

// One replacement of text: every occurrence of `from` becomes `to`.
struct Edit {
  const char* from;
  const char* to;
};

// What projects do to one license's text. A form is made from the raw archive text in steps:
// the first `titleLines` lines (and the blank lines after them) are taken off, the `fill` edits
// put years and holders in place of the templates, `textEnd` cuts off what the archive appends
// to the license, and `title` goes on top. That is the picker's text; the other forms are made
// from it (see Generate).
struct Facts {
  const char* id;  // archive id; also the id expected first
  // Lines at the top of the archive text that form its title; 0 when it has none or when
  // projects always keep the title that the text has.
  int titleLines = 0;
  // The title a license picker puts above the text, "" for none. With a title (or titleLines),
  // forms without a title and with each of `otherTitles` are made too.
  const char* title = "";
  std::vector<const char*> otherTitles = {};
  // Template placeholders filled in with a year and a holder, as in the picker's file.
  std::vector<Edit> fill = {};
  // Where real files name a holder in place of "the copyright holder", the University or the
  // placeholders: applied to the text before `fill` (whose edits then apply where they still
  // find their text). Empty: no such form.
  std::vector<Edit> holder = {};
  // A line (its start, leading spaces ignored) at which the license's own text ends and text
  // that the archive appends begins; "" for none.
  const char* textEnd = "";
  // The first line of the appendix (how to apply the terms), "" for none. Forms cut before it;
  // when it is an "END OF ..." line, forms cut just after it too, and the filled notice may
  // stand in place of the appendix.
  const char* appendix = "";
  // The notice that the appendix asks to put in files: the lines of the archive text from the
  // one starting with `noticeFrom` to the one starting with `noticeTo`, leading spaces taken
  // off, with `noticeEdits` applied; or `noticeText` as it stands. Empty: no notice forms.
  const char* noticeFrom = "";
  const char* noticeTo = "";
  std::vector<Edit> noticeEdits = {};
  const char* noticeText = "";
  // Only the notice forms: for the -or-later half of a pair whose text is the -only one's.
  bool noticeOnly = false;
};

constexpr Edit kGPL3Program = {
    "<one line to give the program's name and a brief idea of what it does.>",
    "Frobnicator, a tool that turns widgets into gadgets."};
constexpr Edit kLibrary3 = {
    "<one line to give the program's name and a brief idea of what it does.>",
    "libfrob, a library for tweaking knobs."};
constexpr Edit kGPL3Author = {"<year>  <name of author>", "2021  Jane Doe"};
constexpr Edit kVersion3Only = {
    ", either version 3 of the License, or (at your option) any later version.",
    ", version 3 of the License."};
constexpr Edit kBSDAuthor[] = {
    {"THE COPYRIGHT HOLDERS AND CONTRIBUTORS", "THE AUTHOR AND CONTRIBUTORS"},
    {"THE COPYRIGHT HOLDER OR CONTRIBUTORS", "THE AUTHOR OR CONTRIBUTORS"},
};

// The facts of the -or-later half of a GNU pair: its text is the -only half's, and only its
// notice differs, keeping "or (at your option) any later version".
Facts orLater(Facts f) {
  f.noticeOnly = true;
  return f;
}

// The -only half: the same facts, with the notice naming its version alone.
Facts only(Facts f, const char* id, Edit versionOnly) {
  f.id = id;
  f.noticeEdits.push_back(versionOnly);
  return f;
}

// A GNU version 3 license with the appendix "How to Apply These Terms" and its notice.
Facts gnu3(const char* id) {
  return {.id = id,
          .appendix = "END OF TERMS AND CONDITIONS",
          .noticeFrom = "<one line to give",
          .noticeTo = "You should have received",
          .noticeEdits = {kGPL3Program, kGPL3Author}};
}

// The licenses that hosting services' license pickers offer, and the -or-later halves of the
// GNU pairs.
const std::vector<Facts>& table() {
  static const Facts kGPL2 = {
      .id = "GPL-2.0-or-later",
      .appendix = "END OF TERMS AND CONDITIONS",
      .noticeFrom = "one line to give the program's name",
      .noticeTo = "You should have received",
      .noticeEdits = {
          {"one line to give the program's name and an idea of what it does. "
           "Copyright (C) yyyy name of author",
           "Frobnicator, a tool that turns widgets into gadgets.\n"
           "Copyright (C) 2009 Jane Doe"},
          {" Also add information on how to contact you by electronic and paper mail.", ""}}};
  static const Facts kLGPL21 = {
      .id = "LGPL-2.1-or-later",
      .appendix = "END OF TERMS AND CONDITIONS",
      .noticeFrom = "one line to give the library's name",
      .noticeTo = "You should have received",
      .noticeEdits = {{"one line to give the library's name and an idea of what it does.",
                       "libfrob, a library for tweaking knobs."},
                      {"year  name of author", "2008  Jane Doe"},
                      {"  USA Also add information on how to contact you by electronic and "
                       "paper mail.",
                       "  USA"}}};
  static const Facts kLGPL3 = {
      .id = "LGPL-3.0-or-later",
      .textEnd = "GNU GENERAL PUBLIC LICENSE",
      .noticeFrom = "<one line to give",
      .noticeTo = "You should have received",
      .noticeEdits = {kLibrary3,
                      kGPL3Author,
                      {"GNU General Public License", "GNU Lesser General Public License"}}};
  static const std::vector<Facts> facts = {
      {.id = "0BSD",
       .title = "BSD Zero Clause License",
       .otherTitles = {"Zero-Clause BSD"},
       .fill = {{"YEAR by AUTHOR EMAIL", "2020 by Jane Doe <jane@example.org>"}}},
      {.id = "AFL-3.0"},
      only(gnu3("AGPL-3.0-or-later"), "AGPL-3.0-only", kVersion3Only),
      orLater(gnu3("AGPL-3.0-or-later")),
      {.id = "Apache-2.0",
       .appendix = "END OF TERMS AND CONDITIONS",
       .noticeFrom = "Copyright [yyyy]",
       .noticeTo = "limitations under the License.",
       .noticeEdits = {{"[yyyy] [name of copyright owner]", "2019 Nordwind Labs GmbH"}}},
      {.id = "Artistic-2.0"},
      {.id = "BlueOak-1.0.0"},
      {.id = "BSD-2-Clause",
       .title = "BSD 2-Clause License",
       .otherTitles = {"The BSD 2-Clause License", "Simplified BSD License"},
       .fill = {{"<year> <owner> ", "2018, Jane Doe"}},
       .holder = {kBSDAuthor[0], kBSDAuthor[1]}},
      {.id = "BSD-2-Clause-Patent",
       .title = "BSD-2-Clause Plus Patent License",
       .fill = {{"<YEAR> <COPYRIGHT HOLDERS>", "2019 Example Corp."}}},
      {.id = "BSD-3-Clause",
       .title = "BSD 3-Clause License",
       .otherTitles = {"The 3-Clause BSD License", "New BSD License"},
       .fill = {{"<year> <owner>. ", "2017, Jane Doe\nAll rights reserved."}},
       .holder = {kBSDAuthor[0],
                  kBSDAuthor[1],
                  {"the name of the copyright holder nor", "the name of the author nor"}}},
      {.id = "BSD-3-Clause-Clear",
       .titleLines = 1,
       .title = "The Clear BSD License",
       .fill = {{"[xxxx]-[xxxx] [Owner Organization]", "2016-2020 Example Corp."},
                {"[Owner Organization]", "Example Corp."}}},
      {.id = "BSD-4-Clause",
       .title = "BSD 4-Clause License",
       .fill = {{"<year> <owner>", "1999 Jane Doe"}},
       .holder = {{"developed by the organization", "developed by Jane Doe"},
                  {"the name of the copyright holder", "the name of Jane Doe"},
                  {"BY COPYRIGHT HOLDER", "BY JANE DOE"},
                  {"SHALL COPYRIGHT HOLDER", "SHALL JANE DOE"}}},
      {.id = "BSL-1.0", .titleLines = 1, .title = "Boost Software License - Version 1.0"},
      {.id = "CC-BY-4.0"},
      {.id = "CC-BY-SA-4.0"},
      {.id = "CC0-1.0"},
      {.id = "CECILL-2.1"},
      {.id = "CERN-OHL-P-2.0"},
      {.id = "CERN-OHL-S-2.0"},
      {.id = "CERN-OHL-W-2.0"},
      {.id = "ECL-2.0",
       .appendix = "END OF TERMS AND CONDITIONS",
       .noticeFrom = "Copyright [yyyy]",
       .noticeTo = "permissions and limitations under the License.",
       .noticeEdits = {{"[yyyy] [name of copyright owner]", "2012 Example University"}}},
      {.id = "EPL-1.0"},
      {.id = "EPL-2.0"},
      {.id = "EUPL-1.1"},
      {.id = "EUPL-1.2"},
      {.id = "GFDL-1.3-only",
       .appendix = "ADDENDUM: How to use this License",
       .noticeFrom = "Copyright (c) YEAR YOUR NAME.",
       .noticeTo = "Copyright (c) YEAR YOUR NAME.",
       .noticeEdits = {{"YEAR YOUR NAME", "2015 Jane Doe"},
                       {"Version 1.3 or any later version published", "Version 1.3 published"}}},
      {.id = "GFDL-1.3-or-later",
       .noticeFrom = "Copyright (c) YEAR YOUR NAME.",
       .noticeTo = "Copyright (c) YEAR YOUR NAME.",
       .noticeEdits = {{"YEAR YOUR NAME", "2015 Jane Doe"}},
       .noticeOnly = true},
      only(kGPL2, "GPL-2.0-only",
           {"; either version 2 of the License, or (at your option) any later version.",
            "; version 2 of the License."}),
      orLater(kGPL2),
      only(gnu3("GPL-3.0-or-later"), "GPL-3.0-only", kVersion3Only),
      orLater(gnu3("GPL-3.0-or-later")),
      // Pickers say "the author" where the archive's text says "ISC" and drop ISC's own lines.
      {.id = "ISC",
       .titleLines = 1,
       .title = "ISC License",
       .otherTitles = {"ISC License (ISC)", "The ISC License"},
       .fill = {{"Copyright (c) 2004-2010 by Internet Systems Consortium, Inc. (\"ISC\")\n"
                 "Copyright (c) 1995-2003 by Internet Software Consortium",
                 "Copyright (c) 2016, Jane Doe <jane@example.org>"},
                {"AND ISC DISCLAIMS", "AND THE AUTHOR DISCLAIMS"},
                {"SHALL ISC BE", "SHALL THE AUTHOR BE"}}},
      only(kLGPL21, "LGPL-2.1-only",
           {"; either version 2.1 of the License, or (at your option) any later version.",
            "; version 2.1 of the License."}),
      orLater(kLGPL21),
      // The archive appends the GPL-3.0 to the LGPL-3.0; projects ship the LGPL-3.0 alone as
      // COPYING.LESSER. The notice is the GPL's, which the LGPL's users adapt.
      only(kLGPL3, "LGPL-3.0-only", kVersion3Only),
      orLater(kLGPL3),
      {.id = "LPPL-1.3c"},
      {.id = "MIT",
       .titleLines = 1,
       .title = "MIT License",
       .otherTitles = {"The MIT License (MIT)", "The MIT License"},
       .fill = {{"<year> <copyright holders>", "2021 Jane Doe"}}},
      {.id = "MIT-0",
       .titleLines = 1,
       .title = "MIT No Attribution",
       .otherTitles = {"MIT-0 License"},
       .fill = {{"<YEAR> <COPYRIGHT HOLDER>", "2020 Jane Doe"}}},
      {.id = "MPL-2.0",
       .noticeFrom = "This Source Code Form is subject to",
       .noticeTo = "file, You can obtain one at"},
      {.id = "MS-PL"},
      {.id = "MS-RL"},
      {.id = "MulanPSL-2.0",
       .appendix = "END OF THE TERMS AND CONDITIONS",
       .noticeFrom = "Copyright (c) [Year]",
       .noticeTo = "See the Mulan PSL v2 for more details.",
       .noticeEdits = {{"[Year] [name of copyright holder]", "2021 Example Tech Co., Ltd."},
                       {"[Software Name]", "Frobnicator"}}},
      {.id = "NCSA",
       .fill = {{"<Year> <Owner Organization Name>", "2012 Example Research Group"},
                {"<Name of Development Group> <Name of Institution> <URL for Development "
                 "Group/Institution>",
                 "Example Research Group\n    Example Institute of Technology\n"
                 "    https://example.org"},
                {"<Name of Development Group, Name of Institution>",
                 "Example Research Group, Example Institute of Technology"}},
       .holder = {{"<Year> <Owner Organization Name>", "2012 Jane Doe"},
                  {"<Name of Development Group> <Name of Institution> <URL for Development "
                   "Group/Institution>",
                   "Jane Doe\n    https://example.org/~jane"},
                  {"<Name of Development Group, Name of Institution>", "Jane Doe"}}},
      {.id = "ODbL-1.0"},
      // Fonts carry their copyright and reserved names in a notice above the license.
      {.id = "OFL-1.1",
       .noticeText = "Copyright (c) 2014, Jane Doe (jane@example.org),\n"
                     "with Reserved Font Name Frob Sans.\n\n"
                     "This Font Software is licensed under the SIL Open Font License, Version "
                     "1.1.\nThis license is copied below, and is also available with a FAQ at:\n"
                     "https://openfontlicense.org"},
      {.id = "OSL-3.0"},
      // Projects under this license name themselves where the archive's text names the
      // University of California and the PostgreSQL group.
      {.id = "PostgreSQL",
       .titleLines = 2,
       .title = "PostgreSQL License",
       .fill = {{"Portions Copyright (c) 1996-2010, The PostgreSQL Global Development Group\n\n"
                 "Portions Copyright (c) 1994, The Regents of the University of California",
                 "Copyright (c) 2018, Jane Doe"},
                {"THE UNIVERSITY OF CALIFORNIA", "JANE DOE"}}},
      {.id = "Unlicense"},
      {.id = "UPL-1.0", .fill = {{"[year] [copyright holders]", "2019 Example Corp."}}},
      {.id = "Vim"},
      {.id = "WTFPL"},
      {.id = "Zlib",
       .titleLines = 1,
       .title = "zlib License",
       .fill = {{"This software is provided 'as-is'",
                 "Copyright (C) 2017 Jane Doe\n\nThis software is provided 'as-is'"}}},
  };
  return facts;
}

size_t columns(std::string_view s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string_view trimLeft(std::string_view s) {
  const size_t at = s.find_first_not_of(" \t");
  return at == std::string_view::npos ? std::string_view() : s.substr(at);
}

bool blank(std::string_view s) { return trimLeft(s).empty(); }

size_t indentOf(std::string_view s) { return s.size() - trimLeft(s).size(); }

// Length of the list marker and the spaces after it at the start of `s` ("1. ", "(a) ", "* "),
// 0 if `s` starts no list item.
size_t markerLength(std::string_view s) {
  static const RE2 marker(
      R"(^((?:\d+(?:\.\d+)*[.)]|[a-zA-Z][.)]|[ivx]+[.)]|\([0-9a-zA-Z]+\)|[*\-]|\x{2022}|\x{2013}|\x{2014})[ \t]+))");
  re2::StringPiece m;
  if (!RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), marker, &m)) return 0;
  return m.size();
}

// True when `line` ends a sentence and `next` begins one: a line break that the text means.
bool sentenceEnds(std::string_view line, std::string_view next) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  next = trimLeft(next);
  return !line.empty() && (line.back() == '.' || line.back() == ':') && !next.empty() &&
         std::isupper(static_cast<unsigned char>(next.front()));
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Applies `edits` in order. A required edit whose text is absent is reported in `problems`.
std::string applyEdits(std::string text, const std::vector<Edit>& edits, bool required,
                       const std::string& what, std::vector<std::string>& problems) {
  for (const Edit& e : edits) {
    if (text.find(e.from) == std::string::npos) {
      if (required) problems.push_back(what + ": no \"" + e.from + "\"");
      continue;
    }
    replaceAll(text, e.from, e.to);
  }
  return text;
}

// The index of the first line that starts with `prefix` once its leading spaces are taken off.
std::optional<size_t> findLine(const std::vector<std::string_view>& ls, std::string_view prefix,
                               size_t from = 0) {
  for (size_t i = from; i < ls.size(); ++i) {
    if (trimLeft(ls[i]).starts_with(prefix)) return i;
  }
  return std::nullopt;
}

// Lines [begin, end) of `ls` joined, trailing blank lines left out, with a final line feed.
std::string joinLines(const std::vector<std::string_view>& ls, size_t begin, size_t end,
                      bool trimIndent = false) {
  while (end > begin && blank(ls[end - 1])) --end;
  std::string out;
  for (size_t i = begin; i < end; ++i) {
    out.append(trimIndent ? trimLeft(ls[i]) : ls[i]);
    out += '\n';
  }
  return out;
}

// `text` without its first `count` lines and the blank lines after them.
std::string dropLines(std::string_view text, int count) {
  const auto ls = lines(text);
  size_t begin = static_cast<size_t>(count);
  while (begin < ls.size() && blank(ls[begin])) ++begin;
  std::string out;
  for (size_t i = begin; i < ls.size(); ++i) {
    out.append(ls[i]);
    if (i + 1 < ls.size()) out += '\n';
  }
  return out;
}

std::string withTitle(const std::string& title, const std::string& body) {
  return title.empty() ? body : title + "\n\n" + body;
}

// Letters and digits of `s`, other runs as one underscore, none at the ends.
std::string identifier(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += c;
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

void wrapLogicalLine(std::string_view first, const std::vector<std::string_view>& words,
                     size_t width, std::string& out) {
  const size_t indent = indentOf(first);
  size_t hang = columns(trimLeft(first).substr(0, markerLength(trimLeft(first))));
  if (indent + hang >= width / 2) hang = 0;
  const std::string continuation(indent + hang, ' ');
  std::string line(first.substr(0, indent));
  size_t lineWords = 0;
  for (std::string_view w : words) {
    if (lineWords > 0 && columns(line) + 1 + columns(w) > width) {
      out += line;
      out += '\n';
      line = continuation;
      lineWords = 0;
    }
    if (lineWords > 0) line += ' ';
    line.append(w);
    ++lineWords;
  }
  out += line;
}

void appendWords(std::string_view line, std::vector<std::string_view>& words) {
  size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) return;
    size_t end = line.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(at, end - at));
    at = end;
  }
}

// The archive text of `id`, or "" with a problem noted.
std::string archiveText(const std::string& id, std::vector<std::string>& problems) {
  const auto& texts = ArchiveTexts();
  auto it = texts.find(id);
  if (it == texts.end()) {
    problems.push_back(id + ": not in the archive");
    return "";
  }
  return it->second;
}

// The picker's text of one license (see Facts).
std::string pickerText(const Facts& f, std::vector<std::string>& problems) {
  std::string body = dropLines(archiveText(f.id, problems), f.titleLines);
  body = applyEdits(body, f.fill, true, std::string(f.id) + " fill", problems);
  if (*f.textEnd) {
    const auto ls = lines(body);
    const auto end = findLine(ls, f.textEnd, 1);
    if (!end) {
      problems.push_back(std::string(f.id) + ": no line " + f.textEnd);
    } else {
      body = joinLines(ls, 0, *end);
    }
  }
  return withTitle(f.title, body);
}

std::string noticeOf(const Facts& f, std::vector<std::string>& problems) {
  if (*f.noticeText) return std::string(f.noticeText) + "\n";
  if (!*f.noticeFrom) return "";
  const std::string raw = archiveText(f.id, problems);
  const auto ls = lines(raw);
  const auto from = findLine(ls, f.noticeFrom);
  const auto to = from ? findLine(ls, f.noticeTo, *from) : std::nullopt;
  if (!to) {
    problems.push_back(std::string(f.id) + ": no notice from " + f.noticeFrom + " to " +
                       f.noticeTo);
    return "";
  }
  return applyEdits(joinLines(ls, *from, *to + 1, true), f.noticeEdits, true,
                    std::string(f.id) + " notice", problems);
}

Generated generate() {
  Generated g;
  auto& problems = g.problems;
  for (const Facts& f : table()) {
    std::vector<Form> forms;
    auto add = [&](const std::string& form, const std::string& text) {
      for (const Form& earlier : forms) {
        if (earlier.text == text) return;  // a form that the text already has
      }
      forms.push_back({identifier(std::string(f.id) + "_" + form), text, f.id});
    };
    const std::string picker = pickerText(f, problems);
    if (!f.noticeOnly) {
      add("wrap72", Wrap(picker, 72));
      add("wrap80", Wrap(picker, 80));
      if (*f.title || f.titleLines > 0) {
        add("no_title", Wrap(withTitle("", dropLines(picker, *f.title ? 1 : 0)), 80));
        for (const char* title : f.otherTitles) {
          add(std::string("title_") + title,
              Wrap(withTitle(title, dropLines(picker, *f.title ? 1 : 0)), 80));
        }
      }
      if (!f.holder.empty()) {
        std::string body = dropLines(archiveText(f.id, problems), f.titleLines);
        body = applyEdits(body, f.holder, true, std::string(f.id) + " holder", problems);
        body = applyEdits(body, f.fill, false, "", problems);
        add("holder", Wrap(withTitle(f.title, body), 80));
      }
    }
    const std::string wrapped = Wrap(picker, 80);
    const auto ls = lines(wrapped);
    const size_t appendix = *f.appendix ? findLine(ls, f.appendix).value_or(ls.size()) : ls.size();
    if (*f.appendix && appendix == ls.size()) {
      problems.push_back(std::string(f.id) + ": no " + f.appendix);
    }
    const bool endLine = std::string_view(f.appendix).starts_with("END OF");
    if (appendix < ls.size() && !f.noticeOnly) {
      add("no_appendix", joinLines(ls, 0, appendix));
      if (endLine) add("no_appendix_end_line_kept", joinLines(ls, 0, appendix + 1));
    }
    const std::string notice = noticeOf(f, problems);
    if (!notice.empty()) {
      if (appendix < ls.size() && endLine && !f.noticeOnly) {
        add("appendix_filled", Wrap(applyEdits(picker, f.noticeEdits, false, "", problems), 80));
      }
      if (appendix < ls.size() && endLine) {
        add("notice_for_appendix", joinLines(ls, 0, appendix + 1) + "\n" + Wrap(notice, 80));
      }
      add("notice_first", Wrap(notice, 80) + "\n" + wrapped);
    }
    g.forms.insert(g.forms.end(), forms.begin(), forms.end());
  }

  // Two licenses in one file, with a separator line between them and with a blank line only.
  auto facts = [&](std::string_view id) -> const Facts& {
    return *std::find_if(table().begin(), table().end(),
                         [&](const Facts& f) { return f.id == id; });
  };
  const std::pair<const char*, const char*> pairs[] = {{"GPL-3.0-only", "LGPL-3.0-only"},
                                                       {"BSD-3-Clause", "MIT"}};
  for (const auto& [a, b] : pairs) {
    const std::string first = Wrap(pickerText(facts(a), problems), 80);
    const std::string second = Wrap(pickerText(facts(b), problems), 80);
    const std::string name = identifier(std::string(a) + "_then_" + b);
    g.concatenations.push_back({name + "_dashes", first + "\n-----\n\n" + second, {a, b}});
    g.concatenations.push_back({name + "_blank_line", first + "\n\n" + second, {a, b}});
  }
  return g;
}

}  // namespace

const std::map<std::string, std::string>& ArchiveTexts() {
  static const std::map<std::string, std::string> texts = [] {
    std::map<std::string, std::string> out;
    const auto archive = assets::Asset("licenses.tar");
    if (!archive) return out;
    dbbuild::TarReader reader(*archive);
    while (true) {
      auto next = reader.Next();
      if (!next || !next->has_value()) break;
      const dbbuild::TarEntry& e = **next;
      if (e.name.size() <= 6) continue;  // "./" and names shorter than "./x.txt"
      out.emplace(e.name.substr(2, e.name.size() - 6), std::string(e.data));
    }
    return out;
  }();
  return texts;
}

const Generated& Generate() {
  static const Generated g = generate();
  return g;
}

std::string Wrap(std::string_view text, size_t width) {
  const auto ls = lines(text);
  size_t fill = 0;
  for (std::string_view l : ls) fill = std::max(fill, columns(l));
  if (fill <= width) return std::string(text);
  // Lines filled to about the same width, narrower than a page, are paragraphs wrapped by hand:
  // they are joined and filled anew. Texts with longer lines hold a paragraph per line.
  const bool handWrapped = fill <= 200;
  std::string out;
  for (size_t i = 0; i < ls.size();) {
    size_t end = i + 1;
    if (handWrapped && !blank(ls[i])) {
      const size_t indent = indentOf(ls[i]);
      while (end < ls.size() && columns(ls[end - 1]) + 25 >= fill && !blank(ls[end]) &&
             indentOf(ls[end]) >= indent && markerLength(trimLeft(ls[end])) == 0 &&
             !sentenceEnds(ls[end - 1], ls[end])) {
        ++end;
      }
    }
    if (end == i + 1 && columns(ls[i]) <= width) {
      out.append(ls[i]);
    } else {
      std::vector<std::string_view> words;
      for (size_t k = i; k < end; ++k) appendWords(ls[k], words);
      wrapLogicalLine(ls[i], words, width, out);
    }
    if (end < ls.size()) out += '\n';
    i = end;
  }
  return out;
}

}  // namespace licensedb::internal::db::testing::realworld
