// The license text query: which known licenses a text holds, found through the MinHash index and
// scored by a word-level edit distance against each candidate's stored text.
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/diff.h"
#include "licensedb/internal/db/query_internal.h"
#include "licensedb/internal/fastlog/fastlog.h"
#include "licensedb/internal/normalize/normalize.h"

namespace licensedb::internal::db {
namespace {

// Stores c under id when it is strictly greater than what is there; an absent license counts as 0.
void mergeOne(Confidences& into, const std::string& id, float c) {
  auto it = into.find(id);
  if (it == into.end()) {
    if (c > 0) into.emplace(id, c);
  } else if (c > it->second) {
    it->second = c;
  }
}

}  // namespace

void mergeConfidences(Confidences& into, const Confidences& from) {
  for (const auto& [id, c] : from) mergeOne(into, id, c);
}

namespace {

// A score at or above this keeps its license and drops the weaker candidates of the same text.
constexpr float kCut = 0.75f;
// Parts shorter than this share of the shortest license text are not scored.
constexpr double kMinPartShare = 0.75;
// Besides its index hits, a section's whole text is scored against the licenses whose signatures
// agree with its own in the most positions: this many of them (twins counting as one), each
// agreeing in at least kWidenShare of the positions.
constexpr size_t kWidenLicenses = 3;
constexpr double kWidenShare = 0.5;

// Calls f on every word of `text`: the pieces between line feeds and single spaces, empty pieces
// included, so that "a  b\n" gives "a", "", "b" and "".
template <class F>
void forEachWord(std::string_view text, F&& f) {
  size_t start = 0;
  while (true) {
    const size_t end = text.find_first_of("\n ", start);
    if (end == std::string_view::npos) {
      f(text.substr(start));
      return;
    }
    f(text.substr(start, end - start));
    start = end + 1;
  }
}

// Keeps only the candidates at or above the cut when at least one reached it.
void applyCut(Confidences& scores) {
  const bool anyStrong =
      std::any_of(scores.begin(), scores.end(), [](const auto& e) { return e.second >= kCut; });
  if (!anyStrong) return;
  std::erase_if(scores, [](const auto& e) { return e.second < kCut; });
}

}  // namespace

double minPartLength(const database& db) {
  return kMinPartShare * static_cast<double>(db.minLicenseLength);
}

HeadContinues continuesIn(const database& db) {
  return [&db](std::string_view before, std::string_view head, std::string_view t,
               size_t lineStart) { return headContinues(db, before, head, t, lineStart); };
}

namespace {

// The licenses whose stored signatures agree with `signature` in the most positions, as
// candidates besides the index hits: the kWidenLicenses best distinct texts that agree in at
// least kWidenShare of the positions, each with every license whose text is the same. This keeps
// a near miss of the index (many agreeing values, but no whole band) a candidate.
std::vector<std::string> widenedCandidates(const database& db,
                                           std::span<const uint64_t> signature) {
  const std::vector<int> agree = db.lsh.Agreements(signature);
  const auto& keys = db.lsh.Keys();
  const int rows = db.lsh.NumBands() * db.lsh.RowsPerBand();
  const int floor = static_cast<int>(std::ceil(kWidenShare * rows));
  // A license filed more than once (with and without its tail) counts by its best entry.
  std::unordered_map<std::string_view, int> best;
  for (size_t k = 0; k < agree.size() && k < keys.size(); ++k) {
    if (agree[k] < floor) continue;
    int& b = best[keys[k]];
    b = std::max(b, agree[k]);
  }
  std::vector<std::pair<int, std::string_view>> ranked;
  ranked.reserve(best.size());
  for (const auto& [id, n] : best) ranked.emplace_back(n, id);
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<std::string> out;
  std::vector<const std::string*> texts;  // the distinct texts taken
  int last = 0;
  for (const auto& [n, id] : ranked) {
    const auto text = db.licenseTexts.find(std::string(id));
    if (text == db.licenseTexts.end()) continue;
    const bool twin = std::any_of(texts.begin(), texts.end(),
                                  [&](const std::string* t) { return *t == text->second; });
    if (!twin) {
      // Twins agree alike; once the last text is taken, only its equals may follow.
      if (texts.size() == kWidenLicenses && n < last) break;
      if (texts.size() == kWidenLicenses) continue;
      texts.push_back(&text->second);
      last = n;
    }
    out.emplace_back(id);
  }
  return out;
}

// Writes one debug item to standard error unbuffered; items of concurrent queries never mix.
void debugWrite(std::string_view item) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  while (!item.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, item.data(), item.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    item.remove_prefix(static_cast<size_t>(n));
  }
}

// The signature of a word-count vector given as (vocabulary index, count) pairs, ascending by
// index so that exact score ties in the hasher always resolve the same way.
std::vector<uint64_t> signatureOf(const database& db,
                                  std::span<const std::pair<int32_t, int32_t>> counts) {
  const int ndocs = static_cast<int>(db.licenseTexts.size());
  std::vector<float> values;
  std::vector<int32_t> indices;
  values.reserve(counts.size());
  indices.reserve(counts.size());
  for (const auto& [index, count] : counts) {
    indices.push_back(index);
    values.push_back(tfidf(count, db.docfreqs[static_cast<size_t>(index)], ndocs));
  }
  return db.hasher.Hash(values, indices);
}

// A candidate's stored text cut into words and mapped to symbols, in order of first appearance.
// Depends only on the text, so it is made once per process and shared.
struct CandidateData {
  std::string text;  // the stored text; the views below point into it
  std::unordered_map<std::string_view, int32_t> symbolByWord;
  std::vector<std::string_view> wordBySymbol;
  std::vector<int32_t> sequence;
  std::vector<int32_t> symbolCounts;    // occurrences of each symbol in sequence
  std::vector<int32_t> requiredCounts;  // occurrences of each symbol outside the optional text
  int32_t required = 0;                 // the number of positions outside the optional text
  std::vector<uint8_t> optional;        // by position: 1 where a file may leave the word out
  std::vector<OptionalRange> ranges;    // the optional byte ranges the data was made with
  std::vector<int32_t> symbolStart;     // positions of symbol k: positions[symbolStart[k] ...]
  std::vector<int32_t> positions;       //   up to symbolStart[k + 1], ascending

