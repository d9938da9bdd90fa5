// The committed tools/assets/data/spans.tsv against the committed archives of texts: it must
// describe exactly those texts, as they normalize today, with every span on their words.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "licensedb/internal/db/word_index.h"
#include "licensedb/internal/normalize/normalize.h"
#include "tools/templates/archive.h"
#include "tools/templates/spans_file.h"

namespace verdaxis::tools::templates {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(VERDAXIS_SOURCE_DIR) / "tools" / "assets" / "data";

// Offsets are bytes, and only a space or a newline separates words. Offset 0 is accepted before
// text[at - 1] is read; the caller has already asserted the range.
bool isWordStart(std::string_view text, int64_t at) {
  return at == 0 || text[static_cast<size_t>(at - 1)] == ' ' ||
         text[static_cast<size_t>(at - 1)] == '\n';
}

// `at` is exclusive, so the byte examined is the one just past the span. In "the MIT License", [4,
// 7) passes both checks.
bool isWordEnd(std::string_view text, int64_t at) {
  return static_cast<size_t>(at) == text.size() || text[static_cast<size_t>(at)] == ' ' ||
         text[static_cast<size_t>(at)] == '\n';
}

TEST(CommittedSpans, MatchTheEmbeddedTexts) {
  std::ifstream in(kData / "spans.tsv", std::ios::binary);
  ASSERT_TRUE(in) << "no " << (kData / "spans.tsv");
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The semicolon is part of the search, so a release named 3.2 would not match a file made from
  // 3.21.
  EXPECT_NE(file.find("release " VERDAXIS_LICENSE_LIST_RELEASE ";"), std::string::npos)
      << "spans.tsv is not from the list release the data holds";
  auto parsed = ParseSpansFile(file);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Text();

  // Every archive of texts beside it.
  std::map<std::string, std::string> normalized;
  for (const fs::directory_entry& entry : fs::directory_iterator(kData)) {
    if (!entry.path().string().ends_with(".tar.gz")) continue;
    auto texts = ReadTextArchive(entry.path().string());
    ASSERT_TRUE(texts.has_value()) << texts.error().Text();
    for (const ArchiveText& t : *texts) {
      // Keyed by key, not id, so a deprecated text and its current namesake stay apart.
      normalized[t.key] = licensedb::internal::normalize::LicenseText(t.raw, 1);
    }
  }
  // Without this floor, no archives and no parsed texts would leave both loops below empty and the
  // test would pass on nothing.
  ASSERT_GT(normalized.size(), 700u);

  const std::string regenerate = "; regenerate spans.tsv with template_spans (see README, Data)";
  std::string previous;
  for (const TextSpans& t : *parsed) {
    SCOPED_TRACE(t.id);
    // Strictly ascending, which also rules out duplicates and, since `previous` starts empty, an
    // empty first id.
    EXPECT_LT(previous, t.id) << "texts out of order";
    previous = t.id;
    const auto it = normalized.find(t.id);
    ASSERT_NE(it, normalized.end()) << "no such text in the archives" << regenerate;
    const std::string& text = it->second;
    // Fatal, because the spans are offsets into exactly this text and mean nothing against another
    // one.
    ASSERT_EQ(t.length, static_cast<int64_t>(text.size())) << regenerate;
    ASSERT_EQ(t.hash, licensedb::internal::db::HashWord(text)) << regenerate;
    const PlacedSpan* previousSpan = nullptr;
    for (const PlacedSpan& s : t.spans) {
      SCOPED_TRACE(s.kind + " " + std::to_string(s.start) + " " + std::to_string(s.end));
      // The range must hold before the word checks, which index the text without checks of their
      // own.
      ASSERT_TRUE(0 <= s.start && s.start < s.end && s.end <= t.length);
      EXPECT_TRUE(isWordStart(text, s.start));
      EXPECT_TRUE(isWordEnd(text, s.end));
      if (s.bounded) {
        EXPECT_GE(s.min, 0);
        EXPECT_TRUE(s.max == -1 || s.max >= s.min);
      }
      // Spans ascend by start, and at equal starts the longer comes first: [0, 20) before [0, 5).
      // An enclosing span thus precedes those that share its start.
      if (previousSpan != nullptr) {
        EXPECT_TRUE(previousSpan->start < s.start ||
                    (previousSpan->start == s.start && previousSpan->end >= s.end))
            << "spans out of order";
      }
      previousSpan = &s;
      if (s.kind == "headeralt") {
        EXPECT_TRUE(std::any_of(t.spans.begin(), t.spans.end(), [&](const PlacedSpan& part) {
          return part.kind == "headerpart" && part.start <= s.start && s.end <= part.end;
        })) << "a header alt outside the header's parts";
      }
    }
    // What remains after the loop is the set of texts without a line. This must come last, as
    // `text` refers into the erased element.
    normalized.erase(it);
  }
  for (const auto& [id, text] : normalized)
    ADD_FAILURE() << id << " has no text line" << regenerate;
}

}  // namespace
}  // namespace verdaxis::tools::templates
