#include "licensedb/internal/db/differences_internal.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "licensedb/internal/db/diff_memo.h"
#include "licensedb/internal/normalize/line_origins.h"

namespace licensedb::internal::db {
namespace {

// How many of the file's words a report shows on each side of a difference.
constexpr int kContextWords = 4;

// The non-empty words of `text` joined by single spaces, appended to `out`.
void appendWords(std::string& out, std::string_view text) {
  forEachWord(text, [&](std::string_view w) {
    if (w.empty()) return;
    if (!out.empty()) out += ' ';
    out += w;
  });
}

bool isSpace(char ch) { return ch == ' ' || ch == '\n'; }

// Up to kContextWords words of `text` ending at `at`, or beginning there.
std::string wordsBefore(std::string_view text, size_t at) {
  size_t begin = std::min(at, text.size());
  for (int n = 0; n < kContextWords; ++n) {
    while (begin > 0 && isSpace(text[begin - 1])) --begin;
    if (begin == 0) break;
    while (begin > 0 && !isSpace(text[begin - 1])) --begin;
  }
  std::string out;
  appendWords(out, text.substr(begin, std::min(at, text.size()) - begin));
  return out;
}

std::string wordsAfter(std::string_view text, size_t at) {
  at = std::min(at, text.size());
  size_t end = at;
  for (int n = 0; n < kContextWords; ++n) {
    while (end < text.size() && isSpace(text[end])) ++end;
    if (end == text.size()) break;
    while (end < text.size() && !isSpace(text[end])) ++end;
  }
  std::string out;
  appendWords(out, text.substr(at, end - at));
  return out;
}

bool holdsWords(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char ch) { return !isSpace(ch); });
}

// The script with each run of the file's own words between two equalities slid, where the words
// around it allow, to begin a line, or else to end one: an added sentence shows as the sentence,
// not as its words from the second on and the first words of what follows. What the script
// matches stays the same.
std::vector<Edit> slidToLines(std::vector<Edit> script, std::span<const int32_t> q,
                              std::span<const Extent> extents, std::string_view text) {
  const auto begins = [&](int32_t i) {
    const auto at = static_cast<size_t>(extents[static_cast<size_t>(i)].begin);
    return at == 0 || text[at - 1] == '\n';
  };
  const auto ends = [&](int32_t i) {
    const auto at = static_cast<size_t>(extents[static_cast<size_t>(i)].end);
    return at >= text.size() || text[at] == '\n';
  };
  const auto symbol = [&](int32_t i) { return q[static_cast<size_t>(i)]; };
  for (size_t k = 1; k + 1 < script.size(); ++k) {
    Edit& a = script[k - 1];
    Edit& d = script[k];
    Edit& b = script[k + 1];
    if (d.op != Operation::kDelete || a.op != Operation::kEqual || b.op != Operation::kEqual) {
      continue;
    }
    // The run may move left while its last word is the one before it, right while its first
    // word is the one after it; each equality keeps a word.
    int32_t left = 0, right = 0;
    while (left + 1 < a.len && symbol(d.pos1 - left - 1) == symbol(d.pos1 + d.len - left - 1)) {
      ++left;
    }
    while (right + 1 < b.len && symbol(d.pos1 + right) == symbol(d.pos1 + d.len + right)) ++right;
    const auto score = [&](int32_t shift) {
      return (begins(d.pos1 + shift) ? 2 : 0) + (ends(d.pos1 + d.len - 1 + shift) ? 1 : 0);
    };
    int32_t shift = 0;
    for (int32_t s = 1; s <= std::max(left, right); ++s) {
      for (const int32_t t : {-s, s}) {
        if ((t < 0 && -t > left) || (t > 0 && t > right)) continue;
        if (score(t) > score(shift)) shift = t;
      }
    }
    if (shift == 0) continue;
    a.len += shift;
    d.pos1 += shift;
    d.pos2 += shift;
    b.pos1 += shift;
    b.pos2 += shift;
    b.len -= shift;
  }
  return script;
}

}  // namespace