  // One past the largest symbol: stands for every word the text lacks.
  int32_t missing() const { return static_cast<int32_t>(wordBySymbol.size()); }
};

// The candidate data of a stored text whose words that start inside `ranges` are optional.
std::shared_ptr<const CandidateData> makeCandidate(std::string_view text,
                                                   const std::vector<OptionalRange>& ranges) {
  auto c = std::make_shared<CandidateData>();
  c->text.assign(text);
  c->ranges = ranges;
  forEachWord(c->text, [&](std::string_view w) {
    auto [it, inserted] =
        c->symbolByWord.try_emplace(w, static_cast<int32_t>(c->wordBySymbol.size()));
    if (inserted) c->wordBySymbol.push_back(w);
    const auto at = static_cast<int32_t>(w.data() - c->text.data());
    const bool optional = std::any_of(ranges.begin(), ranges.end(), [&](const OptionalRange& r) {
      return at >= r.first && at < r.second;
    });
    c->optional.push_back(optional ? 1 : 0);
    c->sequence.push_back(it->second);
  });
  c->symbolCounts.assign(c->wordBySymbol.size(), 0);
  c->requiredCounts.assign(c->wordBySymbol.size(), 0);
  for (size_t p = 0; p < c->sequence.size(); ++p) {
    const auto s = static_cast<size_t>(c->sequence[p]);
    ++c->symbolCounts[s];
    if (!c->optional[p]) {
      ++c->requiredCounts[s];
      ++c->required;
    }
  }
  c->symbolStart.assign(c->wordBySymbol.size() + 1, 0);
  for (size_t k = 0; k < c->symbolCounts.size(); ++k) {
    c->symbolStart[k + 1] = c->symbolStart[k] + c->symbolCounts[k];
  }
  c->positions.resize(c->sequence.size());
  std::vector<int32_t> fill(c->symbolStart.begin(), c->symbolStart.end() - 1);
  for (size_t p = 0; p < c->sequence.size(); ++p) {
    c->positions[static_cast<size_t>(fill[static_cast<size_t>(c->sequence[p])]++)] =
        static_cast<int32_t>(p);
  }
  return c;
}

// Candidate data by stored text and optional ranges, found by the text's content: licenses whose
// texts are the same byte for byte share one entry, so that a query scores them once.
std::shared_ptr<const CandidateData> candidateFor(std::string_view text,
                                                  const std::vector<OptionalRange>& ranges) {
  static std::mutex mu;
  // Keyed by a view of the text each entry holds.
  static std::unordered_map<std::string_view, std::vector<std::shared_ptr<const CandidateData>>>
      cache;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (auto it = cache.find(text); it != cache.end()) {
      for (const auto& data : it->second) {
        if (data->ranges == ranges) return data;
      }
    }
  }
  auto made = makeCandidate(text, ranges);
  std::lock_guard<std::mutex> lock(mu);
  auto& entries = cache[made->text];
  for (const auto& data : entries) {
    if (data->ranges == ranges) return data;  // another thread made it meanwhile
  }
  entries.push_back(made);
  return made;
}

// The query sequence of `t` against a candidate: each word's symbol, a run of words that the
// candidate lacks collapsed into one missing-word symbol.
std::vector<int32_t> querySequence(const CandidateData& c, std::string_view t) {
  std::vector<int32_t> q;
  const int32_t missing = c.missing();
  forEachWord(t, [&](std::string_view w) {
    auto it = c.symbolByWord.find(w);
    if (it != c.symbolByWord.end()) {
      q.push_back(it->second);
    } else if (q.empty() || q.back() != missing) {
      q.push_back(missing);
    }
  });
  return q;
}

float confidenceOf(int64_t distance, size_t queryLength) {
  return 1.0f - static_cast<float>(distance) / static_cast<float>(queryLength);
}

// The diff with each symbol as its word ("!" for the missing-word symbol), deletions in red and
// insertions in green.
std::string renderDiff(const CandidateData& c, std::span<const int32_t> q,
                       std::span<const Edit> script) {
  std::string out;
  auto word = [&](int32_t s) -> std::string_view {
    return s == c.missing() ? std::string_view("!") : c.wordBySymbol[static_cast<size_t>(s)];
  };
  for (size_t k = 0; k < script.size(); ++k) {
    const Edit& e = script[k];
    if (k > 0) out += ' ';
    const bool fromQuery = e.op != Operation::kInsert;
    const std::span<const int32_t> symbols =
        fromQuery ? q.subspan(static_cast<size_t>(e.pos1), static_cast<size_t>(e.len))
                  : std::span<const int32_t>(c.sequence)
                        .subspan(static_cast<size_t>(e.pos2), static_cast<size_t>(e.len));
    if (e.op == Operation::kDelete) out += "\x1b[31m";
    if (e.op == Operation::kInsert) out += "\x1b[32m";
    for (size_t i = 0; i < symbols.size(); ++i) {
      if (i > 0) out += ' ';
      out += word(symbols[i]);
    }
    if (e.op != Operation::kEqual) out += "\x1b[0m";
  }
  out += '\n';
  return out;
}

}  // namespace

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

namespace {

// The fast query of one normalized text. The text is taken apart into lines once; the whole and
// every part cut at a head are line ranges of it. Word counts of parts that share a start grow
// line by line, each candidate's stored text is cut into words once per process and the query
// sequence of a run of parts once per candidate. A diff is skipped only where a lower bound on
// its distance proves that its score cannot change the result.
class SectionScorer {
 public:
  SectionScorer(const database& db, std::string t, HasherRows& rows)
      : db_(db), t_(std::move(t)), rows_(rows) {
    Analyse();
  }

