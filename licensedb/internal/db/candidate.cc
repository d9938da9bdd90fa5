#include "licensedb/internal/db/candidate_internal.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <mutex>
#include <tuple>
#include <utility>

#include "licensedb/internal/db/scoring_internal.h"

namespace licensedb::internal::db {

namespace {

using Kind = TemplateSpan::Kind;

// How many bytes of normalized text may stand in a span's place. Normalization shortens a text
// (full stops go, "copyright" becomes "©") and a character outside ASCII takes more than one
// byte, so a pattern's bounds in characters are widened a little. A pattern without an upper
// bound takes at most kUnboundedBytes, or twice the span's own text where that is longer: a
// name, not a paragraph. A title may be another title; a copyright notice another notice.
constexpr int32_t kUnboundedBytes = 96;
constexpr int32_t kTitleExtraBytes = 64;
constexpr int32_t kCopyrightBytes = 240;
constexpr int32_t kBulletBytes = 12;
// A title that a file may put above a license whose text has none: at most this many bytes of
// whole lines, naming a license.
constexpr int32_t kImplicitTitleBytes = 64;

Replaceable boundsOf(const TemplateSpan& s, int32_t first, int32_t end) {
  const int32_t own = s.end - s.start;
  Replaceable r{first, end, 0, 0};
  switch (s.kind) {
    case Kind::kTitle:
      r.maxBytes = std::max(2 * own, own + kTitleExtraBytes);
      break;
    case Kind::kCopyright:
      r.maxBytes = own + kCopyrightBytes;
      break;
    case Kind::kBullet:
      r.maxBytes = kBulletBytes;
      break;
    case Kind::kAlt:
      r.minBytes = s.minChars <= 0 ? 0 : std::max(1, s.minChars * 3 / 4);
      r.maxBytes =
          s.maxChars < 0 ? std::max(kUnboundedBytes, 2 * own) : s.maxChars + s.maxChars / 4 + 4;
      break;
    case Kind::kOptional:
      break;
  }
  return r;
}

// Varietal spellings that normalization leaves apart.
constexpr std::pair<std::string_view, std::string_view> kVarietal[] = {
    {"&", "and"},
    {"merchantibility", "merchantability"},
    {"sub-license", "sublicense"},
};

}  // namespace

std::string_view canonicalWord(std::string_view word, std::string& scratch) {
  // The word without the punctuation around it. ASCII letters and digits, as std::isalnum in
  // the C locale, whatever locale the process runs in.
  const auto inner = [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '&';
  };
  size_t begin = 0, end = word.size();
  while (begin < end && !inner(word[begin])) ++begin;
  // Every form that changes begins with one of these.
  if (begin == end || std::string_view("&msh").find(word[begin]) == std::string_view::npos) {
    return word;
  }
  while (end > begin && !inner(word[end - 1])) --end;
  const std::string_view core = word.substr(begin, end - begin);
  for (const auto& [from, to] : kVarietal) {
    if (core != from) continue;
    if (core.size() == word.size()) return to;
    scratch.assign(word.substr(0, begin));
    scratch.append(to);
    scratch.append(word.substr(end));
    return scratch;
  }
  constexpr std::string_view kSecure = "https:";
  if (word.starts_with(kSecure)) {
    scratch.assign("http:");
    scratch.append(word.substr(kSecure.size()));
    return scratch;
  }
  return word;
}

std::string comparableWords(std::string_view normalized) {
  std::string out, scratch;
  forEachWord(normalized, [&](std::string_view w) {
    if (w.empty()) return;
    if (!out.empty()) out += ' ';
    out += canonicalWord(w, scratch);
  });
  return out;
}

std::string_view CandidateData::keyOf(size_t k) const {
  const TextRef r = keyBySymbol[k];
  const std::string_view in = (r.offset & kExtraKey) != 0 ? extraKeys : text;
  const uint32_t offset = r.offset & ~kExtraKey;
  if (offset > in.size() || r.size > in.size() - offset) return {};
  return in.substr(offset, r.size);
}

int32_t CandidateData::symbolOf(std::string_view key) const {
  if (slots.empty()) return -1;
  const uint64_t hash = HashWord(key);
  const auto check = static_cast<uint32_t>(hash);
  const size_t mask = slots.size() - 1;
  size_t at = hash & mask;
  for (size_t probes = 0; probes < slots.size(); ++probes, at = (at + 1) & mask) {
    const SymbolSlot& slot = slots[at];
    if (slot.symbol < 0) return -1;
    if (slot.check == check && keyOf(static_cast<size_t>(slot.symbol)) == key) return slot.symbol;
  }
  return -1;
}

namespace {

// The slot table of CandidateData::symbolOf as makeCandidate fills it: symbols numbered in
// order of insertion, their canonical words given by `keyOf`, at most half the slots full.
class SlotBuilder {
 public:
  // The symbol of the word whose HashWord is `hash`, found with `same` (which tells whether a
  // symbol's word is it); -1 where it has none, and then `next` goes into its slot.
  template <class Same>
  int32_t Insert(uint64_t hash, int32_t next, Same same) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    const auto check = static_cast<uint32_t>(hash);
    const size_t mask = slots_.size() - 1;
    size_t at = hash & mask;
    while (slots_[at].symbol >= 0) {
      if (slots_[at].check == check && same(slots_[at].symbol)) return slots_[at].symbol;
      at = (at + 1) & mask;
    }
    slots_[at] = {next, check};
    ++size_;
    return -1;
  }
  std::vector<SymbolSlot> take() { return std::move(slots_); }

