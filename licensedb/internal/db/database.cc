// The parts of the license database that a run uses besides its image and its queries: the
// debug switch, the word weights and counts and the optional ranges of a stored text.
#include "licensedb/internal/db/database.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/scoring_internal.h"
#include "licensedb/internal/fastlog/fastlog.h"
#include "licensedb/internal/normalize/normalize.h"

namespace licensedb::internal::db {

void database::setLicenseText(const std::string& id, std::string text) {
  if (!ownedTexts) ownedTexts = std::make_unique<std::deque<std::string>>();
  licenseTexts.insert_or_assign(id, ownedTexts->emplace_back(std::move(text)));
}

bool debugFromEnvironment() {
  const char* value = std::getenv("LICENSE_DEBUG");
  return value != nullptr && value[0] != '\0';
}

float tfidf(int freq, int docfreq, int ndocs) {
  const float tf = fastlog::Log(1.0f + static_cast<float>(freq));
  const float idf = fastlog::Log(static_cast<float>(ndocs) / static_cast<float>(docfreq));
  const float weight = tf * idf;
  return weight < 0 ? 0 : weight;
}

std::unordered_map<std::string, int> countWords(std::string_view normalized) {
  const std::string relaxed = normalize::Relax(normalized);
  std::unordered_map<std::string, int> counts;
  forEachWord(relaxed, [&](std::string_view w) { ++counts[std::string(w)]; });
  return counts;
}

std::vector<OptionalRange> optionalRangesOf(const database& db, const std::string& id) {
  std::vector<OptionalRange> ranges;
  if (auto it = db.optionalRanges.find(id); it != db.optionalRanges.end()) ranges = it->second;
  if (auto it = db.tailStarts.find(id); it != db.tailStarts.end()) {
    const auto text = db.licenseTexts.find(id);
    const auto end =
        text == db.licenseTexts.end() ? it->second : static_cast<int32_t>(text->second.size());
    ranges.emplace_back(it->second, end);
  }
  return ranges;
}

}  // namespace licensedb::internal::db