  // The whole text's scores, and with `withParts` every part's merged in.
  Confidences Score(bool withParts) {
    Confidences rs;
    const int32_t last = static_cast<int32_t>(lines_.size()) - 1;
    std::vector<Range> ranges{{0, last, {}}};
    std::vector<TextPart> stray;  // parts that are not line ranges; scored the plain way
    if (withParts && db_.firstLineRe) {
      const double floor = minPartLength(db_);
      for (const TextPart& p : partsAtHeads(*db_.firstLineRe, t_, floor, continuesIn(db_))) {
        const int32_t first = LineStartingAt(p.start);
        const int32_t end = LineEndingAt(p.end);
        if (first < 0 || end < first) {
          stray.push_back(p);
        } else if (first != 0 || end != last) {
          // A part that is the whole text scores as the whole did.
          ranges.push_back({first, end, {}});
        }
      }
    }
    extent_.assign(lines_.size(), -1);
    for (const Range& r : ranges) {
      extent_[static_cast<size_t>(r.first)] =
          std::max(extent_[static_cast<size_t>(r.first)], r.last);
    }
    FindCandidates(ranges);
    std::vector<Prepared> prepared;
    prepared.reserve(ranges.size());
    for (Range& r : ranges) prepared.push_back(Prepare(r));
    // The whole first, as the result starts from its scores; then the parts that may score
    // highest, so that the bars they set spare the diffs of weaker parts. The merged maxima do
    // not depend on the order.
    Settle(ranges[0], prepared[0], /*whole=*/true, rs);
    std::vector<size_t> order;
    for (size_t k = 1; k < ranges.size(); ++k) order.push_back(k);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return prepared[a].best > prepared[b].best; });
    for (size_t k : order) Settle(ranges[k], prepared[k], /*whole=*/false, rs);
    for (const TextPart& p : stray) {
      mergeConfidences(rs,
                       scorePlainly(db_, t_.substr(p.start, p.end - p.start), &widened_, nullptr));
    }
    return rs;
  }

 private:
  // Lines [first, last] of the text, with the candidates that its signature finds.
  struct Range {
    int32_t first;
    int32_t last;
    std::vector<std::string> ids;  // the index hits, then the widened candidates that are not
    size_t hits = 0;               // the number of index hits
  };

  struct Line {
    size_t begin = 0;  // byte offsets in t_, the line feed excluded
    size_t end = 0;
    int32_t wordBegin = 0;  // range in wordIds_
    int32_t wordEnd = 0;
    int32_t relaxBegin = 0;  // range in relaxed_: the line's relaxed words by vocabulary index
    int32_t relaxEnd = 0;
    bool relaxedEmpty = false;  // Relax leaves nothing of the line
  };

  // One candidate as seen from this text.
  struct Candidate {
    std::shared_ptr<const CandidateData> data;
    std::vector<int32_t> symbolOfWord;  // by word id of this text
  };

  // A candidate's query sequence from one start line to the farthest end of a part beginning
  // there, with its length and a lower bound on the distance after each line.
  struct RunSequence {
    std::vector<int32_t> sequence;
    std::vector<int32_t> lengthAfter;
    std::vector<int32_t> boundAfter;
    std::vector<int32_t> lcsAfter;  // longest common subsequence with the candidate; on demand
  };

  struct Scored {
    const std::string* id;
    Candidate* candidate;
    RunSequence* run;
    float hi;    // no score can exceed this
    float base;  // what the result already holds for the license
    bool relevant;
    bool widenedOnly = false;  // not an index hit: counts only at or above the cut
    bool computed = false;
    bool refined = false;
    float score = 0;
  };

  void Analyse() {
    std::unordered_map<std::string_view, int32_t> ids;
    const std::string_view t = t_;
    size_t begin = 0;
    while (true) {
      const size_t lf = t.find('\n', begin);
      Line line;
      line.begin = begin;
      line.end = lf == std::string_view::npos ? t.size() : lf;
      const std::string_view text = t.substr(begin, line.end - begin);
      line.wordBegin = static_cast<int32_t>(wordIds_.size());
      forEachWord(text, [&](std::string_view w) {
        auto [it, inserted] = ids.try_emplace(w, static_cast<int32_t>(words_.size()));
        if (inserted) words_.push_back(w);
        wordIds_.push_back(it->second);
      });
      line.wordEnd = static_cast<int32_t>(wordIds_.size());
      // Relax works line by line: no step of it reaches across a line feed, and a line that it
      // empties loses its line feed too. So the relaxed words of a range of lines are those of
      // each line, except that an emptied line adds its empty word only when it is the last.
      const std::string relaxed = normalize::Relax(text);
      line.relaxedEmpty = relaxed.empty();
      line.relaxBegin = static_cast<int32_t>(relaxed_.size());
      std::map<int32_t, int32_t> counts;
      forEachWord(relaxed, [&](std::string_view w) {
        auto it = db_.tokens.find(std::string(w));
        if (it != db_.tokens.end()) ++counts[it->second];
      });
      relaxed_.insert(relaxed_.end(), counts.begin(), counts.end());
      line.relaxEnd = static_cast<int32_t>(relaxed_.size());
      lines_.push_back(line);
      if (lf == std::string_view::npos) break;
      begin = lf + 1;
    }
  }

  int32_t LineStartingAt(size_t pos) const {
    auto it = std::lower_bound(lines_.begin(), lines_.end(), pos,
                               [](const Line& l, size_t p) { return l.begin < p; });
    if (it == lines_.end() || it->begin != pos) return -1;
    return static_cast<int32_t>(it - lines_.begin());
  }

  int32_t LineEndingAt(size_t pos) const {
    auto it = std::lower_bound(lines_.begin(), lines_.end(), pos,
                               [](const Line& l, size_t p) { return l.end < p; });
    if (it == lines_.end() || it->end != pos) return -2;
    return static_cast<int32_t>(it - lines_.begin());
  }

  std::span<const std::pair<int32_t, int32_t>> RelaxedOf(const Line& line) const {
    return std::span<const std::pair<int32_t, int32_t>>(relaxed_).subspan(
        static_cast<size_t>(line.relaxBegin), static_cast<size_t>(line.relaxEnd - line.relaxBegin));
  }

  // Looks up the candidates of all ranges by their signatures, each dropped once used. Ranges
  // that share a first line are hashed in order of their last line, so the count vector only
  // grows: the relaxed words of each line but the last, unless Relax empties the line, and those
  // of the last line for the one signature.
  void FindCandidates(std::vector<Range>& ranges) {
    std::vector<size_t> order(ranges.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return std::pair(ranges[a].first, ranges[a].last) <
             std::pair(ranges[b].first, ranges[b].last);
    });
    GrowingSignature growing(db_, rows_);
    int32_t first = -1, next = 0;
    for (size_t k : order) {
      Range& r = ranges[k];
      if (r.first != first || r.last < next) {
        growing.Clear();
        first = next = r.first;
      }
      for (; next < r.last; ++next) {
        const Line& line = lines_[static_cast<size_t>(next)];
        if (line.relaxedEmpty) continue;
        for (const auto& [index, count] : RelaxedOf(line)) growing.Add(index, count);
      }
      const std::vector<uint64_t> signature =
          growing.Signature(RelaxedOf(lines_[static_cast<size_t>(r.last)]));
      r.ids = db_.lsh.Query(signature);
      r.hits = r.ids.size();
      if (k == 0) widened_ = widenedCandidates(db_, signature);
    }
    // Every range also takes the whole text's widened candidates.
    for (Range& r : ranges) {
      for (const std::string& id : widened_) {
        if (std::find(r.ids.begin(), r.ids.begin() + static_cast<std::ptrdiff_t>(r.hits), id) ==
            r.ids.begin() + static_cast<std::ptrdiff_t>(r.hits)) {
          r.ids.push_back(id);
        }
      }
    }
  }

  // The candidate of a license; licenses with the same candidate data share one.
  Candidate* CandidateNamed(const std::string& id) {
    auto it = candidates_.find(id);
    if (it != candidates_.end()) return it->second;
    auto text = db_.licenseTexts.find(id);
    if (text == db_.licenseTexts.end()) return nullptr;
    auto data = candidateFor(text->second, optionalRangesOf(db_, id));
    if (auto found = byData_.find(data.get()); found != byData_.end()) {
      candidates_.emplace(id, &found->second);
      return &found->second;
    }
    Candidate c;
    c.data = std::move(data);
    c.symbolOfWord.reserve(words_.size());
    for (std::string_view w : words_) {
      auto s = c.data->symbolByWord.find(w);
      c.symbolOfWord.push_back(s == c.data->symbolByWord.end() ? c.data->missing() : s->second);
    }
    Candidate* shared = &byData_.try_emplace(c.data.get(), std::move(c)).first->second;
    candidates_.emplace(id, shared);
    return shared;
  }

  RunSequence* RunFor(Candidate* c, int32_t first) {
    auto it = runs_.find({c, first});
    if (it != runs_.end()) return &it->second;
    RunSequence run;
    const CandidateData& data = *c->data;
    const int32_t missing = data.missing();
    // Lower bound on the distance: every query symbol beyond the candidate's count of it must be
    // deleted and every candidate symbol before the tail beyond the query's count inserted, and
    // the count of a run of edits is at least its deletions and at least its insertions.
    std::vector<int32_t> queryCounts(static_cast<size_t>(missing), 0);
    int32_t surplus = 0;
    int32_t shortfall = data.required;
    const int32_t last = extent_[static_cast<size_t>(first)];
    for (int32_t k = first; k <= last; ++k) {
      const Line& line = lines_[static_cast<size_t>(k)];
      for (int32_t w = line.wordBegin; w < line.wordEnd; ++w) {
        const int32_t s = c->symbolOfWord[static_cast<size_t>(wordIds_[static_cast<size_t>(w)])];
        if (s == missing) {
          if (!run.sequence.empty() && run.sequence.back() == missing) continue;
          ++surplus;
        } else {
          const int32_t count = ++queryCounts[static_cast<size_t>(s)];
          if (count > data.symbolCounts[static_cast<size_t>(s)]) ++surplus;
          if (count <= data.requiredCounts[static_cast<size_t>(s)]) --shortfall;
        }
        run.sequence.push_back(s);
      }
      run.lengthAfter.push_back(static_cast<int32_t>(run.sequence.size()));
      run.boundAfter.push_back(std::max(surplus, shortfall));
    }
    return &runs_.emplace(std::pair(c, first), std::move(run)).first->second;
  }

  void Compute(Scored& s, int32_t first, int32_t last) {
    s.computed = true;
    auto [it, fresh] = scores_.try_emplace({s.candidate, first, last}, 0.0f);
    if (fresh) {
      const size_t at = static_cast<size_t>(last - first);
      const std::span<const int32_t> q(s.run->sequence.data(),
                                       static_cast<size_t>(s.run->lengthAfter[at]));
      const auto script = DiffSymbols(q, s.candidate->data->sequence);
      if (db_.debug) debugWrite(renderDiff(*s.candidate->data, q, script));
      it->second = confidenceOf(Levenshtein(script, s.candidate->data->optional), q.size());
    }
    s.score = it->second;
  }

  // Tightens a candidate's bound with the common subsequence: every query symbol outside it is
  // deleted and every candidate symbol before the tail outside it inserted.
  void Refine(Scored& s, const Range& range) {
    if (s.refined) return;
    s.refined = true;
    RunSequence& run = *s.run;
    if (run.lcsAfter.empty()) {
      const CandidateData& c = *s.candidate->data;
      run.lcsAfter = lcsOfPrefixes(run.sequence, run.lengthAfter, c.sequence.size(), c.symbolStart,
                                   c.positions);
    }
    const size_t at = static_cast<size_t>(range.last - range.first);
    const int32_t m = run.lengthAfter[at];
    const int32_t n = s.candidate->data->required;
    const int32_t bound = std::max(run.boundAfter[at], std::max(m, n) - run.lcsAfter[at]);
    s.hi = std::min(s.hi, confidenceOf(bound, static_cast<size_t>(m)));
  }

  // A range's candidates with the bound on each one's score.
  struct Prepared {
    std::vector<std::string> ids;
    std::vector<Scored> cands;
    float best = -std::numeric_limits<float>::infinity();  // the highest bound
  };

  Prepared Prepare(Range& range) {
    Prepared p;
    p.ids = std::move(range.ids);
    p.cands.reserve(p.ids.size());
    const size_t at = static_cast<size_t>(range.last - range.first);
    for (size_t k = 0; k < p.ids.size(); ++k) {
      const std::string& id = p.ids[k];
      Candidate* c = CandidateNamed(id);
      if (!c) continue;
      RunSequence* run = RunFor(c, range.first);
      const float hi = confidenceOf(run->boundAfter[at], static_cast<size_t>(run->lengthAfter[at]));
      p.cands.push_back({&id, c, run, hi, 0.0f, false, k >= range.hits});
      p.best = std::max(p.best, hi);
    }
    return p;
  }

  // Scores the range and merges the outcome into rs: for the whole text rs becomes its scores;
  // for a part each score that beats what rs holds replaces it. A candidate is diffed only if
  // its score can matter: either it could beat rs, or it could reach the cut and so decide
  // whether weaker scores of the same part are kept.
  void Settle(const Range& range, Prepared& prepared, bool whole, Confidences& rs) {
    const int32_t first = range.first;
    const int32_t last = range.last;
    if (db_.debug) {
      const size_t begin = lines_[static_cast<size_t>(first)].begin;
      const std::string text = t_.substr(begin, lines_[static_cast<size_t>(last)].end - begin);
      debugWrite("\nqueryAbstractNormed --------\n\n" + text + "\n\n========\n\n" +
                 normalize::Relax(text) + "\n");
    }
    std::vector<Scored>& cands = prepared.cands;
    if (cands.empty()) {
      if (whole) rs.clear();
      return;
    }
    for (Scored& s : cands) {
      s.base = -std::numeric_limits<float>::infinity();
      if (!whole) {
        auto it = rs.find(*s.id);
        s.base = it == rs.end() ? 0.0f : it->second;
      }
      // A widened candidate below the cut never enters the result.
      const float floor = s.widenedOnly ? std::max(s.base, std::nextafter(kCut, 0.0f)) : s.base;
      s.relevant = s.hi > floor;
      if (!whole && s.relevant) {
        // The whole text's candidates are mostly diffed anyway; a part's often are not.
        Refine(s, range);
        s.relevant = s.hi > floor;
      }
    }
    if (std::none_of(cands.begin(), cands.end(), [](const Scored& s) { return s.relevant; })) {
      if (whole) rs.clear();
      return;
    }
    // Candidates that could beat rs and reach the cut.
    bool cut = false;
    for (Scored& s : cands) {
      if (s.relevant && s.hi >= kCut) {
        Compute(s, first, last);
        cut = cut || s.score >= kCut;
      }
    }
    if (!cut) {
      // Weaker scores are kept only if nothing reaches the cut: find out whether anything does,
      // when that can matter at all.
      const bool weakerMatter = std::any_of(cands.begin(), cands.end(), [](const Scored& s) {
        return s.relevant && !s.widenedOnly && (!s.computed || s.score > s.base);
      });
      if (!weakerMatter) {
        if (whole) rs.clear();
        return;
      }
      std::vector<Scored*> deciders;
      for (Scored& s : cands) {
        if (!s.relevant && s.hi >= kCut && !whole) Refine(s, range);
        if (!s.relevant && s.hi >= kCut) deciders.push_back(&s);
      }
      std::sort(deciders.begin(), deciders.end(),
                [](const Scored* a, const Scored* b) { return a->hi > b->hi; });
      for (Scored* s : deciders) {
        Compute(*s, first, last);
        if (s->score >= kCut) {
          cut = true;
          break;
        }
      }
      if (!cut) {
        for (Scored& s : cands) {
          if (s.relevant && !s.computed) Compute(s, first, last);
        }
      }
    }
    if (whole) rs.clear();
    for (const Scored& s : cands) {
      if (!s.relevant || !s.computed) continue;
      if ((cut || s.widenedOnly) && s.score < kCut) continue;
      if (whole) {
        rs[*s.id] = s.score;
      } else {
        mergeOne(rs, *s.id, s.score);
      }
    }
  }

  const database& db_;
  const std::string t_;
  HasherRows& rows_;
  std::vector<Line> lines_;
  std::vector<std::string_view> words_;  // distinct words of t_, by word id
  std::vector<int32_t> wordIds_;         // the words of t_ in order
  // (vocabulary index, count) of the relaxed words of each line, ascending by index.
  std::vector<std::pair<int32_t, int32_t>> relaxed_;
  std::vector<int32_t> extent_;       // by first line: the last line of any range from there
  std::vector<std::string> widened_;  // the whole text's widened candidates

  std::unordered_map<std::string, Candidate*> candidates_;
  std::map<const CandidateData*, Candidate> byData_;
  // Scores already computed, by candidate and range (first and last line).
  std::map<std::tuple<const Candidate*, int32_t, int32_t>, float> scores_;
  std::map<std::pair<const Candidate*, int32_t>, RunSequence> runs_;  // by candidate, first line
};

}  // namespace