 private:
  // Twice the slots; a slot is the hash under the mask, which the check keeps below 2^32 slots.
  void grow() {
    std::vector<SymbolSlot> bigger(slots_.size() * 2);
    const size_t mask = bigger.size() - 1;
    for (const SymbolSlot& s : slots_) {
      if (s.symbol < 0) continue;
      size_t at = s.check & mask;
      while (bigger[at].symbol >= 0) at = (at + 1) & mask;
      bigger[at] = s;
    }
    slots_.swap(bigger);
  }

  std::vector<SymbolSlot> slots_ = std::vector<SymbolSlot>(16);
  size_t size_ = 0;
};

}  // namespace

std::shared_ptr<const CandidateData> makeCandidate(std::string_view text,
                                                   const TemplateSpans& spans) {
  auto c = std::make_shared<CandidateData>();
  CandidateData::Owned& own = c->owned;
  own.text.assign(text);
  c->text = own.text;
  c->spans = spans;
  std::vector<int32_t> sequence;
  std::vector<TextRef> words, keys;
  std::vector<int32_t> offsets;  // of each position's word in the text
  SlotBuilder table;
  std::string scratch;
  const std::string_view stored = c->text;
  const auto keyOf = [&](int32_t k) {
    const TextRef r = keys[static_cast<size_t>(k)];
    return (r.offset & kExtraKey) != 0
               ? std::string_view(own.extraKeys).substr(r.offset & ~kExtraKey, r.size)
               : stored.substr(r.offset, r.size);
  };
  forEachWord(stored, [&](std::string_view w) {
    const std::string_view key = canonicalWord(w, scratch);
    const auto next = static_cast<int32_t>(words.size());
    int32_t symbol = table.Insert(HashWord(key), next, [&](int32_t k) { return keyOf(k) == key; });
    if (symbol < 0) {
      symbol = next;
      const auto at = static_cast<uint32_t>(w.data() - stored.data());
      words.push_back({at, static_cast<uint32_t>(w.size())});
      if (key.data() == w.data()) {
        keys.push_back({at, static_cast<uint32_t>(key.size())});
      } else {
        keys.push_back({static_cast<uint32_t>(own.extraKeys.size()) | kExtraKey,
                        static_cast<uint32_t>(key.size())});
        own.extraKeys.append(key);
      }
    }
    offsets.push_back(static_cast<int32_t>(w.data() - stored.data()));
    sequence.push_back(symbol);
  });
  const size_t n = sequence.size();
  const size_t symbols = words.size();
  own.optional.assign(n, 0);
  std::vector<uint8_t> marked(n, 0);
  bool ownTitle = false;
  for (const TemplateSpan& s : spans) {
    const auto first = static_cast<int32_t>(
        std::lower_bound(offsets.begin(), offsets.end(), s.start) - offsets.begin());
    const auto end = static_cast<int32_t>(std::lower_bound(offsets.begin(), offsets.end(), s.end) -
                                          offsets.begin());
    if (first >= end) continue;
    if (s.kind == Kind::kTitle && first == 0) ownTitle = true;
    const bool leaveOut = s.kind != Kind::kAlt;
    for (int32_t p = first; p < end; ++p) {
      marked[static_cast<size_t>(p)] = 1;
      if (leaveOut) own.optional[static_cast<size_t>(p)] = 1;
    }
    if (s.kind != Kind::kOptional) own.replaceable.push_back(boundsOf(s, first, end));
  }
  c->ownTitle = ownTitle;
  std::sort(own.replaceable.begin(), own.replaceable.end(),
            [](const Replaceable& a, const Replaceable& b) { return a.first < b.first; });
  // The non-empty query symbols in a stretch of b bytes are separated by spaces or line feeds:
  // at most (b + 1) / 2 of them.
  int64_t freeDeletions = 0;
  for (const Replaceable& r : own.replaceable) freeDeletions += (int64_t{r.maxBytes} + 1) / 2;
  // A title that a text without one may carry takes in as many.
  if (!ownTitle) freeDeletions += (kImplicitTitleBytes + 1) / 2;
  c->freeDeletions = static_cast<int32_t>(std::min<int64_t>(freeDeletions, INT32_MAX));
  // The int32 arrays one after the other: sequence, symbol counts, required counts, symbol
  // starts, positions.
  std::vector<int32_t>& ints = own.ints;
  ints.assign(2 * n + 3 * symbols + 1, 0);
  std::copy(sequence.begin(), sequence.end(), ints.begin());
  int32_t* symbolCounts = ints.data() + n;
  int32_t* requiredCounts = symbolCounts + symbols;
  int32_t* symbolStart = requiredCounts + symbols;
  int32_t* positions = symbolStart + symbols + 1;
  int32_t required = 0;
  for (size_t p = 0; p < n; ++p) {
    // An empty word is layout: a blank line, or spaces side by side.
    if (words[static_cast<size_t>(sequence[p])].size == 0) {
      own.optional[p] = 1;
      marked[p] = 1;
    }
  }
  for (size_t p = 0; p < n; ++p) {
    const auto s = static_cast<size_t>(sequence[p]);
    ++symbolCounts[s];
    if (!marked[p]) {
      ++requiredCounts[s];
      ++required;
    }
  }
  c->required = required;
  for (size_t k = 0; k < symbols; ++k) symbolStart[k + 1] = symbolStart[k] + symbolCounts[k];
  std::vector<int32_t> fill(symbolStart, symbolStart + symbols);
  for (size_t p = 0; p < n; ++p) {
    positions[fill[static_cast<size_t>(sequence[p])]++] = static_cast<int32_t>(p);
  }
  own.refs = std::move(words);
  own.refs.insert(own.refs.end(), keys.begin(), keys.end());
  own.slots = table.take();

  const std::span<const int32_t> all(ints);
  c->sequence = all.subspan(0, n);
  c->symbolCounts = all.subspan(n, symbols);
  c->requiredCounts = all.subspan(n + symbols, symbols);
  c->symbolStart = all.subspan(n + 2 * symbols, symbols + 1);
  c->positions = all.subspan(2 * n + 3 * symbols + 1 - n, n);
  c->optional = own.optional;
  c->replaceable = own.replaceable;
  const std::span<const TextRef> refs(own.refs);
  c->wordBySymbol = WordList(c->text, refs.subspan(0, symbols));
  c->keyBySymbol = refs.subspan(symbols, symbols);
  c->extraKeys = own.extraKeys;
  c->slots = own.slots;
  return c;
}

