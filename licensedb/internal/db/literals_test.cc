#include "licensedb/internal/db/literals.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <utility>
#include <vector>

namespace licensedb::internal::db {
namespace {

std::vector<std::string_view> views(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

TEST(LiteralsTest, HeadFinderCases) {
  struct Case {
    std::vector<std::string> heads;
    std::string text;
    std::vector<TextPart> want;
  };
  const std::vector<Case> cases = {
      // The first listed head wins, even where a longer one also begins the line.
      {{"ab", "abc"}, "abc", {{0, 2}}},
      {{"abc", "ab"}, "abc", {{0, 3}}},
      // Only at line starts, the line feed taken into the match.
      {{"ab"}, "xab\nab", {{3, 6}}},
      // A "license" line followed by an empty line comes before any head and takes both line
      // feeds, so that the line after it is no longer at a line feed.
      {{"gnu"}, "gnu license\n\ngnu", {{0, 13}}},
      {{"gnu"}, "gnu license\n\n\ngnu", {{0, 13}, {13, 17}}},
      {{"gnu"}, "gnu license\nx", {{0, 3}}},
      {{}, "a licence\n\nb", {{0, 11}}},
      // Invalid UTF-8 stops the "license" line, but not a head.
      {{"\xFF"}, "\xFF license\n\n", {{0, 1}}},
      // An empty head matches at every line start; the heads after it never do.
      {{"", "ab"}, "ab\nab", {{0, 0}, {2, 3}}},
      // No heads: the group is empty and matches the same way.
      {{}, "x\n\xC3\xA9\n", {{0, 0}, {1, 2}, {4, 5}}},
  };
  for (const Case& c : cases) {
    const HeadFinder finder(views(c.heads));
    EXPECT_EQ(finder.FindAll(c.text), c.want) << c.text;
  }
  EXPECT_TRUE(HeadFinder().FindAll("a license\n\n").empty());
}

TEST(LiteralsTest, DotsMatchAsRE2Does) {
  // Every string of up to three bytes from bytes at the edges of the UTF-8 ranges.
  const std::string edges(
      "\x00\x09\x0A\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xED\xEF\xF0\xF4\xF5\xFF", 21);
  std::vector<std::string> texts = {""};
  for (int length = 1; length <= 3; ++length) {
    const size_t before = texts.size();
    for (size_t i = 0; i < before; ++i) {
      if (texts[i].size() != static_cast<size_t>(length - 1)) continue;
      for (char c : edges) texts.push_back(texts[i] + c);
    }
  }
  const std::string fours[] = {"\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80",
                               "\xF0\x80\x80\x80", "\xF0\x90\x80",     "\xF0\x90\x80\x0A"};
  texts.insert(texts.end(), std::begin(fours), std::end(fours));
  const RE2 dots(".*");
  for (const std::string& t : texts) {
    EXPECT_EQ(dotsMatch(t), RE2::FullMatch(t, dots)) << ::testing::PrintToString(t);
  }
}

TEST(LiteralsTest, ViewsFindAsTheOwnerAndSurviveDamagedParts) {
  const LiteralAutomaton good(std::vector<std::string_view>{"ab", "b", "abc", "bcab"});
  auto view = LiteralAutomaton::View(good.Nodes(), good.Edges(), good.MaxLength());
  ASSERT_TRUE(view.has_value()) << view.error().Text();
  EXPECT_TRUE(*view == good);
  const std::string text = "xabcbcabab\nabc";
  EXPECT_EQ(view->FindLeftmostLongest(text), good.FindLeftmostLongest(text));
  EXPECT_EQ(good.FindLeftmostLongest(text),
            (std::vector<TextPart>{{1, 4}, {4, 8}, {8, 10}, {11, 14}}));
  const LiteralAutomaton copy = *view;
  EXPECT_TRUE(copy == good);
  EXPECT_FALSE(LiteralAutomaton::View({}, good.Edges(), 0).has_value());
  EXPECT_FALSE(LiteralAutomaton::View(good.Nodes(), good.Edges(), good.Nodes().size()));

  // Whatever the parts hold, a search ends and finds spans inside the text.
  using Nodes = std::vector<LiteralAutomaton::Node>;
  using Edges = std::vector<LiteralAutomaton::Edge>;
  using Damage = void (*)(Nodes&, Edges&);
  const std::vector<std::pair<const char*, Damage>> damages = {
      {"fail loop", [](Nodes& n, Edges&) { n[1].fail = 1; }},
      {"fail to a deeper node", [](Nodes& n, Edges&) { n[1].fail = uint32_t(n.size() - 1); }},
      {"output loop", [](Nodes& n, Edges&) { n[2].output = 2; }},
      {"output out of range", [](Nodes& n, Edges&) { n[2].output = 99; }},
      {"edge target out of range", [](Nodes&, Edges& e) { e[0].target = 99; }},
      {"edge back to the root", [](Nodes&, Edges& e) { e[1].target = 0; }},
      {"edge range past the end", [](Nodes& n, Edges&) { n[1].edgeCount = 50; }},
      {"edge range start past the end", [](Nodes& n, Edges&) { n[0].firstEdge = 99; }},
      {"edge byte", [](Nodes&, Edges& e) { e[0].byte = 300; }},
      {"depth past the text",
       [](Nodes& n, Edges&) {
         for (auto& node : n) node.depth = 1000;
       }},
      {"every link to the last node",
       [](Nodes& n, Edges& e) {
         for (auto& node : n) node.fail = node.output = uint32_t(n.size() - 1);
         for (auto& edge : e) edge.target = uint32_t(n.size() - 1);
       }},
  };
  for (const auto& [name, damage] : damages) {
    Nodes nodes(good.Nodes().begin(), good.Nodes().end());
    Edges edges(good.Edges().begin(), good.Edges().end());
    damage(nodes, edges);
    auto damaged = LiteralAutomaton::View(nodes, edges, good.MaxLength());
    ASSERT_TRUE(damaged.has_value()) << name;
    for (const TextPart& m : damaged->FindLeftmostLongest(text)) {
      EXPECT_LE(m.start, m.end) << name;
      EXPECT_LE(m.end, text.size()) << name;
    }
    EXPECT_LE(damaged->FirstListedPrefix("abc"), 3) << name;
    const HeadFinder heads(std::move(*damaged), false, false);
    for (const TextPart& m : heads.FindAll(text)) EXPECT_LE(m.end, text.size()) << name;
  }
}

}  // namespace
}  // namespace licensedb::internal::db