namespace {

// Whether (score, index) comes before (bestScore, bestIndex): a lower score wins, and among equal
// scores the lower index, as it comes first in the hasher's input.
inline bool beats(float score, int32_t index, float bestScore, int32_t bestIndex) {
  return score < bestScore || (score == bestScore && index < bestIndex);
}

// floor of a float, equal to flooring it widened to a double (the sign of a zero aside, which
// no later step can see); without a library call, so that the loop over samples vectorises.
inline float floorFloat(float x) {
  if (!(std::fabs(x) < 0x1p23f)) return x;  // whole already, or not a number
  const float whole = static_cast<float>(static_cast<int32_t>(x));
  return whole > x ? whole - 1.0f : whole;
}

// The hasher's packing of a best t and index into one hash value.
uint64_t packHash(float t, int32_t index, int bitness) {
  int64_t whole = 0;
  if (t >= 0x1p63f) {
    whole = std::numeric_limits<int64_t>::max();
  } else if (t >= -0x1p63f) {
    whole = static_cast<int64_t>(t);
  } else if (t < 0) {
    whole = std::numeric_limits<int64_t>::min();
  }
  const uint64_t ut = static_cast<uint64_t>(whole);
  const uint64_t j = static_cast<uint32_t>(index);
  switch (bitness) {
    case 32:
      return static_cast<uint32_t>((ut << 16) | j);
    case 16:
      return static_cast<uint16_t>((ut << 8) | j);
    default:
      return (ut << 32) | j;
  }
}

}  // namespace