bool consistent(const CandidateData& c) {
  const size_t n = c.sequence.size();
  const size_t symbols = c.wordBySymbol.size();
  if (c.optional.size() != n || c.positions.size() != n || c.symbolCounts.size() != symbols ||
      c.requiredCounts.size() != symbols || c.symbolStart.size() != symbols + 1 ||
      c.keyBySymbol.size() != symbols || n > INT32_MAX || c.required < 0 ||
      static_cast<size_t>(c.required) > n || c.freeDeletions < 0) {
    return false;
  }
  // What indexes an array: symbols, positions and the runs of symbolStart, each in range. What
  // they say beyond that (counts, which position holds which symbol) only shapes the scores.
  // The largest of each as unsigned, so that a negative one is out of range too.
  const auto largest = [](std::span<const int32_t> values) {
    uint32_t most = 0;
    for (const int32_t v : values) most = std::max(most, static_cast<uint32_t>(v));
    return most;
  };
  if ((n > 0 && largest(c.sequence) >= symbols) || (n > 0 && largest(c.positions) >= n) ||
      largest(c.symbolStart) > n) {
    return false;
  }
  int32_t last = 0;  // ascending by first position, as the scorers walk them
  for (const Replaceable& r : c.replaceable) {
    if (r.first < last || r.first >= r.end || static_cast<size_t>(r.end) > n) return false;
    last = r.first;
  }
  // A power of two of slots with one empty at least, each full one a symbol.
  if (c.slots.empty() || (c.slots.size() & (c.slots.size() - 1)) != 0) return false;
  size_t empty = 0;
  for (const SymbolSlot& s : c.slots) {
    if (s.symbol < 0) {
      ++empty;
    } else if (static_cast<size_t>(s.symbol) >= symbols) {
      return false;
    }
  }
  return empty > 0;
}

