// The literal automata of the database against the patterns they stand for, compiled with RE2:
// the same matches on every license text, on adversarial texts and on small random sets.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/literals.h"
#include "licensedb/internal/db/query_internal.h"
#include "tools/assets/assets.h"
#include "tools/dbbuild/build.h"
#include "tools/dbbuild/tar.h"

namespace verdaxis::tools::dbbuild {

// The tests read the database's own records.
using namespace licensedb::internal::db;  // NOLINT(google-build-using-namespace)
namespace {

std::vector<std::string_view> views(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// The patterns that the automata stand for, compiled as the database once compiled them.
struct Reference {
  explicit Reference(const std::vector<std::string>& heads, const std::vector<std::string>& urls)
      : firstLine(*tryCompilePattern(firstLinePattern(views(heads)))),
        url(*tryCompilePattern(urlPattern(views(urls)))) {}
  std::unique_ptr<const RE2> firstLine;
  std::unique_ptr<const RE2> url;
};

// URL texts longest first, as the database orders them.
std::vector<std::string> longestFirst(std::vector<std::string> texts) {
  std::stable_sort(texts.begin(), texts.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return texts;
}

// Texts made of pieces of `literals` (whole, cut short, or with a byte changed), line feeds,
// "license" lines, stray UTF-8 and invalid bytes, in random order.
std::vector<std::string> adversarialTexts(const std::vector<std::string>& literals, int count,
                                          uint32_t seed) {
  static const std::vector<std::string> extras = {
      "\n",   "\n\n", " license\n\n",     "licence\n\n", "x license\n", "\xC3\xA9", "\xE0\x80\x80",
      "\xFF", "\x80", "\xF4\x90\x80\x80", "\xC0\x80",    "://",         "www.",     " ",
      "http", "\r\n", "\xed\xa0\x80 ",    "LICENSE\n\n", "a",           "."};
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string text;
    const int pieces = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < pieces; ++k) {
      if (rng() % 3 == 0 || literals.empty()) {
        text += extras[rng() % extras.size()];
        continue;
      }
      std::string piece = literals[rng() % literals.size()];
      switch (rng() % 4) {
        case 0:
          piece.resize(rng() % (piece.size() + 1));
          break;
        case 1:
          if (!piece.empty()) piece[rng() % piece.size()] = static_cast<char>(rng());
          break;
        case 2:
          piece = piece.substr(rng() % (piece.size() + 1));
          break;
        default:
          break;
      }
      text += piece;
    }
    out.push_back(std::move(text));
  }
  return out;
}

void expectSameMatches(const Reference& ref, const HeadFinder& heads, const LiteralAutomaton& urls,
                       const std::string& text, const std::string& what) {
  EXPECT_EQ(heads.FindAll(text), findAllSpans(*ref.firstLine, text)) << what;
  EXPECT_EQ(urls.FindLeftmostLongest(text), findAllSpans(*ref.url, text)) << what;
}

TEST(PatternsTest, EmbeddedAutomataMatchAsTheirPatterns) {
  const database db = loadLicenses();
  const std::vector<std::string> heads = db.firstLineRe.Heads().Literals();
  const std::vector<std::string> urls = db.urlRe.Literals();
  ASSERT_GT(heads.size(), 400u);
  ASSERT_EQ(urls.size(), db.idByURL.size());
  ASSERT_EQ(urls, longestFirst(urls));
  const Reference ref(heads, urls);
  const std::string archive = *assets::Asset("licenses.tar");
  TarReader reader(archive);
  std::string all;
  while (true) {
    auto next = reader.Next();
    ASSERT_TRUE(next.has_value());
    if (!next->has_value()) break;
    const TarEntry& e = **next;
    if (e.name.size() <= 6) continue;
    const std::string id = e.name.substr(2, e.name.size() - 6);
    expectSameMatches(ref, db.firstLineRe, db.urlRe, std::string(db.licenseTexts.at(id)), id);
    expectSameMatches(ref, db.firstLineRe, db.urlRe, std::string(e.data), id + " (raw)");
    all += db.licenseTexts.at(id);
  }
  // Every license one after the other, and every URL in a line of its own.
  expectSameMatches(ref, db.firstLineRe, db.urlRe, all, "all texts");
  std::string lines;
  for (const std::string& url : urls) lines += "see http" + url + "\n";
  expectSameMatches(ref, db.firstLineRe, db.urlRe, lines, "all URLs");

  std::vector<std::string> pieces = heads;
  pieces.insert(pieces.end(), urls.begin(), urls.end());
  for (const std::string& text : adversarialTexts(pieces, 3000, 1)) {
    expectSameMatches(ref, db.firstLineRe, db.urlRe, text, text);
  }
}

TEST(PatternsTest, SmallSetsMatchAsTheirPatterns) {
  // Literals over a small alphabet overlap, nest and share suffixes in every way.
  std::mt19937 rng(5);
  const std::string alphabet = "ab\n:";
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> literals;
    const int n = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
      std::string s;
      const int length = 1 + static_cast<int>(rng() % 5);
      for (int k = 0; k < length; ++k) s += alphabet[rng() % alphabet.size()];
      if (std::find(literals.begin(), literals.end(), s) == literals.end()) literals.push_back(s);
    }
    // Heads hold no line feeds; URL texts may.
    std::vector<std::string> heads;
    for (std::string s : literals) {
      std::replace(s.begin(), s.end(), '\n', 'c');
      if (std::find(heads.begin(), heads.end(), s) == heads.end()) heads.push_back(s);
    }
    const std::vector<std::string> urls = longestFirst(literals);
    const Reference ref(heads, urls);
    const HeadFinder headFinder(views(heads));
    const LiteralAutomaton urlAutomaton(views(urls));
    for (int k = 0; k < 40; ++k) {
      std::string text;
      const int length = static_cast<int>(rng() % 30);
      for (int i = 0; i < length; ++i) text += (alphabet + "c")[rng() % (alphabet.size() + 1)];
      expectSameMatches(ref, headFinder, urlAutomaton, text, text);
    }
  }
}

}  // namespace
}  // namespace verdaxis::tools::dbbuild