HasherRows::HasherRows(const database& db)
    : db_(db),
      samples_(static_cast<size_t>(std::max(db.hasher.SampleSize(), 0))),
      rowOf_(db.docfreqs.size(), -1) {}

const float* HasherRows::Row(int32_t index) {
  int32_t& row = rowOf_[static_cast<size_t>(index)];
  if (row < 0) {
    row = static_cast<int32_t>(params_.size() / (3 * samples_));
    params_.resize(params_.size() + 3 * samples_);
    float* p = params_.data() + static_cast<size_t>(row) * 3 * samples_;
    for (size_t s = 0; s < samples_; ++s) {
      const auto q = db_.hasher.ParametersAt(static_cast<int>(s), index);
      p[s] = q.r;
      p[samples_ + s] = q.lnC;
      p[2 * samples_ + s] = static_cast<float>(q.beta) / 65535.0f;
    }
  }
  return params_.data() + static_cast<size_t>(row) * 3 * samples_;
}

GrowingSignature::GrowingSignature(const database& db, HasherRows& rows)
    : db_(db),
      rows_(rows),
      samples_(static_cast<size_t>(std::max(db.hasher.SampleSize(), 0))),
      ndocs_(static_cast<int>(db.licenseTexts.size())),
      slotOf_(db.docfreqs.size(), -1) {
  Clear();
}

