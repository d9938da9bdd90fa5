/*
 * Tests the binary form of the language model by writing a tiny hand-made model and reading it
 * back, whole or damaged. The round trips compare models and bytes; the damage test patches good
 * bytes at offsets computed from the small model's layout. Changing that model or the format
 * therefore means updating those offsets. The last test uses the embedded model itself.
 */
#include "tools/language/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace licensedb::internal::nlp {
namespace {

// Obeys the rules the parser checks: tables ascend, class indexes stay below three, and offsets
// run from 0 to the four entries. The weights are exact multiples of a power of two, so they
// survive the round trip unchanged.
LanguageModel smallModel() {
  LanguageModel m;
  m.tagger.classes = {"DT", "NN", "NNP"};
  m.tagger.tagdictWords = {10, 20};
  m.tagger.tagdictClasses = {0, 1};
  m.tagger.features = {5, 7, 9};
  m.tagger.featureOffsets = {0, 2, 3, 4};
  m.tagger.entryClasses = {0, 2, 1, 2};
  m.tagger.entryWeights = {0.5F, -1.25F, 2.0F, 3.0F};
  m.punkt.abbreviations = {"mr", "e.g"};
  m.punkt.collocations = {"##number## million"};
  m.punkt.sentenceStarters = {"however"};
  m.punkt.orthoContext = {{"the", kOrthoBegUpper | kOrthoMidLower}, {"apache", kOrthoMidUpper}};
  return m;
}

TEST(LanguageModelTest, WeightsAreQuantizedToSixteenBits) {
  std::vector<float> weights = {3.0F, -1.0F / 3.0F, 1e-9F, 0.0F};
  quantizeWeights(weights);
  // The step is 2^-13 here, as 3.0 * 8192 = 24576 fits in 16 bits and twice that does not.
  // Rounding errs by at most half a step, and 1e-9 falls to zero.
  const float step = std::ldexp(1.0F, weightExponent(weights));
  EXPECT_EQ(weights[0], 3.0F);
  EXPECT_NEAR(weights[1], -1.0F / 3.0F, step / 2);
  EXPECT_EQ(weights[2], 0.0F);
  EXPECT_LE(3.0F / step, 32767.0F);
  EXPECT_GT(3.0F / step, 32767.0F / 2);  // the finest step that still holds the largest weight
  LanguageModel m = smallModel();
  m.tagger.entryWeights = weights;
  EXPECT_EQ(parseLanguageModel(serializeLanguageModel(m))->tagger.entryWeights, weights);
}

TEST(LanguageModelTest, RoundTripsAndSerializesDeterministically) {
  const LanguageModel m = smallModel();
  const std::string bytes = serializeLanguageModel(m);
  auto back = parseLanguageModel(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(*back, m);
  EXPECT_EQ(serializeLanguageModel(*back), bytes);
}

// A type too long for the length field is left out instead of corrupting the file.
TEST(LanguageModelTest, OverlongTypesAreLeftOut) {
  LanguageModel m = smallModel();
  // 70000 exceeds 65535; cut to 16 bits it would be written as 4464, and the reader would lose its
  // place.
  m.punkt.abbreviations.insert(std::string(70000, 'a'));
  m.punkt.orthoContext[std::string(70000, 'b')] = kOrthoMidLower;
  auto back = parseLanguageModel(serializeLanguageModel(m));
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(*back, smallModel());
}

// Offsets of the tagger's fields in the serialized small model.
constexpr size_t kMagicSize = 8;
// 8 + 4 + 4 + 4 + 5 = 25: the magic, the count, then each tag after its two-byte length.
constexpr size_t kClassesEnd = kMagicSize + 4 + (2 + 2) + (2 + 2) + (2 + 3);
constexpr size_t kTagdictClasses = kClassesEnd + 4 + 2 * 8;
constexpr size_t kFeatures = kTagdictClasses + 2 + 4;
constexpr size_t kOffsets = kFeatures + 3 * 8;
// Four 32-bit offsets, then the entry count; this comes to byte 95, which puts the exponent at 99
// and the weights at 100.
constexpr size_t kEntryClasses = kOffsets + 4 * 4 + 4;
constexpr size_t kExponent = kEntryClasses + 4;
constexpr size_t kEntryWeights = kExponent + 1;

TEST(LanguageModelTest, DamageIsReportedNotTrusted) {
  const std::string good = serializeLanguageModel(smallModel());
  const struct {
    std::string what;
    std::function<void(std::string&)> damage;
    std::string want;
  } cases[] = {
      {"empty", [](std::string& b) { b.clear(); }, "not a model file"},
      {"bad magic", [](std::string& b) { b[0] = 'X'; }, "not a model file"},
      {"no tags", [](std::string& b) { std::memset(&b[kMagicSize], 0, 4); }, "bad number of tags"},
      {"truncated in the tags", [](std::string& b) { b.resize(kMagicSize + 6); }, "truncated"},
      {"truncated in the weights", [](std::string& b) { b.resize(kEntryWeights + 3); },
       "truncated"},
      {"truncated at the end", [](std::string& b) { b.pop_back(); }, "truncated"},
      {"trailing bytes", [](std::string& b) { b += '\0'; }, "trailing bytes"},
      {"tag dictionary class out of range", [](std::string& b) { b[kTagdictClasses] = 3; },
       "tag index out of range"},
      {"entry class out of range", [](std::string& b) { b[kEntryClasses + 1] = char(0xff); },
       "tag index out of range"},
      {"features out of order", [](std::string& b) { b[kFeatures] = 8; }, "tables out of order"},
      {"offset past the entries", [](std::string& b) { b[kOffsets + 4] = 9; },
       "bad feature offsets"},
      {"weight exponent out of range", [](std::string& b) { b[kExponent] = 100; },
       "bad weight exponent"},
      {"huge count", [](std::string& b) { std::memset(&b[kClassesEnd], 0xff, 4); }, "truncated"},
  };
  // Each case damages a fresh copy. Setting the low byte of the first feature to 8 gives 8, 7, 9.
  // Setting the second offset to 9 gives 0, 9, 3, 4, whose first and last values are still right,
  // so only the ordering check catches it.
  for (const auto& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    auto parsed = parseLanguageModel(bytes);
    ASSERT_FALSE(parsed.has_value()) << c.what;
    EXPECT_EQ(parsed.error().Text(), "language model: " + c.want) << c.what;
  }
}

TEST(LanguageModelTest, EmbeddedModelIsLoadedOnceWithPennTags) {
  const LanguageModel& m = languageModel();
  // The same address shows that the second call did not load another model.
  EXPECT_EQ(&m, &languageModel());
  for (const char* tag : {"NNP", "NNPS", "CD", "IN", "DT", "VBN", ",", "."}) {
    EXPECT_NE(std::find(m.tagger.classes.begin(), m.tagger.classes.end(), tag),
              m.tagger.classes.end())
        << tag;
  }
  EXPECT_TRUE(m.punkt.abbreviations.contains("mr"));
}

}  // namespace
}  // namespace licensedb::internal::nlp
