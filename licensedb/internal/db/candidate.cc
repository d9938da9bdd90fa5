#include "licensedb/internal/db/candidate_internal.h"

#include <algorithm>
#include <bit>
#include <mutex>

#include "licensedb/internal/db/scoring_internal.h"

namespace licensedb::internal::db {

std::shared_ptr<const CandidateData> makeCandidate(std::string_view text,
                                                   const std::vector<OptionalRange>& ranges) {
  auto c = std::make_shared<CandidateData>();
  c->text.assign(text);
  c->ranges = ranges;
  forEachWord(c->text, [&](std::string_view w) {
    const auto [symbol, inserted] =
        c->symbolByWord.Insert(w, static_cast<int32_t>(c->wordBySymbol.size()));
    if (inserted) c->wordBySymbol.push_back(w);
    const auto at = static_cast<int32_t>(w.data() - c->text.data());
    const bool optional = std::any_of(ranges.begin(), ranges.end(), [&](const OptionalRange& r) {
      return at >= r.first && at < r.second;
    });
    c->optional.push_back(optional ? 1 : 0);
    c->sequence.push_back(symbol);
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

std::vector<int32_t> querySequence(const CandidateData& c, std::string_view t) {
  std::vector<int32_t> q;
  const int32_t missing = c.missing();
  forEachWord(t, [&](std::string_view w) {
    if (const int32_t symbol = c.symbolByWord.Find(w); symbol >= 0) {
      q.push_back(symbol);
    } else if (q.empty() || q.back() != missing) {
      q.push_back(missing);
    }
  });
  return q;
}

float confidenceOf(int64_t distance, size_t queryLength) {
  return 1.0f - static_cast<float>(distance) / static_cast<float>(queryLength);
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