std::vector<TextChange> countedChanges(std::span<const Edit> script, const CandidateData& c,
                                       std::span<const Extent> extents, std::string_view text) {
  std::vector<uint8_t> freeInsert, freeDelete;
  templateFreedom(script, c, extents, text, freeInsert, freeDelete);
  std::vector<TextChange> changes;
  // The counted query symbols and candidate positions since the last equality, and where that
  // equality's last word ends (none before the first).
  std::vector<int32_t> added, missing;
  std::optional<size_t> lastEnd;
  const auto flush = [&](size_t nextBegin) {
    if (added.empty() && missing.empty()) return;
    TextChange change;
    change.kind = added.empty()     ? Difference::Kind::Missing
                  : missing.empty() ? Difference::Kind::Added
                                    : Difference::Kind::Changed;
    for (const int32_t i : added) {
      const Extent& x = extents[static_cast<size_t>(i)];
      appendWords(change.fileWords,
                  text.substr(static_cast<size_t>(x.begin), static_cast<size_t>(x.end - x.begin)));
    }
    for (const int32_t p : missing) {
      appendWords(change.licenseWords,
                  c.wordBySymbol[static_cast<size_t>(c.sequence[static_cast<size_t>(p)])]);
    }
    if (added.empty()) {
      change.begin = change.end = lastEnd.value_or(nextBegin);
      // On the line of the word before, or of the first one after where none is before.
      change.lineAt = lastEnd && *lastEnd > 0 ? *lastEnd - 1 : nextBegin;
    } else {
      change.begin = static_cast<size_t>(extents[static_cast<size_t>(added.front())].begin);
      change.end = static_cast<size_t>(extents[static_cast<size_t>(added.back())].end);
      change.lineAt = change.begin;
    }
    changes.push_back(std::move(change));
    added.clear();
    missing.clear();
  };
  for (const Edit& e : script) {
    switch (e.op) {
      case Operation::kEqual:
        flush(static_cast<size_t>(extents[static_cast<size_t>(e.pos1)].begin));
        lastEnd = static_cast<size_t>(extents[static_cast<size_t>(e.pos1 + e.len - 1)].end);
        break;
      case Operation::kDelete:
        for (int32_t i = e.pos1; i < e.pos1 + e.len; ++i) {
          if (!freeDelete[static_cast<size_t>(i)]) added.push_back(i);
        }
        break;
      case Operation::kInsert:
        for (int32_t p = e.pos2; p < e.pos2 + e.len; ++p) {
          // An empty word is layout; optional words are free already.
          if (!freeInsert[static_cast<size_t>(p)] &&
              !c.wordBySymbol[static_cast<size_t>(c.sequence[static_cast<size_t>(p)])].empty()) {
            missing.push_back(p);
          }
        }
        break;
    }
  }
  flush(text.size());
  return changes;
}

std::optional<TextComparison> compareWithKey(const database& db, const std::string& key,
                                             std::string_view normalized) {
  const auto source = sourceOf(db, key);
  if (!source) return std::nullopt;
  const auto candidate = candidateOf(db, *source);
  const QuerySequence query = querySequence(*candidate, normalized);
  const auto script = MemoDiff(query.symbols, candidate->sequence);
  TextComparison out;
  out.distance = templateDistance(script, *candidate, query.extents, normalized);
  out.score = scoreOf(out.distance, query.symbols.size(), *candidate);
  // The slid script is shown only where the rules count it the same.
  const std::vector<Edit> slid = slidToLines(script, query.symbols, query.extents, normalized);
  const bool same = templateDistance(slid, *candidate, query.extents, normalized) == out.distance;
  out.changes = countedChanges(same ? slid : script, *candidate, query.extents, normalized);
  return out;
}

LineTable::LineTable(std::string_view raw, std::string_view normalized)
    : origins_(normalize::LineOrigins(raw, normalized)) {
  starts_.push_back(0);
  for (size_t at = 0; at < normalized.size(); ++at) {
    if (normalized[at] == '\n') starts_.push_back(at + 1);
  }
}