std::shared_ptr<const CandidateData> candidateFor(std::string_view text,
                                                  const TemplateSpans& spans) {
  static std::mutex mu;
  // Keyed by a view of the text each entry holds.
  static std::unordered_map<std::string_view, std::vector<std::shared_ptr<const CandidateData>>>
      cache;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (auto it = cache.find(text); it != cache.end()) {
      for (const auto& data : it->second) {
        if (data->spans == spans) return data;
      }
    }
  }
  auto made = makeCandidate(text, spans);
  std::lock_guard<std::mutex> lock(mu);
  auto& entries = cache[made->text];
  for (const auto& data : entries) {
    if (data->spans == spans) return data;  // another thread made it meanwhile
  }
  entries.push_back(made);
  return made;
}

std::shared_ptr<const CandidateData> candidateOf(const database& db,
                                                 const CandidateSource& source) {
  const std::string key = source.notice ? noticeKey(source.license) : std::string(source.license);
  if (auto stored = db.candidateData.Find(key, *source.spans)) return stored;
  return candidateFor(source.text, *source.spans);
}

QuerySequence querySequence(const CandidateData& c, std::string_view t) {
  QuerySequence q;
  const int32_t missing = c.missing();
  std::string scratch;
  forEachWord(t, [&](std::string_view w) {
    const auto begin = static_cast<int32_t>(w.data() - t.data());
    const auto end = begin + static_cast<int32_t>(w.size());
    if (const int32_t symbol = c.symbolOf(canonicalWord(w, scratch)); symbol >= 0) {
      q.symbols.push_back(symbol);
      q.extents.push_back({begin, end});
    } else if (q.symbols.empty() || q.symbols.back() != missing) {
      q.symbols.push_back(missing);
      q.extents.push_back({begin, end});
    } else {
      q.extents.back().end = end;
    }
  });
  return q;
}

namespace {

bool namesALicense(std::string_view s) {
  return s.find("licen") != std::string_view::npos || s.find("unlicense") != std::string_view::npos;
}

}  // namespace

