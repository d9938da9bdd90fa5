#include "tools/templates/placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "licensedb/internal/db/candidate_internal.h"
#include "licensedb/internal/db/diff.h"
#include "tools/templates/ere_length.h"

namespace verdaxis::tools::templates {
namespace {

namespace db = licensedb::internal::db;

// A place on the template's words: 2i + 1 is word i, 2x the boundary before word x. Every word
// of the text gets one, and the places grow with the text's words.
using Place = int64_t;

// Whether a span with no words takes the text words inserted where it stands: an alt or
// optional part that holds no text in the XML. One whose text the normalization removed (with a
// copyright line, say) stands beside words the template lost in that line, not for them.
bool takesInsertions(const TemplateSpan& s) {
  return s.first == s.last && s.textless &&
         (s.kind == SpanKind::kAlt || s.kind == SpanKind::kOptional);
}

bool covers(const TemplateSpan& s, Place p) {
  if (s.first == s.last) return takesInsertions(s) && p == 2 * Place{s.first};
  return p > 2 * Place{s.first} && p < 2 * Place{s.last};
}

bool isReplaceable(SpanKind k) { return k != SpanKind::kHeader; }

// Numbers words as the query compares them: words that the matching rules take for the same
// word ("https:" and "http:" URLs, varietal spellings) get the same number.
class Interner {
 public:
  int32_t Id(std::string_view w) {
    const std::string_view key = db::canonicalWord(w, scratch_);
    const auto [it, added] = ids_.try_emplace(std::string(key), static_cast<int32_t>(ids_.size()));
    return it->second;
  }

