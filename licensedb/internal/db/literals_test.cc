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

TEST(LiteralsTest, FromPartsRejectsBrokenAutomata) {
  const LiteralAutomaton good(std::vector<std::string_view>{"ab", "b", "abc"});
  auto same = LiteralAutomaton::FromParts(good.Nodes(), good.Edges());
  ASSERT_TRUE(same.has_value()) << same.error().Text();
  EXPECT_TRUE(*same == good);
  EXPECT_EQ(same->FindLeftmostLongest("xabcb"), (std::vector<TextPart>{{1, 4}, {4, 5}}));

  using Damage =
      void (*)(std::vector<LiteralAutomaton::Node>&, std::vector<LiteralAutomaton::Edge>&);
  const std::vector<std::pair<const char*, Damage>> damages = {
      {"no nodes", [](auto& n, auto&) { n.clear(); }},
      {"fail loop", [](auto& n, auto&) { n[1].fail = 1; }},
      {"fail deeper", [](auto& n, auto&) { n[1].fail = static_cast<uint32_t>(n.size() - 1); }},
      {"output out of range", [](auto& n, auto&) { n[2].output = 99; }},
      {"edge target out of range", [](auto&, auto& e) { e[0].target = 99; }},
      {"edge to the root", [](auto&, auto& e) { e[0].target = 0; }},
      {"edge range", [](auto& n, auto&) { n[0].edgeCount = 50; }},
      {"edge byte", [](auto&, auto& e) { e[0].byte = 300; }},
      {"depth", [](auto& n, auto&) { n[1].depth = 1000; }},
  };
  for (const auto& [name, damage] : damages) {
    auto nodes = good.Nodes();
    auto edges = good.Edges();
    damage(nodes, edges);
    EXPECT_FALSE(LiteralAutomaton::FromParts(nodes, edges).has_value()) << name;
  }
}

}  // namespace
}  // namespace licensedb::internal::db
