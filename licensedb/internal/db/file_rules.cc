// The last rules over a whole file's merged result: URL evidence does not outrank text evidence,
// and the common licenses go before variants of them that the file does not show.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/query_internal.h"
#include "licensedb/internal/db/scoring_internal.h"
#include "licensedb/internal/normalize/normalize.h"

namespace licensedb::internal::db {
namespace {

// The licenses most projects use. A text that scores one of them nearly as high as a rarer
// variant of it, and shows nothing of what sets the variant apart, is credited to the common one.
constexpr std::array<std::string_view, 24> kCommonLicenses = {"MIT",
                                                              "Apache-2.0",
                                                              "BSD-2-Clause",
                                                              "BSD-3-Clause",
                                                              "ISC",
                                                              "GPL-2.0-only",
                                                              "GPL-2.0-or-later",
                                                              "GPL-3.0-only",
                                                              "GPL-3.0-or-later",
                                                              "LGPL-2.0-only",
                                                              "LGPL-2.0-or-later",
                                                              "LGPL-2.1-only",
                                                              "LGPL-2.1-or-later",
                                                              "LGPL-3.0-only",
                                                              "LGPL-3.0-or-later",
                                                              "AGPL-3.0-only",
                                                              "AGPL-3.0-or-later",
                                                              "MPL-2.0",
                                                              "Unlicense",
                                                              "CC0-1.0",
                                                              "Zlib",
                                                              "BSL-1.0",
                                                              "EPL-2.0",
                                                              "PSF-2.0"};
// How far below the variant the common license may score.
constexpr float kVariantMargin = 0.05f;
// A word of a variant is rare when at most this share of all licenses holds it.
constexpr double kRareShare = 0.05;

bool isCommon(std::string_view id) {
  return std::find(kCommonLicenses.begin(), kCommonLicenses.end(), id) != kCommonLicenses.end();
}

// When a license V holds the top confidence, a common license B scores at most kVariantMargin
// below it, their texts differ and the file holds none of V's distinctive words (words of V's
// text that B's lacks and that are rare across the list), V is lowered to just below B: the
// file shows B as well as it shows V and nothing that only V has. Deprecated identifiers are
// left alone.
void preferCommonLicenses(const database& db, std::string_view text, Confidences& result) {
  float top = 0;
  for (const auto& [id, c] : result) top = std::max(top, c);
  std::vector<std::string> variants;
  for (const auto& [id, c] : result) {
    // A deprecated identifier names the same license as a current one: not a variant.
    if (c == top && !isCommon(id) && !id.starts_with("deprecated_") &&
        db.licenseTexts.contains(id)) {
      variants.push_back(id);
    }
  }
  std::sort(variants.begin(), variants.end());
  const int ndocs = static_cast<int>(db.licenseTexts.size());
  std::optional<std::unordered_map<std::string, int>> fileWords;
  for (const std::string& v : variants) {
    const std::string_view vText = db.licenseTexts.at(v);
    const std::string* common = nullptr;
    float commonScore = 0;
    for (const auto& [id, c] : result) {
      if (!isCommon(id) || c < top - kVariantMargin) continue;
      auto it = db.licenseTexts.find(id);
      if (it == db.licenseTexts.end() || it->second == vText) continue;
      if (!common || c > commonScore || (c == commonScore && id < *common)) {
        common = &id;
        commonScore = c;
      }
    }
    if (!common) continue;
    const auto vWords = countWords(vText);
    const auto bWords = countWords(db.licenseTexts.at(*common));
    bool shown = false;
    for (const auto& [word, count] : vWords) {
      if (bWords.contains(word)) continue;
      const int index = db.tokens.Find(word);
      if (index < 0) continue;
      const int docfreq = db.docfreqs[static_cast<size_t>(index)];
      if (static_cast<double>(docfreq) > kRareShare * ndocs) continue;
      if (!fileWords) fileWords = countWords(normalize::LicenseText(text, 1));
      if (fileWords->contains(word)) {
        shown = true;
        break;
      }
    }
    if (!shown) result[v] = std::nextafter(commonScore, -1.0f);
  }
}

// Licenses whose texts the rules cannot tell apart share the best confidence of them, and its
// region.
void shareSameTexts(const database& db, Confidences& result, Regions* regions) {
  for (auto& [id, c] : result) {
    for (const std::string other : db.sameTexts.at(id)) {
      auto it = result.find(other);
      if (it == result.end() || it->second <= c) continue;
      c = it->second;
      if (regions && regions->contains(other)) (*regions)[id] = regions->at(other);
    }
  }
}

}  // namespace

// The last steps over a whole file's merged result: where some license has a text score at the
// cut or above, a license that is above the cut only through URL evidence is lowered to the cut;
// licenses of texts that cannot be told apart take the best confidence of them; then common
// licenses go before variants that the text does not show.
void finishFile(const database& db, std::string_view text, const Confidences& textScores,
                Confidences& result, Regions* regions) {
  const bool strongText = std::any_of(textScores.begin(), textScores.end(),
                                      [](const auto& e) { return e.second >= kCut; });
  if (strongText) {
    for (auto& [key, c] : result) {
      // A license that a URL shows, under its own key or its license's.
      auto it = textScores.find(isURLKey(key) ? std::string(licenseOfEvidence(key)) : key);
      if (c > kCut && (it == textScores.end() || it->second < kCut)) c = kCut;
    }
  }
  shareSameTexts(db, result, regions);
  preferCommonLicenses(db, text, result);
}

namespace {

// A license is a reading of a region that a better license explains when that license's region
// holds at least this share of its own.
constexpr double kAlternativeShare = 0.5;
// A license found in text that no kept license explains counts from this confidence: such text
// is often a notice of the license it follows, which the notices of related licenses resemble.
constexpr float kRereadFloor = 0.95f;
// A notice is short, so one that only nearly shows in leftover text is more likely a neighbour's.
constexpr float kRereadNoticeFloor = 0.98f;
// A license is read again on its own region where the text outside that region is at least this
// share of the shortest part that is scored.
constexpr double kRereadOutside = 0.25;

bool sameText(const database& db, const std::string& a, const std::string& b) {
  return db.sameTexts.at(a).contains(b);
}

// The share of `a` that `b` covers; a region of no bytes is covered where it stands inside `b`.
double coveredShare(TextPart a, TextPart b) {
  if (a.end <= a.start) return a.start >= b.start && a.start < b.end ? 1 : 0;
  const size_t from = std::max(a.start, b.start), to = std::min(a.end, b.end);
  return to > from ? static_cast<double>(to - from) / static_cast<double>(a.end - a.start) : 0;
}

}  // namespace

namespace {

// How many times a stretch is cut in halves in search of the licenses in it.
constexpr int kHalvingDepth = 3;
// How many times the stretches that no license explains are looked for again.
constexpr int kGapRounds = 3;

// The index keys that the halves of `text` (cut at the line feed nearest its middle) find in the
// index, each half looked up whole and, where it finds none, cut again, `depth` times at most;
// stretches shorter than `least` bytes are not looked up.
void keysOfHalves(const database& db, const std::string& text, double least,
                  std::set<std::string>& keys, int depth) {
  if (depth == 0 || static_cast<double>(text.size()) < 2 * least) return;
  const size_t middle = text.size() / 2;
  size_t cut = text.rfind('\n', middle);
  const size_t after = text.find('\n', middle);
  if (cut == std::string::npos || (after != std::string::npos && after - middle < middle - cut)) {
    cut = after;
  }
  if (cut == std::string::npos || cut == 0) return;
  for (const std::string& half : {text.substr(0, cut), text.substr(cut + 1)}) {
    if (static_cast<double>(half.size()) < least) continue;
    const std::vector<std::string> found = indexKeysOf(db, half);
    keys.insert(found.begin(), found.end());
    if (found.empty()) keysOfHalves(db, half, least, keys, depth - 1);
  }
}

}  // namespace

void rereadRegions(const database& db, const std::string& whole, const SectionScore& score,
                   Confidences& result, Regions& regions) {
  const double least = minPartLength(db);
  // Each text license below 1 on its own region, where text outside that region took part in
  // its score.
  std::vector<std::pair<std::string, TextPart>> own;
  for (const auto& [id, c] : result) {
    if (isNoticeKey(id) || isURLKey(id) || c >= 1) continue;
    auto it = regions.find(id);
    if (it == regions.end()) continue;
    const TextPart r = it->second;
    if (r.end > whole.size() || r.end <= r.start) continue;
    if (static_cast<double>(r.end - r.start) < least) continue;
    const size_t outside = whole.size() - (r.end - r.start);
    if (static_cast<double>(outside) < kRereadOutside * least) continue;
    own.emplace_back(id, r);
  }
  std::sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  bool more = false;
  for (const auto& [id, r] : own) {
    const auto again = scoreKey(db, id, whole.substr(r.start, r.end - r.start));
    if (!again || again->first <= result.at(id)) continue;
    result[id] = again->first;
    regions[id] = {again->second.start + r.start, again->second.end + r.start};
    more = true;
  }
  // The stretches that no kept license explains, read until they show no more licenses; a
  // license found in one leaves new stretches beside it.
  const bool wholeRead = result.empty();  // nothing found: the whole text has been read already
  std::set<std::pair<size_t, size_t>> read;
  for (int round = 0; round < kGapRounds; ++round) {
    std::vector<TextPart> explained;
    for (const auto& [id, c] : result) {
      if (auto it = regions.find(id); it != regions.end()) explained.push_back(it->second);
    }
    std::sort(explained.begin(), explained.end(),
              [](const TextPart& a, const TextPart& b) { return a.start < b.start; });
    std::vector<TextPart> gaps;
    size_t at = 0;
    for (const TextPart& r : explained) {
      if (r.start > at) gaps.push_back({at, r.start});
      at = std::max(at, r.end);
    }
    if (at < whole.size()) gaps.push_back({at, whole.size()});
    bool newLicense = false;
    for (const TextPart& g : gaps) {
      if (static_cast<double>(g.end - g.start) < least) continue;
      if (!read.emplace(g.start, g.end).second) continue;
      const std::string text = whole.substr(g.start, g.end - g.start);
      Regions found;
      Confidences scores;
      if (!(wholeRead && g.start == 0 && g.end == whole.size())) scores = score(text, found);
      if (std::none_of(scores.begin(), scores.end(),
                       [](const auto& e) { return e.second >= kCut; })) {
        // A license that shares the stretch with other text may show only in a part of it: the
        // licenses its halves show are scored on the whole stretch, then on their own regions.
        std::set<std::string> keys;
        keysOfHalves(db, text, least, keys, kHalvingDepth);
        for (const std::string& key : keys) {
          auto on = scoreKey(db, key, text);
          if (!on) continue;
          const TextPart r = on->second;
          if (r.end > r.start && r.end - r.start < text.size()) {
            auto alone = scoreKey(db, key, text.substr(r.start, r.end - r.start));
            if (alone && alone->first > on->first) {
              on = std::pair(alone->first,
                             TextPart{alone->second.start + r.start, alone->second.end + r.start});
            }
          }
          mergeOne(scores, key, on->first, &found, on->second);
        }
      }
      // Notices of different licenses that the text shows as well as each other (the GPL's and
      // the AGPL's for a notice of another GNU license) show none of them.
      std::vector<std::string> bestNotices;
      float best = 0;
      for (const auto& [id, c] : scores) {
        if (!isNoticeKey(id) || c < best) continue;
        if (c > best) bestNotices.clear();
        best = c;
        bestNotices.push_back(id);
      }
      const bool ambiguous = bestNotices.size() > 1;
      for (const auto& [id, c] : scores) {
        // Text left over after the licenses: only a license that it shows well counts.
        if (result.contains(id) || c < kRereadFloor) continue;
        if (isNoticeKey(id) && (ambiguous || c < kRereadNoticeFloor)) continue;
        const TextPart f = found[id];
        result[id] = c;
        regions[id] = {f.start + g.start, f.end + g.start};
        more = true;
        newLicense = true;
      }
    }
    if (!newLicense) break;
  }
  if (more) {
    shareSameTexts(db, result, &regions);
    keepLicensesOfRegions(db, result, regions);
  }
}

void keepLicensesOfRegions(const database& db, Confidences& result, const Regions& regions) {
  constexpr std::string_view kDeprecated = "deprecated_";
  // The whole text for a license without a region.
  TextPart everything{0, 0};
  for (const auto& [id, r] : regions) everything.end = std::max(everything.end, r.end);
  const auto regionOf = [&](const std::string& id) {
    auto it = regions.find(id);
    return it == regions.end() ? everything : it->second;
  };
  std::vector<const std::string*> ids;
  for (const auto& [id, c] : result) ids.push_back(&id);
  std::sort(ids.begin(), ids.end(), [&](const std::string* a, const std::string* b) {
    const float ca = result.at(*a), cb = result.at(*b);
    if (ca != cb) return ca > cb;
    const bool oldA = a->starts_with(kDeprecated), oldB = b->starts_with(kDeprecated);
    if (oldA != oldB) return oldB;
    return *a < *b;
  });
  std::vector<const std::string*> kept;
  std::vector<std::string> dropped;
  for (const std::string* id : ids) {
    bool alternative = false;
    if (id->starts_with(kDeprecated)) {
      // A current identifier of the same text names the same license.
      for (const auto& [other, c] : result) {
        if (!other.starts_with(kDeprecated) && sameText(db, *id, other)) alternative = true;
      }
    }
    const float c = result.at(*id);
    const bool deprecated = id->starts_with(kDeprecated);
    for (const std::string* better : kept) {
      if (alternative) break;
      if (sameText(db, *id, *better)) continue;
      // A deprecated identifier gives way to a current one that explains its region as well.
      const float b = result.at(*better);
      if (b < c || (b == c && !(deprecated && !better->starts_with(kDeprecated)))) continue;
      alternative = coveredShare(regionOf(*id), regionOf(*better)) >= kAlternativeShare;
    }
    if (alternative) {
      dropped.push_back(*id);
    } else {
      kept.push_back(id);
    }
  }
  for (const std::string& id : dropped) result.erase(id);
}

}  // namespace licensedb::internal::db