 private:
  std::string scratch_;
  std::unordered_map<std::string, int32_t> ids_;
};

uint64_t mix(uint64_t x) {  // splitmix64's finalizer
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Byte-level edit distance of two words, with both cut to 64 bytes.
int32_t editDistance(std::string_view a, std::string_view b) {
  a = a.substr(0, 64);
  b = b.substr(0, 64);
  std::vector<int32_t> row(b.size() + 1);
  for (size_t k = 0; k <= b.size(); ++k) row[k] = static_cast<int32_t>(k);
  for (size_t i = 1; i <= a.size(); ++i) {
    int32_t diagonal = row[0];
    row[0] = static_cast<int32_t>(i);
    for (size_t k = 1; k <= b.size(); ++k) {
      const int32_t up = row[k];
      row[k] = std::min({row[k] + 1, row[k - 1] + 1, diagonal + (a[i - 1] == b[k - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The text words of a gap between two aligned words, paired with the gap's template words by
// a small global alignment in which a substitution costs by how much the words differ: each
// text word gets the place of its template word, or of the boundary where it is inserted.
void alignGap(const std::vector<std::string>& tw, int32_t a, int32_t b, const TextWords& e,
              int32_t c, int32_t d, std::vector<Place>& place) {
  constexpr int32_t kIndel = 100;
  const auto p = static_cast<size_t>(b - a);
  const auto q = static_cast<size_t>(d - c);
  std::vector<int32_t> cost((p + 1) * (q + 1));
  std::vector<uint8_t> step((p + 1) * (q + 1));  // 0 substitution, 1 template word alone, 2 text
  auto at = [&](size_t i, size_t j) { return i * (q + 1) + j; };
  for (size_t i = 0; i <= p; ++i) {
    for (size_t j = 0; j <= q; ++j) {
      if (i == 0 && j == 0) continue;
      int32_t best = std::numeric_limits<int32_t>::max();
      uint8_t how = 0;
      if (i > 0 && j > 0) {
        const std::string_view x = tw[static_cast<size_t>(a) + i - 1];
        const std::string_view y = e.words[static_cast<size_t>(c) + j - 1];
        const auto longest = static_cast<int32_t>(std::max<size_t>({x.size(), y.size(), 1}));
        best = cost[at(i - 1, j - 1)] + 2 * kIndel * editDistance(x, y) / longest;
      }
      if (i > 0 && cost[at(i - 1, j)] + kIndel < best) {
        best = cost[at(i - 1, j)] + kIndel;
        how = 1;
      }
      if (j > 0 && cost[at(i, j - 1)] + kIndel < best) {
        best = cost[at(i, j - 1)] + kIndel;
        how = 2;
      }
      cost[at(i, j)] = best;
      step[at(i, j)] = how;
    }
  }
  for (size_t i = p, j = q; j > 0;) {
    const uint8_t how = i == 0 ? 2 : step[at(i, j)];
    if (how == 0) {
      place[static_cast<size_t>(c) + j - 1] = 2 * (Place{a} + static_cast<Place>(i) - 1) + 1;
      --i;
      --j;
    } else if (how == 1) {
      --i;
    } else {
      place[static_cast<size_t>(c) + j - 1] = 2 * (Place{a} + static_cast<Place>(i));
      --j;
    }
  }
}

// The bounds of an alt or of a span widened to whole words, and why they are unbounded when
// the expression did not say so.
LengthBounds boundsOf(const Template& t, const TemplateSpan& s, bool partial, std::string& note) {
  note.clear();
  int64_t rest = 0;
  int64_t inside = 0;
  if (partial) {
    const PartialChars chars = CharsOf(t, s);
    rest = chars.whole - chars.inside;
    inside = chars.inside;
  }
  LengthBounds own;
  switch (s.kind) {
    case SpanKind::kAlt:
      own = AltBounds(s.match, note);
      break;
    case SpanKind::kBullet:
      own = {0, kUnbounded};  // any numbering
      break;
    default:
      own = {0, inside};  // omittable text
      break;
  }
  LengthBounds out{rest + own.min, own.max == kUnbounded ? kUnbounded : rest + own.max};
  if (out.max > kMaxBoundedLength) {
    note = "widened to " + std::to_string(out.max) + " characters";
    out.max = kUnbounded;
  }
  return out;
}

std::string describe(const Template& t, const TemplateSpan& s) {
  std::string out(KindName(s.kind));
  if (!s.name.empty()) out += " '" + s.name + "'";
  out += " at word " + std::to_string(s.first);
  if (s.last > s.first) {
    out += " (\"" + t.words[static_cast<size_t>(s.first)];
    if (s.last - s.first > 1) out += " ...";
    out += "\", " + std::to_string(s.last - s.first) + " words)";
  }
  return out;
}

int64_t codePoints(std::string_view s) {
  int64_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Text words [j0, j1) without empty words at either end, as a byte range; false when nothing
// is left.
bool byteRange(const TextWords& e, size_t j0, size_t j1, int64_t& start, int64_t& end) {
  while (j0 < j1 && e.words[j0].empty()) ++j0;
  while (j1 > j0 && e.words[j1 - 1].empty()) --j1;
  if (j0 >= j1) return false;
  start = e.starts[j0];
  end = e.starts[j1 - 1] + static_cast<int64_t>(e.words[j1 - 1].size());
  return true;
}

// The first word of `e` at or after `from` that starts the phrase "how to apply".
size_t appendixStart(const TextWords& e) {
  for (size_t j = 0; j + 2 < e.words.size(); ++j) {
    if (e.words[j] == "how" && e.words[j + 1] == "to" && e.words[j + 2] == "apply") return j;
  }
  return e.words.size();
}

}  // namespace

TextWords SplitWords(std::string_view text) {
  TextWords out;
  size_t start = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == ' ' || text[at] == '\n') {
      out.words.push_back(text.substr(start, at - start));
      out.starts.push_back(static_cast<int64_t>(start));
      start = at + 1;
    }
  }
  out.words.push_back(text.substr(start));
  out.starts.push_back(static_cast<int64_t>(start));
  return out;
}

void SortSpans(std::vector<PlacedSpan>& spans) {
  std::sort(spans.begin(), spans.end(), [](const PlacedSpan& x, const PlacedSpan& y) {
    if (x.start != y.start) return x.start < y.start;
    if (x.end != y.end) return x.end > y.end;
    if (x.order != y.order) return x.order < y.order;
    return x.kind < y.kind;
  });
}

Placement PlaceTemplate(const Template& t, std::string_view normalized) {
  Placement out;
  const TextWords e = SplitWords(normalized);
  const auto m = static_cast<int32_t>(t.words.size());
  const auto n = static_cast<int32_t>(e.words.size());

  Interner interner;
  std::vector<int32_t> first(t.words.size());
  std::vector<int32_t> second(e.words.size());
  for (size_t i = 0; i < t.words.size(); ++i) first[i] = interner.Id(t.words[i]);
  for (size_t j = 0; j < e.words.size(); ++j) second[j] = interner.Id(e.words[j]);
  const std::vector<db::Edit> script =
      db::DiffSymbols(first, second, db::Deadline::max(), db::kDiffStepsPerSymbol);

  // Which spans cover each template word, as a hash of their indices; and where empty spans
  // stand; and which words are required.
  std::vector<uint64_t> signature(t.words.size() + 1, 0);
  std::vector<int32_t> replaceable(t.words.size() + 1, 0);
  std::vector<int32_t> emptyAt;
  for (size_t k = 0; k < t.spans.size(); ++k) {
    const TemplateSpan& s = t.spans[k];
    if (s.first == s.last) {
      if (takesInsertions(s)) emptyAt.push_back(s.first);
      continue;
    }
    const uint64_t h = mix(k);
    signature[static_cast<size_t>(s.first)] ^= h;
    signature[static_cast<size_t>(s.last)] ^= h;
    if (isReplaceable(s.kind)) {
      ++replaceable[static_cast<size_t>(s.first)];
      --replaceable[static_cast<size_t>(s.last)];
    }
  }
  for (size_t i = 1; i <= t.words.size(); ++i) {
    signature[i] ^= signature[i - 1];
    replaceable[i] += replaceable[i - 1];
  }
  std::sort(emptyAt.begin(), emptyAt.end());
  auto emptyBetween = [&](int32_t lo, int32_t hi) {  // an empty span at a boundary in [lo, hi]
    const auto it = std::lower_bound(emptyAt.begin(), emptyAt.end(), lo);
    return it != emptyAt.end() && *it <= hi;
  };

  // Aligned pairs, with sentinels before and after both sequences.
  std::vector<std::pair<int32_t, int32_t>> anchors{{-1, -1}};
  for (const db::Edit& edit : script) {
    if (edit.op != db::Operation::kEqual) continue;
    for (int32_t k = 0; k < edit.len; ++k) anchors.emplace_back(edit.pos1 + k, edit.pos2 + k);
  }
  anchors.emplace_back(m, n);

  std::vector<Place> place(e.words.size(), 0);
  for (size_t k = 0; k + 1 < anchors.size(); ++k) {
    const auto [i0, j0] = anchors[k];
    const auto [i1, j1] = anchors[k + 1];
    if (j0 >= 0) place[static_cast<size_t>(j0)] = 2 * Place{i0} + 1;
    const int32_t a = i0 + 1, b = i1, c = j0 + 1, d = j1;
    if (d <= c) continue;
    if (b <= a) {
      for (int32_t j = c; j < d; ++j) place[static_cast<size_t>(j)] = 2 * Place{a};
      continue;
    }
    bool uniform = !emptyBetween(a, b);
    for (int32_t i = a + 1; uniform && i < b; ++i) {
      uniform = signature[static_cast<size_t>(i)] == signature[static_cast<size_t>(a)];
    }
    const int64_t cells = int64_t{b - a} * (d - c);
    if (uniform || cells > 1'000'000) {
      // Spread the text words evenly over the template words.
      for (int32_t j = c; j < d; ++j) {
        const int64_t i = a + int64_t{j - c} * (b - a) / (d - c);
        place[static_cast<size_t>(j)] = 2 * i + 1;
      }
    } else {
      alignGap(t.words, a, b, e, c, d, place);
    }
  }

  for (size_t k = 1; k + 1 < anchors.size(); ++k) {
    if (replaceable[static_cast<size_t>(anchors[k].first)] == 0) ++out.matchedRequired;
  }
  for (size_t i = 0; i < t.words.size(); ++i) out.requiredWords += replaceable[i] == 0;

  for (const TemplateSpan& s : t.spans) {
    // The text words placed inside the span: places grow with the words, so they are a range.
    const auto lo = std::partition_point(place.begin(), place.end(), [&](Place p) {
      return s.first == s.last ? p < 2 * Place{s.first} : p <= 2 * Place{s.first};
    });
    const auto hi = std::partition_point(lo, place.end(), [&](Place p) { return covers(s, p); });
    int64_t start = 0, end = 0;
    if (!byteRange(e, static_cast<size_t>(lo - place.begin()),
                   static_cast<size_t>(hi - place.begin()), start, end)) {
      if (s.last > s.first) out.unplaced.push_back(describe(t, s));
      continue;
    }
    const bool partial = IsPartial(t, s);
    PlacedSpan placed;
    placed.start = start;
    placed.end = end;
    placed.order = s.order;
    if (partial && s.kind != SpanKind::kHeader) {
      placed.kind = "alt";
      placed.bounded = true;
    } else {
      placed.kind = std::string(KindName(s.kind));
      placed.bounded = s.kind == SpanKind::kAlt;
    }
    if (placed.bounded) {
      std::string note;
      LengthBounds bounds = boundsOf(t, s, partial, note);
      if (!note.empty()) out.notes.push_back(describe(t, s) + ": " + note);
      // The text is a match of its template, so the bounds hold its own words, which the
      // normalization may have made shorter than the expression allows (full stops go), or
      // split otherwise than the template's words.
      const int64_t chars = codePoints(
          normalized.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
      if (chars < bounds.min || (bounds.max != kUnbounded && chars > bounds.max)) {
        out.notes.push_back(describe(t, s) + ": bounds " + std::to_string(bounds.min) + ".." +
                            std::to_string(bounds.max) + " widened to hold the text's " +
                            std::to_string(chars) + " characters");
        bounds.min = std::min(bounds.min, chars);
        if (bounds.max != kUnbounded) bounds.max = std::max(bounds.max, chars);
      }
      placed.min = bounds.min;
      placed.max = bounds.max;
    }
    out.spans.push_back(std::move(placed));
  }
  SortSpans(out.spans);
  return out;
}

HeaderPlacement PlaceHeader(const Template& header, std::string_view normalized,
                            int64_t orderBase) {
  HeaderPlacement out;
  const TextWords e = SplitWords(normalized);
  const size_t h = header.words.size();
  // Words as the query compares them.
  Interner interner;
  std::vector<int32_t> headerIds(h), textIds(e.words.size());
  for (size_t i = 0; i < h; ++i) headerIds[i] = interner.Id(header.words[i]);
  for (size_t j = 0; j < e.words.size(); ++j) textIds[j] = interner.Id(e.words[j]);

  // Soft header words (inside any span, and copyright signs) may go unmatched; text words
  // inserted where an alt stands are the alt's.
  std::vector<uint8_t> soft(h, 0);
  std::vector<uint8_t> takenAt(h + 1, 0);
  size_t required = 0;
  for (const TemplateSpan& s : header.spans) {
    for (int32_t i = s.first; i < s.last; ++i) soft[static_cast<size_t>(i)] = 1;
    if (s.kind == SpanKind::kAlt) {
      for (int32_t x = s.first; x <= s.last; ++x) takenAt[static_cast<size_t>(x)] = 1;
    }
  }
  // The copyright sign is the mark of a notice, which texts leave out or word their own way.
  for (size_t i = 0; i < h; ++i) soft[i] |= header.words[i] == "©";
  for (size_t i = 0; i < h; ++i) required += soft[i] == 0;
  if (required == 0) {
    out.reason = "the header has no words outside its alts and optional parts";
    return out;
  }
  // Costs: a required word missing outweighs everything; a foreign word inside the region costs
  // four times a word that an alt takes in place of its own, and either outweighs any number of
  // matched soft words, which earn a little, so that an alt takes the words of the text that
  // equal its own.
  constexpr int64_t kMissing = int64_t{1} << 40;
  constexpr int64_t kForeign = int64_t{1} << 16;
  constexpr int64_t kTaken = kForeign / 4;
  constexpr int64_t kSoftMatch = -1;
  const int64_t allowedSkips = std::max<int64_t>(16, static_cast<int64_t>(h) / 4);

  struct Result {
    int64_t cost = std::numeric_limits<int64_t>::max();
    size_t begin = 0, end = 0;
    std::vector<int32_t> headerOf;  // per text word of [begin, end): header word, -1 skipped,
                                    // -2 - x for a word an alt takes at boundary x
    std::vector<std::string_view> missing;  // required header words left unmatched, last first
    int64_t foreign = 0;  // text words inside the region that are not the header's
    int64_t taken = 0;    // text words that alts take in place of their own
    int64_t MissingWords() const {
      return cost == std::numeric_limits<int64_t>::max() ? cost
                                                         : static_cast<int64_t>(missing.size());
    }
    int64_t Spread() const { return 4 * foreign + taken; }  // in quarters of a foreign word
  };
  auto align = [&](size_t from) {
    Result r;
    const size_t n = e.words.size() - from;
    const size_t cols = n + 1;
    std::vector<int64_t> cost((h + 1) * cols, 0);
    std::vector<uint8_t> step((h + 1) * cols, 0);  // 0 match, 1 header word alone, 2 text word
    auto at = [&](size_t i, size_t j) { return i * cols + j; };
    for (size_t i = 1; i <= h; ++i) {
      for (size_t j = 0; j <= n; ++j) {
        int64_t best = cost[at(i - 1, j)] + (soft[i - 1] ? 0 : kMissing);
        uint8_t how = 1;
        if (j > 0 && textIds[from + j - 1] == headerIds[i - 1] &&
            cost[at(i - 1, j - 1)] + (soft[i - 1] ? kSoftMatch : 0) <= best) {
          best = cost[at(i - 1, j - 1)] + (soft[i - 1] ? kSoftMatch : 0);
          how = 0;
        }
        if (j > 0) {
          const std::string_view w = e.words[from + j - 1];
          const int64_t skip = cost[at(i, j - 1)] + (w.empty()    ? 0
                                                     : takenAt[i] ? kTaken
                                                                  : kForeign);
          if (skip < best) {
            best = skip;
            how = 2;
          }
        }
        cost[at(i, j)] = best;
        step[at(i, j)] = how;
      }
    }
    size_t endJ = 0;
    for (size_t j = 0; j <= n; ++j) {
      if (cost[at(h, j)] < r.cost) {
        r.cost = cost[at(h, j)];
        endJ = j;
      }
    }
    std::vector<int32_t> rev;
    size_t i = h, j = endJ;
    while (i > 0) {
      const uint8_t how = step[at(i, j)];
      if (how == 0) {
        rev.push_back(static_cast<int32_t>(i - 1));
        --i;
        --j;
      } else if (how == 1) {
        if (!soft[i - 1]) r.missing.push_back(header.words[i - 1]);
        --i;
      } else {
        const bool empty = e.words[from + j - 1].empty();
        rev.push_back(takenAt[i] ? -2 - static_cast<int32_t>(i) : -1);
        if (!empty) ++(takenAt[i] ? r.taken : r.foreign);
        --j;
      }
    }
    r.begin = from + j;
    r.end = from + endJ;
    r.headerOf.assign(rev.rbegin(), rev.rend());
    return r;
  };
  auto acceptable = [&](const Result& r) {
    return r.MissingWords() == 0 && r.Spread() <= 4 * allowedSkips;
  };
  auto better = [&](const Result& x, const Result& y) {  // fewer missing, then less spread
    return std::pair(x.MissingWords(), x.Spread()) < std::pair(y.MissingWords(), y.Spread());
  };

  Result best;
  const size_t appendix = appendixStart(e);
  if (appendix < e.words.size()) best = align(appendix);
  if (!acceptable(best)) {
    Result whole = align(0);
    if (better(whole, best)) best = std::move(whole);
  }
  if (!acceptable(best)) {
    const int64_t missing = best.MissingWords();
    if (missing > 0) {
      out.reason = std::to_string(missing) + " of its " + std::to_string(required) +
                   " required words are not in the text in order:";
      for (size_t k = best.missing.size(); k-- > 0 && best.missing.size() - k <= 6;) {
        out.reason += " \"" + std::string(best.missing[k]) + "\"";
      }
      if (best.missing.size() > 6) out.reason += " ...";
    } else {
      out.reason = std::to_string(best.foreign) + " other words";
      if (best.taken > 0) out.reason += " and " + std::to_string(best.taken) + " in its alts";
      out.reason += " inside its region, more than " + std::to_string(allowedSkips) +
                    " (a word in an alt counts a quarter)";
    }
    return out;
  }
  out.skipped = best.foreign;

  // The header's parts: runs of text words that are the header's own or an alt's.
  const auto& of = best.headerOf;
  const size_t count = best.end - best.begin;
  auto isHeaders = [&](size_t k) { return of[k] >= 0 || of[k] <= -2; };
  for (size_t k = 0; k < count;) {
    if (!isHeaders(k)) {
      ++k;
      continue;
    }
    size_t stop = k;
    while (stop < count && isHeaders(stop) && !e.words[best.begin + stop].empty()) ++stop;
    int64_t start = 0, end = 0;
    if (stop > k && byteRange(e, best.begin + k, best.begin + stop, start, end)) {
      out.spans.push_back({"headerpart", start, end, false, 0, 0, orderBase});
    }
    k = std::max(stop, k + 1);
  }
  // Each alt: the text words matched with its own words or taken at its boundaries.
  for (const TemplateSpan& s : header.spans) {
    if (s.kind != SpanKind::kAlt) continue;
    size_t lo = count, hi = 0;
    for (size_t k = 0; k < count; ++k) {
      const bool inside = of[k] >= 0 ? of[k] >= s.first && of[k] < s.last
                                     : of[k] <= -2 && -2 - of[k] >= s.first && -2 - of[k] <= s.last;
      if (inside) {
        lo = std::min(lo, k);
        hi = k + 1;
      }
    }
    int64_t start = 0, end = 0;
    if (lo >= hi || !byteRange(e, best.begin + lo, best.begin + hi, start, end)) continue;
    std::string note;
    LengthBounds bounds = boundsOf(header, s, IsPartial(header, s), note);
    // The alignment lets an alt take any words; more than its expression allows is no match.
    // Fewer can come of the normalization, as in the text's own spans.
    const int64_t chars =
        codePoints(normalized.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    if (bounds.max != kUnbounded && chars > bounds.max) {
      out.reason = describe(header, s) + " would take " + std::to_string(chars) +
                   " characters of the text, more than its " + std::to_string(bounds.max);
      out.spans.clear();
      return out;
    }
    bounds.min = std::min(bounds.min, chars);
    out.spans.push_back(
        {"headeralt", start, end, true, bounds.min, bounds.max, orderBase + 1 + s.order});
  }
  out.expressed = true;
  SortSpans(out.spans);
  return out;
}

}  // namespace verdaxis::tools::templates