void GrowingSignature::Clear() {
  for (int32_t index : slotIndex_) slotOf_[static_cast<size_t>(index)] = -1;
  slotIndex_.clear();
  slotCount_.clear();
  slotMark_.clear();
  slotScore_.clear();
  slotT_.clear();
  bestScore_.assign(samples_, std::numeric_limits<float>::max());
  bestT_.assign(samples_, 0.0f);
  bestIndex_.assign(samples_, 0);
  bestSlot_.assign(samples_, -1);
}

// The hasher's per-sample score and level of one word occurring `count` times.
void GrowingSignature::ScoreWord(int32_t index, int32_t count, float* scores, float* ts) {
  // A word of the last signature's extra words at the same count scores as it did there; this
  // is the common case of a growing run, where the last line of one part joins the next.
  for (size_t k = 0; k < lastExtra_.size(); ++k) {
    if (lastExtra_[k].first == index && lastExtra_[k].second == count) {
      std::copy_n(extraScore_.data() + k * samples_, samples_, scores);
      std::copy_n(extraT_.data() + k * samples_, samples_, ts);
      return;
    }
  }
  const float weight = tfidf(count, db_.docfreqs[static_cast<size_t>(index)], ndocs_);
  const float lv = fastlog::Log(weight);
  const float* r = rows_.Row(index);
  const float* lnC = r + samples_;
  const float* beta = r + 2 * samples_;
  size_t s = 0;
#if defined(__SSE2__)
  // Four samples at a time, each operation rounded as the scalar one below.
  const __m128 lvs = _mm_set1_ps(lv);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 whole = _mm_set1_ps(0x1p23f);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  for (; s + 4 <= samples_; s += 4) {
    const __m128 rv = _mm_loadu_ps(r + s);
    const __m128 bv = _mm_loadu_ps(beta + s);
    const __m128 x = _mm_add_ps(_mm_div_ps(lvs, rv), bv);
    __m128 f = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    f = _mm_sub_ps(f, _mm_and_ps(_mm_cmpgt_ps(f, x), one));
    // x itself where it is whole already (magnitude 2^23 or more) or not a number.
    const __m128 keep = _mm_cmpnlt_ps(_mm_and_ps(x, magnitude), whole);
    const __m128 t = _mm_or_ps(_mm_and_ps(keep, x), _mm_andnot_ps(keep, f));
    const __m128 score =
        _mm_sub_ps(_mm_sub_ps(_mm_loadu_ps(lnC + s), _mm_mul_ps(_mm_sub_ps(t, bv), rv)), rv);
    _mm_storeu_ps(scores + s, score);
    _mm_storeu_ps(ts + s, t);
  }
#endif
  for (; s < samples_; ++s) {
    const float t = floorFloat(lv / r[s] + beta[s]);
    scores[s] = (lnC[s] - (t - beta[s]) * r[s]) - r[s];
    ts[s] = t;
  }
}

// Recomputes the best of sample `s` over the counted words whose mark is not `skipMark`.
void GrowingSignature::Rescan(size_t s, int32_t skipMark) {
  float best = std::numeric_limits<float>::max();
  float bestT = 0;
  int32_t bestIndex = 0, bestSlot = -1;
  for (size_t k = 0; k < slotIndex_.size(); ++k) {
    if (slotMark_[k] == skipMark) continue;
    const float score = slotScore_[k * samples_ + s];
    if (beats(score, slotIndex_[k], best, bestIndex)) {
      best = score;
      bestT = slotT_[k * samples_ + s];
      bestIndex = slotIndex_[k];
      bestSlot = static_cast<int32_t>(k);
    }
  }
  bestScore_[s] = best;
  bestT_[s] = bestT;
  bestIndex_[s] = bestIndex;
  bestSlot_[s] = bestSlot;
}

void GrowingSignature::Add(int32_t index, int32_t delta) {
  int32_t& slotRef = slotOf_[static_cast<size_t>(index)];
  if (slotRef < 0) {
    slotRef = static_cast<int32_t>(slotIndex_.size());
    slotIndex_.push_back(index);
    slotCount_.push_back(delta);
    slotMark_.push_back(0);
    slotScore_.resize(slotScore_.size() + samples_);
    slotT_.resize(slotT_.size() + samples_);
    const size_t at = static_cast<size_t>(slotRef) * samples_;
    ScoreWord(index, delta, slotScore_.data() + at, slotT_.data() + at);
    for (size_t s = 0; s < samples_; ++s) {
      if (beats(slotScore_[at + s], index, bestScore_[s], bestIndex_[s])) {
        bestScore_[s] = slotScore_[at + s];
        bestT_[s] = slotT_[at + s];
        bestIndex_[s] = index;
        bestSlot_[s] = slotRef;
      }
    }
    return;
  }
  const int32_t slot = slotRef;
  slotCount_[static_cast<size_t>(slot)] += delta;
  tmpScore_.resize(samples_);
  tmpT_.resize(samples_);
  ScoreWord(index, slotCount_[static_cast<size_t>(slot)], tmpScore_.data(), tmpT_.data());
  const size_t at = static_cast<size_t>(slot) * samples_;
  for (size_t s = 0; s < samples_; ++s) {
    const float before = slotScore_[at + s];
    const float now = tmpScore_[s];
    slotScore_[at + s] = now;
    slotT_[at + s] = tmpT_[s];
    if (bestSlot_[s] == slot) {
      if (now <= before) {
        bestScore_[s] = now;
        bestT_[s] = tmpT_[s];
      } else {
        Rescan(s, -1);  // the best word got worse: any word may be best now
      }
    } else if (beats(now, index, bestScore_[s], bestIndex_[s])) {
      bestScore_[s] = now;
      bestT_[s] = tmpT_[s];
      bestIndex_[s] = index;
      bestSlot_[s] = slot;
    }
  }
}

