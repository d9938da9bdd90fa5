// License files as projects ship them (picker texts, titles, copyright lines, notices, appendices
// left out), made from the embedded archive for tests and benchmarks. Any thread may call these.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace licensedb::internal::db::testing::realworld {

// One license file and the license that must come first for it.
struct Form {
  std::string name;      // license and form, letters, digits and underscores only
  std::string text;      // the file's content
  std::string expected;  // archive id of the license expected first
};

// One file that holds several licenses, each of which must be found.
struct Concatenation {
  std::string name;
  std::string text;
  std::vector<std::string> expected;  // archive ids
};

struct Generated {
  std::vector<Form> forms;
  std::vector<Concatenation> concatenations;
  // Facts of the table that no longer fit the archive (a replacement or a marker line that the
  // text lacks); empty when every form was made as the table describes it.
  std::vector<std::string> problems;
};

// Every raw text of the embedded archive by its id.
const std::map<std::string, std::string>& ArchiveTexts();

// All forms and concatenations, made once on first use.
const Generated& Generate();

// `text` with each line longer than `width` columns (UTF-8 characters) broken at spaces, as an
// editor fills a paragraph: a paragraph of hard-wrapped lines wider than `width` is filled anew,
// a long line alone is wrapped on its own, list items keep a hanging indent and lines that fit
// stay as they are. A word longer than `width` stands alone on its line.
std::string Wrap(std::string_view text, size_t width);

}  // namespace licensedb::internal::db::testing::realworld
