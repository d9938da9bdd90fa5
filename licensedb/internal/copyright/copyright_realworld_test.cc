// The statements of the real-world license files (licensedb/internal/db/testing/realworld_forms.h)
// and of the embedded license texts.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "licensedb/internal/copyright/copyright.h"
#include "licensedb/internal/db/testing/realworld_forms.h"

namespace licensedb::internal::copyright {
namespace {

using db::testing::realworld::ArchiveTexts;
using db::testing::realworld::Generate;
using testing::ElementsAreArray;
using testing::IsEmpty;

// A statement as (line, years, holder).
struct Short {
  // Counted from 1 over the whole form, so a notice put ahead of a license moves the license's own
  // statement down.
  int line;
  std::string years;
  std::string holder;
  // The gmock matchers compare elements with this, so a difference in any one of the three fields
  // fails the expectation.
  bool operator==(const Short&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Short;
// without it a mismatch would be shown as raw bytes.
void PrintTo(const Short& s, std::ostream* os) {
  *os << "{" << s.line << ", \"" << s.years << "\", \"" << s.holder << "\"}";
}

std::vector<Short> ShortStatements(std::string_view text) {
  std::vector<Short> out;
  for (const CopyrightStatement& s : CopyrightStatements(text)) {
    out.push_back({s.line, s.years, s.holder});
  }
  return out;
}

// Looks through the single forms first and the concatenations after them, so a name in both gives
// the form. The reference points into what Generate() returns, which therefore has to outlive the
// call.
const std::string& FormText(std::string_view name) {
  for (const auto& f : Generate().forms) {
    if (f.name == name) return f.text;
  }
  for (const auto& c : Generate().concatenations) {
    if (c.name == name) return c.text;
  }
  // Static, because the function returns a reference to it. The failure recorded below does not
  // stop the caller: it goes on with an empty text, which has no statements.
  static const std::string none;
  ADD_FAILURE() << "no form " << name;
  return none;
}

TEST(RealWorldForms, Statements) {
  const std::string fsf3 = "Free Software Foundation, Inc. <https://fsf.org/>";
  const std::map<std::string, std::vector<Short>> want = {
      {"MIT_wrap80", {{3, "2021", "Jane Doe"}}},
      {"MIT_no_title", {{1, "2021", "Jane Doe"}}},
      {"MIT_0_wrap80", {{3, "2020", "Jane Doe"}}},
      {"0BSD_wrap80", {{3, "2020", "Jane Doe <jane@example.org>"}}},
      {"ISC_wrap80", {{3, "2016", "Jane Doe <jane@example.org>"}}},
      {"BSD_2_Clause_holder", {{3, "2018", "Jane Doe"}}},
      {"BSD_3_Clause_wrap80", {{3, "2017", "Jane Doe"}}},
      {"BSD_3_Clause_Clear_wrap80", {{3, "2016-2020", "Example Corp."}}},
      {"BSD_4_Clause_wrap80", {{3, "1999", "Jane Doe"}}},
      {"NCSA_holder", {{3, "2012", "Jane Doe"}}},
      {"PostgreSQL_wrap80", {{3, "2018", "Jane Doe"}}},
      {"Zlib_wrap80", {{3, "2017", "Jane Doe"}}},
      {"UPL_1_0_wrap80", {{1, "2019", "Example Corp."}}},
      {"WTFPL_wrap80", {{4, "2004", "Sam Hocevar <sam@hocevar.net>"}}},
      {"Artistic_2_0_wrap80", {{3, "2000-2006", "The Perl Foundation"}}},
      {"AFL_3_0_wrap80", {{154, "2005", "Lawrence Rosen"}}},
      {"OSL_3_0_wrap72", {{172, "2005", "Lawrence Rosen"}}},
      {"EUPL_1_2_wrap80", {{2, "2007, 2016", "the European Union"}}},
      {"LPPL_1_3c_wrap80", {{6, "1999 2002-2008", "LaTeX3 Project"}, {315, "2005", "M. Y. Name"}}},
      {"Apache_2_0_notice_first", {{1, "2019", "Nordwind Labs GmbH"}}},
      {"Apache_2_0_appendix_filled", {{173, "2019", "Nordwind Labs GmbH"}}},
      {"ECL_2_0_notice_first", {{1, "2012", "Example University"}}},
      {"MulanPSL_2_0_notice_first", {{1, "2021", "Example Tech Co., Ltd."}}},
      {"OFL_1_1_notice_first", {{1, "2014", "Jane Doe (jane@example.org)"}}},
      {"GFDL_1_3_only_wrap80",
       {{4, "2000, 2001, 2002, 2007, 2008", "Free Software Foundation, Inc. <http://fsf.org/>"}}},
      {"GFDL_1_3_only_notice_first",
       {{1, "2015", "Jane Doe"},
        {10, "2000, 2001, 2002, 2007, 2008", "Free Software Foundation, Inc. <http://fsf.org/>"}}},
      {"GPL_2_0_only_wrap80", {{4, "1989, 1991", "Free Software Foundation, Inc."}}},
      {"GPL_2_0_only_notice_first",
       {{2, "2009", "Jane Doe"}, {19, "1989, 1991", "Free Software Foundation, Inc."}}},
      {"GPL_3_0_only_wrap80", {{4, "2007", fsf3}}},
      // The appendix's two notices, filled in: the one for files and the one that a program
      // shows when it starts.
      {"GPL_3_0_only_appendix_filled",
       {{4, "2007", fsf3}, {574, "2021", "Jane Doe"}, {593, "2021", "Jane Doe"}}},
      {"GPL_3_0_or_later_notice_first", {{2, "2021", "Jane Doe"}, {19, "2007", fsf3}}},
      {"LGPL_2_1_only_wrap80", {{5, "1991, 1999", "Free Software Foundation, Inc."}}},
      {"LGPL_3_0_only_notice_first",
       {{2, "2021", "Jane Doe"}, {18, "2007", "Free Software Foundation, Inc. <http://fsf.org/>"}}},
      {"BSD_3_Clause_then_MIT_dashes", {{3, "2017", "Jane Doe"}, {35, "2021", "Jane Doe"}}},
      {"GPL_3_0_only_then_LGPL_3_0_only_blank_line",
       {{4, "2007", fsf3}, {619, "2007", "Free Software Foundation, Inc. <http://fsf.org/>"}}},
  };
  // A missing, extra or reordered statement fails here as a wrong field does; the trace names the
  // form, which the matcher's message would not.
  for (const auto& [name, statements] : want) {
    SCOPED_TRACE(name);
    EXPECT_THAT(ShortStatements(FormText(name)), ElementsAreArray(statements));
  }
}

// Licenses whose texts carry no statement but only clauses and placeholders: their forms give
// none, except those that a filled notice is part of.
TEST(RealWorldForms, NoStatementWithoutANotice) {
  // These are license ids, compared with a form's expected field, not form names such as those
  // FormText takes.
  const std::set<std::string> none = {"Apache-2.0",     "BlueOak-1.0.0",
                                      "BSL-1.0",        "CC-BY-4.0",
                                      "CC-BY-SA-4.0",   "CC0-1.0",
                                      "CECILL-2.1",     "CERN-OHL-P-2.0",
                                      "CERN-OHL-S-2.0", "CERN-OHL-W-2.0",
                                      "ECL-2.0",        "EPL-1.0",
                                      "EPL-2.0",        "EUPL-1.1",
                                      "MPL-2.0",        "MS-PL",
                                      "MS-RL",          "MulanPSL-2.0",
                                      "ODbL-1.0",       "OFL-1.1",
                                      "Unlicense",      "Vim"};
  size_t checked = 0;
  for (const auto& f : Generate().forms) {
    if (!none.contains(f.expected) || f.name.find("notice") != std::string::npos ||
        f.name.find("appendix_filled") != std::string::npos) {
      continue;
    }
    ++checked;
    // Here the year follows the holder, and the form must give just this one statement. It still
    // counts as checked.
    if (f.expected == "EUPL-1.1") {  // the license's own line, "(c) the European Community 2007"
      EXPECT_THAT(ShortStatements(f.text),
                  ElementsAreArray({Short{3, "2007", "the European Community"}}))
          << f.name;
      continue;
    }
    EXPECT_THAT(ShortStatements(f.text), IsEmpty()) << f.name;
  }
  // Without this floor the test would pass with nothing compared if the ids or the naming of the
  // forms changed and the filter skipped them all.
  EXPECT_GT(checked, 30u);
}

// No embedded license text yields a statement made of one of its clauses or placeholders.
TEST(LicenseTexts, StatementsAreNoClauses) {
  // Lower case, because they are sought in a lowercased holder. They match as substrings: "holder"
  // also catches "holders", and "<year" catches a placeholder whatever follows the word.
  const std::string_view clauseWords[] = {"notice", "holder", "permission", "license",
                                          "<year",  "yyyy",   "name of",    "warranty"};
  // Counts statements, not texts, so a text with two adds two. The floor at the end keeps a reader
  // that finds nothing from passing the loop.
  size_t statements = 0;
  for (const auto& [id, text] : ArchiveTexts()) {
    for (const CopyrightStatement& s : CopyrightStatements(text)) {
      ++statements;
      std::string holder;
      // The cast to unsigned char is required: std::tolower is undefined for negative values other
      // than EOF, which the bytes of a non-ASCII name would be where char is signed.
      for (char c : s.holder)
        holder += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (std::string_view w : clauseWords) {
        EXPECT_EQ(holder.find(w), std::string::npos) << id << ": " << s.text;
      }
      // An empty holder contains none of the clause words and would pass the checks above, so it
      // needs one of its own.
      EXPECT_FALSE(holder.empty()) << id;
    }
  }
  // Hundreds of the texts carry the statement of their authors.
  EXPECT_GT(statements, 400u);
}

}  // namespace
}  // namespace licensedb::internal::copyright
