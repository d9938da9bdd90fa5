// The parts of the license database that a run uses besides its image and its queries: the
// debug switch, the word weights and counts, the optional ranges of a stored text and the
// compilation of the long alternations.
#include "licensedb/internal/db/database.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/fastlog/fastlog.h"
#include "licensedb/internal/normalize/normalize.h"

namespace licensedb::internal::db {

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
  size_t start = 0;
  const std::string_view text = relaxed;
  while (true) {
    // Lines and the spaces within them both separate words, so one scan over both suffices.
    const size_t end = text.find_first_of("\n ", start);
    ++counts[std::string(text.substr(start, end == std::string_view::npos ? end : end - start))];
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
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

api::Expected<std::unique_ptr<const RE2>> tryCompilePattern(const std::string& pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(int64_t{256} << 20);
  auto re = std::make_unique<const RE2>(pattern, options);
  if (!re->ok()) {
    return api::Fail(re->error());
  }
  return re;
}

}  // namespace licensedb::internal::db
