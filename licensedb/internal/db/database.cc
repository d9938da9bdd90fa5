// The parts of the license database that a run uses besides its image and its queries: the
// debug switch, the word weights and counts, the markup of a stored text and the keys of notices.
#include "licensedb/internal/db/database.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/scoring_internal.h"
#include "licensedb/internal/fastlog/fastlog.h"
#include "licensedb/internal/normalize/normalize.h"

namespace licensedb::internal::db {

namespace {

// No license id holds a colon.
constexpr std::string_view kNoticePrefix = "notice:";

}  // namespace

std::string noticeKey(std::string_view id) { return std::string(kNoticePrefix) + std::string(id); }

bool isNoticeKey(std::string_view key) { return key.starts_with(kNoticePrefix); }

std::string_view licenseOfKey(std::string_view key) {
  if (isNoticeKey(key)) key.remove_prefix(kNoticePrefix.size());
  return key;
}

std::string_view kindName(TemplateSpan::Kind kind) {
  switch (kind) {
    case TemplateSpan::Kind::kTitle:
      return "title";
    case TemplateSpan::Kind::kCopyright:
      return "copyright";
    case TemplateSpan::Kind::kOptional:
      return "optional";
    case TemplateSpan::Kind::kAlt:
      return "alt";
    case TemplateSpan::Kind::kBullet:
      return "bullet";
  }
  return "";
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

const TemplateSpans& templateSpansOf(const database& db, std::string_view id) {
  return db.templateSpans.SpansOf(id, db.licenseTexts.at(id).size());
}

}  // namespace licensedb::internal::db
