#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "licensedb/internal/db/candidate_internal.h"
#include "licensedb/internal/db/diff.h"

namespace licensedb::internal::db {
namespace {

using Kind = TemplateSpan::Kind;

// The span of `kind` over the first occurrence of `words` in `text`.
TemplateSpan spanOver(std::string_view text, std::string_view words, Kind kind, int32_t lo = 0,
                      int32_t hi = -1) {
  const auto at = static_cast<int32_t>(text.find(words));
  EXPECT_GE(at, 0) << words;
  return {kind, at, at + static_cast<int32_t>(words.size()), lo, hi};
}

// The distance of the normalized text `query` against `text` with its markup.
int64_t distanceOf(std::string_view text, const TemplateSpans& spans, std::string_view query) {
  const auto c = makeCandidate(text, spans);
  const QuerySequence q = querySequence(*c, query);
  return templateDistance(DiffSymbols(q.symbols, c->sequence), *c, q.extents, query);
}

// A case's query and its distance; kCosts where the point is only that it costs something.
struct Case {
  const char* name;
  std::string query;
  int64_t want;
};
constexpr int64_t kCosts = -1;

void expectDistances(std::string_view text, const TemplateSpans& spans,
                     const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const int64_t got = distanceOf(text, spans, c.query);
    if (c.want == kCosts) {
      EXPECT_GT(got, 0) << c.name;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

constexpr std::string_view kISC =
    "isc license\npermission to use this software is granted\nthe software is provided and isc "
    "disclaims all warranties\nin no event shall isc be liable";

TemplateSpans iscSpans() {
  return {spanOver(kISC, "isc license", Kind::kTitle),
          spanOver(kISC, "isc disclaims", Kind::kAlt, 1, -1),  // widened below
          spanOver(kISC, "shall isc", Kind::kAlt, 1, -1)};
}

TEST(TemplateDistanceTest, ReplaceableTextAndTitles) {
  // The alts cover "isc" alone.
  TemplateSpans spans = iscSpans();
  spans[1].end = spans[1].start + 3;
  spans[2].start += 6;
  const std::string body =
      "permission to use this software is granted\nthe software is provided and the author "
      "disclaims all warranties\nin no event shall the author be liable";
  const std::string longName(120, 'x');
  const std::vector<Case> cases = {
      {"the text itself", std::string(kISC), 0},
      {"holder names in the alts, another title", "the isc license (iscl):\n" + body, 0},
      {"no title", body, 0},
      {"a preamble in place of the title costs",
       "this project bundles code from many places and each part keeps the notice that came with "
       "it, as listed in the file notes kept beside this one\n" +
           body,
       kCosts},
      {"a name longer than the alt allows costs",
       "isc license\npermission to use this software is granted\nthe software is provided and " +
           longName + " disclaims all warranties\nin no event shall isc be liable",
       1},
      {"an added sentence costs",
       std::string(kISC) + "\nthe software must not be used to train models", kCosts},
      // Each of its nine words, the alt's included: nothing stands in its place.
      {"a removed clause costs",
       "isc license\npermission to use this software is granted\nin no event shall isc be liable",
       9},
  };
  expectDistances(kISC, spans, cases);
}

TEST(TemplateDistanceTest, BoundedAltsOptionalTextAndBullets) {
  const std::string text =
      "gnu lesser general public license\n1 you may copy it\n2 you may change it\nend of terms\n"
      "how to apply it";
  const TemplateSpans spans = {spanOver(text, "lesser", Kind::kAlt, 6, 7),
                               spanOver(text, "1", Kind::kBullet),
                               spanOver(text, "2", Kind::kBullet),
                               spanOver(text, "end of terms\nhow to apply it", Kind::kOptional)};
  const std::vector<Case> cases = {
      {"another word of the alt's length",
       "gnu library general public license\n1 you may copy "
       "it\n2 you may change it",
       0},
      // "very much" and "and more", each a run of words the text lacks.
      {"a longer phrase in a bounded alt costs",
       "gnu very much lesser and more general public license\n1 you may copy it\n2 you may change "
       "it",
       2},
      {"other numbering",
       "gnu lesser general public license\n(a) you may copy it\nb) you may "
       "change it\nend of terms\nhow to apply it",
       0},
      {"optional text changed costs its words",
       "gnu lesser general public license\n1 you may copy it\n2 you may change it\nend of terms\n"
       "how to sell it",
       1},
  };
  expectDistances(text, spans, cases);
}

TEST(TemplateDistanceTest, VarietalWordsAreTheSame) {
  EXPECT_EQ(distanceOf("sublicense, & merchantibility at https:/example/x", {},
                       "sub-license, and merchantability at http:/example/x"),
            0);
}

TEST(TemplateDistanceTest, LengthCountsOnlyTheWordsAFileMustHold) {
  const auto c = makeCandidate(kISC, iscSpans());
  // Nineteen words outside the title and the two alts (which cover "isc disclaims" and "shall
  // isc" here).
  EXPECT_EQ(c->length(), 19u);
  EXPECT_EQ(makeCandidate("a b c", {})->length(), 3u);
  EXPECT_EQ(makeCandidate("a b", {{Kind::kOptional, 0, 3, 0, -1}})->length(), 1u);
}

}  // namespace
}  // namespace licensedb::internal::db