void templateFreedom(std::span<const Edit> script, const CandidateData& c,
                     std::span<const Extent> extents, std::string_view text,
                     std::vector<uint8_t>& freeInsert, std::vector<uint8_t>& freeDelete) {
  const auto n = static_cast<int32_t>(c.sequence.size());
  const auto m = static_cast<int32_t>(extents.size());
  // Working arrays of the calling thread, reused from diff to diff.
  thread_local std::vector<int32_t> fileOf, before, from;
  freeInsert.assign(static_cast<size_t>(n), 0);
  freeDelete.assign(static_cast<size_t>(m), 0);
  for (int32_t i = 0; i < m; ++i) {
    const Extent& e = extents[static_cast<size_t>(i)];
    if (e.begin == e.end) freeDelete[static_cast<size_t>(i)] = 1;
  }
  if (!c.replaceable.empty() || !c.ownTitle) {
    // The query symbol matched at each candidate position, -1 where the candidate's word is not
    // matched; then the nearest matched positions before and from each position.
    fileOf.assign(static_cast<size_t>(n), -1);
    for (const Edit& e : script) {
      if (e.op != Operation::kEqual) continue;
      for (int32_t k = 0; k < e.len; ++k) fileOf[static_cast<size_t>(e.pos2 + k)] = e.pos1 + k;
    }
    before.resize(static_cast<size_t>(n) + 1);
    from.resize(static_cast<size_t>(n) + 1);
    int32_t last = -1;
    for (int32_t p = 0; p <= n; ++p) {
      before[static_cast<size_t>(p)] = last;
      if (p < n && fileOf[static_cast<size_t>(p)] >= 0) last = p;
    }
    last = n;
    for (int32_t p = n; p >= 0; --p) {
      if (p < n && fileOf[static_cast<size_t>(p)] >= 0) last = p;
      from[static_cast<size_t>(p)] = last;
    }
    // The query symbols [lo, hi) that stand between the candidate's matched words around
    // positions [first, end), and how many bytes they take.
    const auto region = [&](int32_t first, int32_t end) {
      const int32_t left = before[static_cast<size_t>(first)];
      const int32_t right = from[static_cast<size_t>(end)];
      const int32_t lo = left < 0 ? 0 : fileOf[static_cast<size_t>(left)] + 1;
      const int32_t hi = right >= n ? m : fileOf[static_cast<size_t>(right)];
      const int32_t bytes = hi > lo ? extents[static_cast<size_t>(hi - 1)].end -
                                          extents[static_cast<size_t>(lo)].begin
                                    : 0;
      return std::tuple(lo, hi, bytes);
    };
    for (const Replaceable& r : c.replaceable) {
      const auto [lo, hi, bytes] = region(r.first, r.end);
      if (bytes < r.minBytes || bytes > r.maxBytes) continue;
      std::fill(freeInsert.begin() + r.first, freeInsert.begin() + r.end, 1);
      if (hi > lo) std::fill(freeDelete.begin() + lo, freeDelete.begin() + hi, 1);
    }
    if (!c.ownTitle && m > 0) {
      const auto [lo, hi, bytes] = region(0, 0);
      if (lo == 0 && hi > 0 && bytes <= kImplicitTitleBytes) {
        const auto begin = static_cast<size_t>(extents[0].begin);
        const auto end = static_cast<size_t>(extents[static_cast<size_t>(hi - 1)].end);
        const bool ownLines = end >= text.size() || text[end] == '\n';
        if (ownLines && namesALicense(text.substr(begin, end - begin))) {
          std::fill(freeDelete.begin(), freeDelete.begin() + hi, 1);
        }
      }
    }
  }
  for (int32_t p = 0; p < n; ++p)
    freeInsert[static_cast<size_t>(p)] |= c.optional[static_cast<size_t>(p)];
}

