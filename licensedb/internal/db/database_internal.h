// Pieces of the license database that its queries, its image reader and the build-time tool
// share: the index's shape, the debug switch, word counts and the markup of stored texts. Pure
// functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "licensedb/api/error.h"
#include "licensedb/internal/db/database.h"

namespace licensedb::internal::db {

inline constexpr double kLSHThreshold = 0.75;
inline constexpr int kNumHashes = 154;
inline constexpr int kBytesPerHash = 8;
inline constexpr uint64_t kHasherSeed = 7;
// The number of words, the most frequent across the license texts, whose hasher parameters the
// image holds, so that a query computes few of them.
inline constexpr int kStoredHasherRows = 4096;

// Whether LICENSE_DEBUG has a non-empty value.
bool debugFromEnvironment();

// The words of a normalized license text: Relax, then cut at each line feed and each space,
// empty pieces included, each mapped to its number of occurrences.
std::unordered_map<std::string, int> countWords(std::string_view normalized);

// The markup of the stored text of license `id`; empty where it has none.
const TemplateSpans& templateSpansOf(const database& db, std::string_view id);

// The image of the complete database made when the program was built.
std::string_view embeddedSnapshot();

}  // namespace licensedb::internal::db