int32_t LineTable::lineOf(size_t offset) const {
  auto k = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                               starts_.begin());
  k = k == 0 ? 0 : k - 1;
  // A line that comes from none (a heading's empty line) is shown on the line before it.
  while (k > 0 && k < origins_.size() && origins_[k] == 0) --k;
  return k < origins_.size() ? origins_[k] : 0;
}

std::vector<Difference> describeChanges(std::span<const TextChange> changes, std::string_view whole,
                                        size_t offset, const LineTable& lines) {
  std::vector<Difference> out;
  out.reserve(changes.size());
  for (const TextChange& change : changes) {
    Difference d;
    d.kind = change.kind;
    d.FileWords = change.fileWords;
    d.LicenseWords = change.licenseWords;
    const size_t begin = offset + change.begin, end = offset + change.end;
    if (change.kind == Difference::Kind::Missing) {
      d.FirstLine = d.LastLine = lines.lineOf(offset + change.lineAt);
    } else {
      d.FirstLine = lines.lineOf(begin);
      d.LastLine = lines.lineOf(end > begin ? end - 1 : begin);
    }
    d.Before = wordsBefore(whole, begin);
    d.After = wordsAfter(whole, end);
    out.push_back(std::move(d));
  }
  return out;
}

void findDepartures(const database& db, std::string_view text, std::string_view whole,
                    std::span<const size_t> cuts, const Confidences& result,
                    const Confidences& textScores, const Regions& regions, Findings& findings) {
  // Each license's best key: the highest confidence, a text before a notice before a URL.
  struct Best {
    std::string_view key;
    float confidence = 0;
    int rank = 0;
  };
  std::unordered_map<std::string_view, Best> best;
  for (const auto& [key, c] : result) {
    const int rank = isURLKey(key) ? 2 : isNoticeKey(key) ? 1 : 0;
    auto [it, fresh] = best.try_emplace(licenseOfEvidence(key), Best{key, c, rank});
    if (!fresh &&
        (c > it->second.confidence || (c == it->second.confidence && rank < it->second.rank))) {
      it->second = {key, c, rank};
    }
  }
  // The regions of the texts and notices that the file shows.
  std::vector<std::pair<std::string_view, TextPart>> shown;
  for (const auto& [license, b] : best) {
    if (b.rank == 2) continue;
    if (auto it = regions.find(std::string(b.key)); it != regions.end()) {
      shown.emplace_back(license, it->second);
    }
  }
  std::optional<LineTable> lines;
  for (const auto& [license, b] : best) {
    LicenseFinding& finding = findings.licenses[std::string(license)];
    if (b.rank == 2) continue;  // a reference URL alone shows no text
    const std::string key(b.key);
    // The best reading of the key, before the last rules lowered it beside another license.
    float confidence = b.confidence;
    if (auto it = textScores.find(key); it != textScores.end()) {
      confidence = std::max(confidence, it->second);
    }
    finding.modified = confidence < 1.0f;
    auto region = regions.find(key);
    if (region == regions.end()) continue;
    // The license's stretch: from its first word to the next license, separator line or the
    // end. Text before a license introduces it (a heading, a word on the project, "is
    // distributed under the following terms"); text after it up to there adds to its terms.
    const TextPart own = region->second;
    const size_t from = std::min(own.start, whole.size());
    size_t to = whole.size();
    for (const auto& [other, part] : shown) {
      if (other != license && part.start >= own.end) to = std::min(to, part.start);
    }
    to = std::max(to, from);
    const size_t last = std::clamp(own.end, from, to);
    for (const size_t cut : cuts) {
      if (cut >= last) to = std::min(to, cut);
    }
    const bool around = holdsWords(whole.substr(last, to - last));
    if (!around && !findings.differences) continue;
    const auto compared = compareWithKey(db, key, whole.substr(from, to - from));
    if (!compared) continue;
    if (around && compared->distance > 0) finding.modified = true;
    if (findings.differences) {
      if (!lines) lines.emplace(text, whole);
      finding.differences = describeChanges(compared->changes, whole, from, *lines);
    }
  }
}

}  // namespace licensedb::internal::db