int64_t templateDistance(std::span<const Edit> script, const CandidateData& c,
                         std::span<const Extent> extents, std::string_view text,
                         TextPart* matched) {
  if (matched) {
    // The first and the last matched symbol that is a word (empty words are layout).
    *matched = {};
    bool any = false;
    for (const Edit& e : script) {
      if (e.op != Operation::kEqual) continue;
      for (int32_t i = e.pos1; i < e.pos1 + e.len; ++i) {
        const Extent& x = extents[static_cast<size_t>(i)];
        if (x.begin == x.end) continue;
        if (!any) matched->start = static_cast<size_t>(x.begin);
        matched->end = static_cast<size_t>(x.end);
        any = true;
      }
    }
  }
  // Working arrays of the calling thread, reused from diff to diff.
  thread_local std::vector<uint8_t> freeInsert, freeDelete;
  templateFreedom(script, c, extents, text, freeInsert, freeDelete);
  return Levenshtein(script, freeInsert, freeDelete);
}

float confidenceOf(int64_t distance, size_t length) {
  return 1.0f - static_cast<float>(distance) / static_cast<float>(length);
}

float scoreOf(int64_t distance, size_t queryLength, const CandidateData& c) {
  const float score = confidenceOf(distance, c.length());
  return distance >= static_cast<int64_t>(queryLength) ? std::min(score, 0.0f) : score;
}

// The length of the longest common subsequence of b (n symbols, given by the positions of each
// symbol: those of symbol k are positions[symbolStart[k]] up to positions[symbolStart[k + 1]])
// and each prefix a[0, e) for e in `ends` (ascending). Bit-parallel: one pass over a, one word
// operation per 64 symbols of b and step. Symbols of a without positions match nothing.
std::vector<int32_t> lcsOfPrefixes(std::span<const int32_t> a, std::span<const int32_t> ends,
                                   size_t n, std::span<const int32_t> symbolStart,
                                   std::span<const int32_t> positions) {
  std::vector<int32_t> out;
  out.reserve(ends.size());
  const size_t words = (n + 63) / 64;
  std::vector<uint64_t> v(words, ~uint64_t{0}), match(words, 0);
  const uint64_t tailMask =
      n % 64 == 0 ? ~uint64_t{0} : (uint64_t{1} << (n % 64)) - 1;  // b's bits in the last word
  size_t next = 0;
  // The length so far: n less the one bits of v, counted only where an end asks for it.
  auto lcs = [&] {
    size_t ones = 0;
    for (size_t w = 0; w + 1 < words; ++w) ones += static_cast<size_t>(std::popcount(v[w]));
    if (words > 0) ones += static_cast<size_t>(std::popcount(v[words - 1] & tailMask));
    return static_cast<int32_t>(n - ones);
  };
  auto record = [&](size_t done) {
    while (next < ends.size() && static_cast<size_t>(ends[next]) == done) {
      out.push_back(lcs());
      ++next;
    }
  };
  record(0);
  for (size_t i = 0; i < a.size(); ++i) {
    const auto q = static_cast<size_t>(a[i]);
    if (q + 1 < symbolStart.size()) {
      const auto from = static_cast<size_t>(symbolStart[q]);
      const auto to = static_cast<size_t>(symbolStart[q + 1]);
      for (size_t k = from; k < to; ++k) {
        const auto p = static_cast<size_t>(positions[k]);
        match[p >> 6] |= uint64_t{1} << (p & 63);
      }
      // v's zero bits mark the common subsequence: v = (v + (v & match)) | (v & ~match).
      bool carry = false;
      for (size_t w = 0; w < words; ++w) {
        const uint64_t u = v[w] & match[w];
        uint64_t sum;
        const bool c1 = __builtin_add_overflow(v[w], u, &sum);
        const bool c2 = __builtin_add_overflow(sum, uint64_t{carry}, &sum);
        carry = c1 || c2;
        v[w] = sum | (v[w] & ~match[w]);
      }
      for (size_t k = from; k < to; ++k) match[static_cast<size_t>(positions[k]) >> 6] = 0;
    }
    record(i + 1);
  }
  return out;
}

}  // namespace licensedb::internal::db