std::vector<uint64_t> GrowingSignature::Signature(
    std::span<const std::pair<int32_t, int32_t>> extra) {
  ++mark_;
  const size_t n = extra.size();
  lastExtra_.clear();  // the buffers below are about to change
  extraScore_.resize(n * samples_);
  extraT_.resize(n * samples_);
  std::vector<int32_t> extraOfSlot;  // (slot, k) for the extra words already counted
  std::vector<std::pair<int32_t, int32_t>> counted;  // (index, count) of each extra word
  for (size_t k = 0; k < n; ++k) {
    const auto [index, delta] = extra[k];
    const int32_t slot = slotOf_[static_cast<size_t>(index)];
    int32_t count = delta;
    if (slot >= 0) {
      count += slotCount_[static_cast<size_t>(slot)];
      slotMark_[static_cast<size_t>(slot)] = mark_;
      extraOfSlot.push_back(slot);
      extraOfSlot.push_back(static_cast<int32_t>(k));
    }
    ScoreWord(index, count, extraScore_.data() + k * samples_, extraT_.data() + k * samples_);
    counted.emplace_back(index, count);
  }
  std::vector<uint64_t> signature(samples_);
  for (size_t s = 0; s < samples_; ++s) {
    float best = bestScore_[s];
    float bestT = bestT_[s];
    int32_t bestIndex = bestIndex_[s];
    const int32_t bestSlot = bestSlot_[s];
    if (bestSlot >= 0 && slotMark_[static_cast<size_t>(bestSlot)] == mark_) {
      // The best counted word occurs again in `extra`, with another score.
      size_t k = 0;
      for (size_t e = 0; e < extraOfSlot.size(); e += 2) {
        if (extraOfSlot[e] == bestSlot) k = static_cast<size_t>(extraOfSlot[e + 1]);
      }
      const float now = extraScore_[k * samples_ + s];
      if (now <= best) {
        best = now;
        bestT = extraT_[k * samples_ + s];
      } else {
        // Best of the counted words that `extra` leaves alone; the others come below.
        const float keepScore = bestScore_[s], keepT = bestT_[s];
        const int32_t keepIndex = bestIndex_[s], keepSlot = bestSlot_[s];
        Rescan(s, mark_);
        best = bestScore_[s];
        bestT = bestT_[s];
        bestIndex = bestIndex_[s];
        bestScore_[s] = keepScore;
        bestT_[s] = keepT;
        bestIndex_[s] = keepIndex;
        bestSlot_[s] = keepSlot;
      }
    }
    for (size_t k = 0; k < n; ++k) {
      const float score = extraScore_[k * samples_ + s];
      if (beats(score, extra[k].first, best, bestIndex)) {
        best = score;
        bestT = extraT_[k * samples_ + s];
        bestIndex = extra[k].first;
      }
    }
    signature[s] = packHash(bestT, bestIndex, db_.hasher.Bitness);
  }
  lastExtra_ = std::move(counted);
  return signature;
}

std::vector<TextPart> findAllSpans(const RE2& re, std::string_view text) {
  std::vector<TextPart> spans;
  const re2::StringPiece input(text.data(), text.size());
  size_t pos = 0;
  size_t prevEnd = std::string_view::npos;
  while (pos <= text.size()) {
    re2::StringPiece m;
    if (!re.Match(input, pos, text.size(), RE2::UNANCHORED, &m, 1)) break;
    const size_t start = static_cast<size_t>(m.data() - text.data());
    const size_t end = start + m.size();
    bool accept = true;
    if (end == start) {
      if (start == prevEnd) accept = false;
      // Step over one whole UTF-8 character, or one byte of an invalid sequence.
      size_t width = 1;
      if (start < text.size()) {
        const auto lead = static_cast<unsigned char>(text[start]);
        const size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        size_t k = 1;
        while (k < want && start + k < text.size() &&
               (static_cast<unsigned char>(text[start + k]) & 0xC0) == 0x80) {
          ++k;
        }
        if (k == want) width = want;
      }
      pos = start + width;
    } else {
      pos = end;
    }
    prevEnd = end;
    if (accept) spans.push_back({start, end});
  }
  return spans;
}

bool headContinues(const database& db, std::string_view before, std::string_view head,
                   std::string_view t, size_t lineStart) {
  if (auto it = db.innerHeads.find(std::string(before));
      it != db.innerHeads.end() && it->second.contains(std::string(head))) {
    return true;
  }
  if (lineStart == 0 || lineStart > t.size() || t[lineStart - 1] != '\n') return false;
  auto licenses = db.headLicenses.find(std::string(before));
  if (licenses == db.headLicenses.end()) return false;
  // The last words of the line before and the first words of this one, joined by a space.
  constexpr int kWordsBefore = 3, kWordsAfter = 6;
  const size_t prevEnd = lineStart - 1;  // the line feed that ends the line before
  const size_t lf = prevEnd == 0 ? std::string_view::npos : t.rfind('\n', prevEnd - 1);
  const size_t prevBegin = lf == std::string_view::npos ? 0 : lf + 1;
  const std::string_view prev = t.substr(prevBegin, prevEnd - prevBegin);
  size_t from = prev.size();
  for (int k = 0; k < kWordsBefore && from > 0; ++k) {
    const size_t space = prev.rfind(' ', from - 1);
    from = space == std::string_view::npos ? 0 : space;
  }
  const std::string_view tail = prev.substr(from == 0 ? 0 : from + 1);
  const size_t lineEnd = std::min(t.find('\n', lineStart), t.size());
  const std::string_view whole = t.substr(lineStart, lineEnd - lineStart);
  size_t to = 0;
  for (int k = 0; k < kWordsAfter && to != std::string_view::npos; ++k) {
    to = whole.find(' ', k == 0 ? 0 : to + 1);
  }
  const std::string_view line = to == std::string_view::npos ? whole : whole.substr(0, to);
  if (tail.empty() || line.empty()) return false;
  const std::string needle = std::string(tail) + ' ' + std::string(line);
  for (const std::string& id : licenses->second) {
    const std::string_view text = db.licenseTexts.at(id);
    for (size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + 1)) {
      const size_t after = at + needle.size();
      const bool wordStart = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n';
      const bool wordEnd = after == text.size() || text[after] == ' ' || text[after] == '\n';
      if (wordStart && wordEnd) return true;
    }
  }
  return false;
}

std::vector<TextPart> partsAtHeads(const RE2& firstLineRe, std::string_view t, double minLength,
                                   const HeadContinues& continues) {
  const auto matches = findAllSpans(firstLineRe, t);
  // Each match's head, and whether it is an inner head of the head before it, taken as that one.
  std::vector<std::string_view> heads(matches.size());
  std::vector<bool> inner(matches.size(), false);
  std::string_view prevHead;
  for (size_t k = 0; k < matches.size(); ++k) {
    const TextPart& m = matches[k];
    if (m.start == m.end) continue;
    std::string_view head = t.substr(m.start, m.end - m.start);
    if (head.front() == '\n') head.remove_prefix(1);
    const size_t lineStart = t[m.start] == '\n' ? m.start + 1 : m.start;
    if (continues && !prevHead.empty() && head != prevHead &&
        continues(prevHead, head, t, lineStart)) {
      head = prevHead;
      inner[k] = true;
    }
    heads[k] = prevHead = head;
  }
  std::vector<TextPart> parts;
  prevHead = {};
  size_t prevStart = 0;
  for (size_t k = 0; k < matches.size(); ++k) {
    const TextPart& m = matches[k];
    if (m.start == m.end) continue;
    const std::string_view head = heads[k];
    size_t start = head == prevHead ? prevStart : m.start;
    if (start < t.size() && t[start] == '\n') ++start;
    const size_t end = k + 1 < matches.size() ? matches[k + 1].start : t.size();
    prevHead = head;
    prevStart = start;
    // A part that an inner head right after it extends is scored only at its full length.
    if (k + 1 < matches.size() && inner[k + 1]) continue;
    const size_t length = end > start ? end - start : 0;
    if (static_cast<double>(length) < minLength) continue;
    parts.push_back({start, std::max(start, end)});
  }
  return parts;
}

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
    const std::string& vText = db.licenseTexts.at(v);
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
      auto index = db.tokens.find(word);
      if (index == db.tokens.end()) continue;
      const int docfreq = db.docfreqs[static_cast<size_t>(index->second)];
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

}  // namespace

// The last steps over a whole file's merged result: where some license has a text score at the
// cut or above, a license that is above the cut only through URL evidence is lowered to the cut;
// then common licenses go before variants that the text does not show.
void finishFile(const database& db, std::string_view text, const Confidences& textScores,
                Confidences& result) {
  const bool strongText = std::any_of(textScores.begin(), textScores.end(),
                                      [](const auto& e) { return e.second >= kCut; });
  if (strongText) {
    for (auto& [id, c] : result) {
      auto it = textScores.find(id);
      if (c > kCut && (it == textScores.end() || it->second < kCut)) c = kCut;
    }
  }
  preferCommonLicenses(db, text, result);
}

Confidences scorePlainly(const database& db, const std::string& normalized,
                         const std::vector<std::string>* inherited,
                         std::vector<std::string>* widened) {
  const std::string relaxed = normalize::Relax(normalized);
  if (db.debug) {
    debugWrite("\nqueryAbstractNormed --------\n\n" + normalized + "\n\n========\n\n" + relaxed +
               "\n");
  }
  std::map<int32_t, int32_t> counts;
  forEachWord(relaxed, [&](std::string_view w) {
    auto it = db.tokens.find(std::string(w));
    if (it != db.tokens.end()) ++counts[it->second];
  });
  const std::vector<std::pair<int32_t, int32_t>> pairs(counts.begin(), counts.end());
  const std::vector<uint64_t> signature = signatureOf(db, pairs);
  const auto hits = db.lsh.Query(signature);
  // A whole text widens its own candidates; a part inherits those of its whole.
  std::vector<std::string> own;
  if (!inherited) {
    own = widenedCandidates(db, signature);
    inherited = &own;
  }
  std::vector<std::string> ids = hits;
  for (const std::string& id : *inherited) {
    if (std::find(hits.begin(), hits.end(), id) == hits.end()) ids.push_back(id);
  }
  Confidences result;
  for (size_t k = 0; k < ids.size(); ++k) {
    const std::string& id = ids[k];
    auto text = db.licenseTexts.find(id);
    if (text == db.licenseTexts.end()) continue;
    const auto candidate = makeCandidate(text->second, optionalRangesOf(db, id));
    const auto query = querySequence(*candidate, normalized);
    const auto script = DiffSymbols(query, candidate->sequence);
    if (db.debug) debugWrite(renderDiff(*candidate, query, script));
    const float score = confidenceOf(Levenshtein(script, candidate->optional), query.size());
    // A candidate that only the widening brought counts only where it reaches the cut.
    if (k >= hits.size() && score < kCut) continue;
    result[id] = score;
  }
  applyCut(result);
  if (widened) *widened = std::move(own);
  return result;
}

namespace {

Confidences sectionScores(const database& db, std::string_view section, HasherRows& rows) {
  return SectionScorer(db, normalize::LicenseText(section, 1), rows).Score(/*withParts=*/true);
}

}  // namespace

Confidences database::QueryLicenseText(std::string_view text) const {
  Confidences result, textScores;
  HasherRows rows(*this);  // the sections share most of their words
  for (const std::string& section : normalize::Split(text)) {
    Confidences scores = sectionScores(*this, section, rows);
    mergeConfidences(textScores, scores);
    addURLMatches(scores, section);
    mergeConfidences(result, scores);
  }
  finishFile(*this, text, textScores, result);
  return result;
}

Confidences database::queryLicenseAbstract(std::string_view section) const {
  HasherRows rows(*this);
  Confidences result = sectionScores(*this, section, rows);
  addURLMatches(result, section);
  return result;
}

Confidences database::queryLicenseAbstractNormalized(const std::string& normalized) const {
  HasherRows rows(*this);
  return SectionScorer(*this, normalized, rows).Score(/*withParts=*/false);
}

void database::addURLMatches(Confidences& result, std::string_view text) const {
  for (const std::string& id : scanForURLs(text)) {
    if (debug) debugWrite("URL: " + id + "\n");
    auto it = result.find(id);
    const float c = it == result.end() ? 0.0f : it->second;
    if (c < kCut) result[id] = c == 0 ? 1.0f : kCut;
  }
}

std::unordered_set<std::string> database::scanForURLs(std::string_view text) const {
  std::unordered_set<std::string> found;
  if (!urlRe) return found;
  for (const TextPart& m : findAllSpans(*urlRe, text)) {
    auto it = idByURL.find(std::string(text.substr(m.start, m.end - m.start)));
    if (it != idByURL.end()) found.insert(it->second);
  }
  return found;
}

}  // namespace licensedb::internal::db
