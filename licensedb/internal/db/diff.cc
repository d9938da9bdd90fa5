#include "licensedb/internal/db/diff.h"

#include "licensedb/internal/db/diff_internal.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace licensedb::internal::db {
namespace {

using Clock = std::chrono::steady_clock;

// Length of the common prefix of x[x0, x1) and y[y0, y1).
int32_t CommonPrefix(std::span<const int32_t> x, int32_t x0, int32_t x1, std::span<const int32_t> y,
                     int32_t y0, int32_t y1) {
  const int32_t n = std::min(x1 - x0, y1 - y0);
  const auto* px = x.data() + x0;
  const auto* py = y.data() + y0;
  return static_cast<int32_t>(std::mismatch(px, px + n, py).first - px);
}

// Length of the common suffix of x[x0, x1) and y[y0, y1).
int32_t CommonSuffix(std::span<const int32_t> x, int32_t x0, int32_t x1, std::span<const int32_t> y,
                     int32_t y0, int32_t y1) {
  const int32_t n = std::min(x1 - x0, y1 - y0);
  int32_t k = 0;
  while (k < n && x[x1 - 1 - k] == y[y1 - 1 - k]) ++k;
  return k;
}

// The symbols a run stands for.
std::span<const int32_t> Symbols(std::span<const int32_t> a, std::span<const int32_t> b,
                                 const Edit& e) {
  return e.op == Operation::kInsert ? b.subspan(e.pos2, e.len) : a.subspan(e.pos1, e.len);
}

// Appends a run of several deletions and insertions, from (p1, p2) on, as at most one deletion
// and one insertion, then `eq`, the equality that closes it. Where the run both deletes and
// inserts, their common prefix joins the equality before the run and their common suffix `eq`.
void AppendJoinedRun(std::span<const int32_t> a, std::span<const int32_t> b, int32_t p1, int32_t p2,
                     int32_t lenDelete, int32_t lenInsert, bool deletesAndInserts, Edit eq,
                     std::vector<Edit>& res) {
  if (deletesAndInserts) {
    const int32_t prefix = CommonPrefix(b, p2, p2 + lenInsert, a, p1, p1 + lenDelete);
    if (prefix != 0) {
      if (!res.empty()) {
        assert(res.back().op == Operation::kEqual);
        res.back().len += prefix;
      } else {
        res.push_back({Operation::kEqual, p1, p2, prefix});
      }
      p1 += prefix;
      p2 += prefix;
      lenDelete -= prefix;
      lenInsert -= prefix;
    }
    const int32_t suffix = CommonSuffix(b, p2, p2 + lenInsert, a, p1, p1 + lenDelete);
    if (suffix != 0) {
      eq.pos1 -= suffix;
      eq.pos2 -= suffix;
      eq.len += suffix;
      lenDelete -= suffix;
      lenInsert -= suffix;
    }
  }
  if (lenDelete != 0) res.push_back({Operation::kDelete, p1, p2, lenDelete});
  if (lenInsert != 0) res.push_back({Operation::kInsert, p1 + lenDelete, p2, lenInsert});
  // The closing equality stays apart, even next to an equality, as this kind of diff does.
  res.push_back(eq);
}

// `list` with each run of deletions and insertions between two equalities joined into at most
// one deletion and one insertion (AppendJoinedRun), and adjacent equalities merged.
std::vector<Edit> JoinRuns(std::span<const int32_t> a, std::span<const int32_t> b,
                           const std::vector<Edit>& list) {
  std::vector<Edit> res;
  res.reserve(list.size() + 1);
  const size_t end = list.size();
  size_t i = 0;
  while (i <= end) {
    const size_t runStart = i;
    int32_t countDelete = 0, countInsert = 0, lenDelete = 0, lenInsert = 0;
    for (; i < end && list[i].op != Operation::kEqual; ++i) {
      if (list[i].op == Operation::kDelete) {
        ++countDelete;
        lenDelete += list[i].len;
      } else {
        ++countInsert;
        lenInsert += list[i].len;
      }
    }
    if (i == end && runStart == end) break;
    const int32_t p1 = runStart < end ? list[runStart].pos1 : 0;
    const int32_t p2 = runStart < end ? list[runStart].pos2 : 0;
    // The equality that closes the run; past the end, an empty one that is dropped unless
    // the run's common suffix lands in it.
    const Edit eq = i < end ? list[i] : Edit{Operation::kEqual, p1 + lenDelete, p2 + lenInsert, 0};
    const int32_t count = countDelete + countInsert;
    if (count > 1) {
      AppendJoinedRun(a, b, p1, p2, lenDelete, lenInsert, countDelete != 0 && countInsert != 0, eq,
                      res);
    } else if (count == 1) {
      res.push_back(list[runStart]);
      res.push_back(eq);
    } else if (!res.empty() && res.back().op == Operation::kEqual) {
      res.back().len += eq.len;
    } else {
      res.push_back(eq);
    }
    ++i;
  }
  if (!res.empty() && res.back().len == 0) res.pop_back();
  return res;
}

// Shifts single edits between two equalities sideways over one of them where that removes it:
// A<ins>BA</ins>C becomes <ins>AB</ins>AC, A<ins>CB</ins>C becomes AC<ins>BC</ins>. Returns
// whether a shift was made.
bool ShiftSingleEdits(std::span<const int32_t> a, std::span<const int32_t> b,
                      std::vector<Edit>& res) {
  bool changes = false;
  for (size_t ptr = 1; ptr + 1 < res.size(); ++ptr) {
    Edit& prev = res[ptr - 1];
    Edit& cur = res[ptr];
    Edit& next = res[ptr + 1];
    if (prev.op != Operation::kEqual || next.op != Operation::kEqual) continue;
    const auto text = Symbols(a, b, cur);
    const auto before = Symbols(a, b, prev);
    const auto after = Symbols(a, b, next);
    if (text.size() >= before.size() &&
        std::equal(before.begin(), before.end(), text.end() - before.size())) {
      const int32_t p = prev.len;
      cur.pos1 -= p;
      cur.pos2 -= p;
      next.pos1 -= p;
      next.pos2 -= p;
      next.len += p;
      res.erase(res.begin() + static_cast<ptrdiff_t>(ptr - 1));
      changes = true;
    } else if (text.size() >= after.size() &&
               std::equal(after.begin(), after.end(), text.begin())) {
      const int32_t n = next.len;
      prev.len += n;
      cur.pos1 += n;
      cur.pos2 += n;
      res.erase(res.begin() + static_cast<ptrdiff_t>(ptr + 1));
      changes = true;
    }
  }
  return changes;
}

// One pass of the clean-up: JoinRuns, then ShiftSingleEdits. Returns whether a shift was made, in
// which case the list is merged again.
bool MergePass(std::span<const int32_t> a, std::span<const int32_t> b, std::vector<Edit>& list) {
  list = JoinRuns(a, b, list);
  return ShiftSingleEdits(a, b, list);
}

// The furthest x that one direction's paths reach on each diagonal, by the diagonal's offset in
// the path array; kept in two halves by the offset's parity, so that the diagonals of one round
// (two offsets apart) stand side by side, and those of the round before beside them.
struct Frontier {
  std::array<int32_t*, 2> half;
  int32_t Get(int32_t o) const { return half[o & 1][o >> 1]; }
  void Set(int32_t o, int32_t x) const { half[o & 1][o >> 1] = x; }
  // The half that holds offset o, from o's own slot on.
  int32_t* From(int32_t o) const { return half[o & 1] + (o >> 1); }
};

// How a run of chunks ended.
enum class Chunk : int8_t {
  kDone,    // every whole chunk up to the bound walked and stored; no overlap
  kSplit,   // the paths overlap on a diagonal of a chunk: the split is set
  kScalar,  // a path of the chunk at k runs off the right of the grid: nothing of it stored
};

// A run of chunks of one bisection round: each chunk kLanes diagonals k, k + 2, ... of round d,
// none of them -d or d and all inside the round's range. What each diagonal's step does is the
// scalar step's, for all of them at once; a diagonal whose path runs off the right of the grid
// changes the range of the round under way, so that chunk is left to the scalar steps.
struct ChunkTask {
  const int32_t* x;
  const int32_t* y;
  int32_t n, m;
  int32_t k;     // in: the first diagonal; out: the first diagonal not walked
  int32_t last;  // the highest diagonal that a chunk may hold
  // The path values of diagonal k - 1 and those after it, two apart; where those of diagonal k
  // and after go; both move on with k.
  const int32_t* neighbors;
  int32_t* own;
  bool check;               // whether this direction looks for the overlap
  const int32_t* opposite;  // the other direction's half that holds the opposite diagonals
  int32_t oppositeEnd;      // its slots, before which and after which kChunkPadding more lie
  int32_t vOffset, vLength;
  int32_t delta;
  // Out: the rise of the round's start (2 for each path that ran off the bottom) and the split.
  int32_t startRise = 0;
  int32_t splitX = 0, splitY = 0;
};
using ChunkFn = Chunk (*)(ChunkTask&);

// Path slots before the first diagonal and after the last that a chunk may read.
constexpr size_t kChunkPadding = 32;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LICENSEDB_DIFF_CHUNKS 1
// g++ 12 reports the intrinsics' own undefined vectors as uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The symbols of `seq` at the 16 positions `at` (those of `inside`; 0 elsewhere). The positions
// of neighbouring diagonals lie close together, mostly one apart: where all 16 fall in 32 slots
// of the sequence from `from`, two loads and a permutation take them, else a gather does.
__attribute__((target("avx512f"))) inline __m512i SymbolsAt(const int32_t* seq, int32_t length,
                                                            __m512i at, __mmask16 inside,
                                                            int32_t from) {
  if (from >= 0 && from <= length - 32) {
    const __m512i rel = _mm512_sub_epi32(at, _mm512_set1_epi32(from));
    if (_mm512_mask_cmpge_epu32_mask(inside, rel, _mm512_set1_epi32(32)) == 0) {
      const __m512i lo = _mm512_loadu_si512(seq + from);
      const __m512i hi = _mm512_loadu_si512(seq + from + 16);
      return _mm512_maskz_permutex2var_epi32(inside, lo, rel, hi);
    }
  }
  return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside, at, seq, 4);
}

// Chunks of 16 diagonals with AVX-512 (kReverse: the reverse paths, which compare the sequences
// from their ends).
template <bool kReverse>
__attribute__((target("avx512f"))) Chunk Chunks16(ChunkTask& t) {
  const __m512i lanes = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i reversed = _mm512_set_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i twice = _mm512_slli_epi32(lanes, 1);
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i minus = _mm512_set1_epi32(-1);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i n = _mm512_set1_epi32(t.n);
  const __m512i m = _mm512_set1_epi32(t.m);
  const __m512i nLast = _mm512_set1_epi32(t.n - 1);
  const __m512i mLast = _mm512_set1_epi32(t.m - 1);
  const __m512i vLength = _mm512_set1_epi32(t.vLength);
  int32_t rise = 0;
  for (; t.k + 30 <= t.last; t.k += 32, t.neighbors += 16, t.own += 16) {
    const __m512i k = _mm512_add_epi32(_mm512_set1_epi32(t.k), twice);
    // From the diagonal above where it reaches further, else one step right of the one below.
    __m512i x = _mm512_max_epi32(_mm512_add_epi32(_mm512_loadu_si512(t.neighbors), one),
                                 _mm512_loadu_si512(t.neighbors + 1));
    __m512i y = _mm512_sub_epi32(x, k);
    const __mmask16 inside = _mm512_cmplt_epu32_mask(x, n) & _mm512_cmplt_epu32_mask(y, m);
    // The positions compared, and the lowest of them where neighbouring paths reach one step
    // further each: x rises along the lanes and y falls.
    const int32_t x0 = std::max(t.neighbors[0] + 1, t.neighbors[1]);
    const int32_t x15 = std::max(t.neighbors[15] + 1, t.neighbors[16]);
    __m512i ax, by;
    if constexpr (kReverse) {
      ax = SymbolsAt(t.x, t.n, _mm512_sub_epi32(nLast, x), inside, t.n - 1 - x15);
      by = SymbolsAt(t.y, t.m, _mm512_sub_epi32(mLast, y), inside, t.m - 1 - (x0 - t.k));
    } else {
      ax = SymbolsAt(t.x, t.n, x, inside, x0);
      by = SymbolsAt(t.y, t.m, y, inside, x15 - (t.k + 30));
    }
    if (__mmask16 snakes = _mm512_mask_cmpeq_epi32_mask(inside, ax, by); snakes != 0) {
      alignas(64) int32_t xs[16];
      _mm512_store_si512(xs, x);
      for (; snakes != 0; snakes &= static_cast<__mmask16>(snakes - 1)) {
        const int lane = __builtin_ctz(snakes);
        int32_t px = xs[lane];
        int32_t py = px - (t.k + 2 * lane);
        if constexpr (kReverse) {
          while (px < t.n && py < t.m && t.x[t.n - px - 1] == t.y[t.m - py - 1]) ++px, ++py;
        } else {
          while (px < t.n && py < t.m && t.x[px] == t.y[py]) ++px, ++py;
        }
        xs[lane] = px;
      }
      x = _mm512_load_si512(xs);
      y = _mm512_sub_epi32(x, k);
    }
    if (_mm512_cmpgt_epi32_mask(x, n) != 0) {
      t.startRise = rise;
      return Chunk::kScalar;
    }
    const __mmask16 bottom = _mm512_cmpgt_epi32_mask(y, m);
    _mm512_storeu_si512(t.own, x);
    rise += 2 * __builtin_popcount(bottom);
    if (!t.check) continue;
    // The opposite diagonal of each lane: its offset falls by 2 a lane, so its slot by 1.
    const int32_t p0 = t.vOffset + t.delta - t.k;
    const __m512i p = _mm512_sub_epi32(_mm512_set1_epi32(p0), twice);
    __mmask16 valid = static_cast<__mmask16>(~bottom) & _mm512_cmpge_epi32_mask(p, zero) &
                      _mm512_cmplt_epi32_mask(p, vLength);
    if (valid == 0) continue;
    const int32_t from = (p0 >> 1) - 15;
    __m512i other;
    if (from >= -static_cast<int32_t>(kChunkPadding) &&
        from + 16 <= t.oppositeEnd + static_cast<int32_t>(kChunkPadding)) {
      other = _mm512_permutexvar_epi32(reversed, _mm512_loadu_si512(t.opposite + from));
      other = _mm512_mask_mov_epi32(minus, valid, other);
    } else {
      other = _mm512_mask_i32gather_epi32(minus, valid, _mm512_srai_epi32(p, 1), t.opposite, 4);
    }
    valid &= _mm512_cmpneq_epi32_mask(other, minus);
    // Forward: x reaches the reverse path's x from the far end; reverse: the forward path's x
    // reaches this one's from the far end.
    const __mmask16 meet = kReverse
                               ? _mm512_mask_cmpge_epi32_mask(valid, other, _mm512_sub_epi32(n, x))
                               : _mm512_mask_cmpge_epi32_mask(valid, x, _mm512_sub_epi32(n, other));
    if (meet == 0) continue;
    const int lane = __builtin_ctz(meet);
    alignas(64) int32_t xs[16], ys[16], others[16];
    _mm512_store_si512(xs, x);
    _mm512_store_si512(ys, y);
    _mm512_store_si512(others, other);
    if constexpr (kReverse) {
      t.splitX = others[lane];
      t.splitY = t.vOffset + others[lane] - (p0 - 2 * lane);
    } else {
      t.splitX = xs[lane];
      t.splitY = ys[lane];
    }
    t.startRise = rise;
    return Chunk::kSplit;
  }
  t.startRise = rise;
  return Chunk::kDone;
}

#pragma GCC diagnostic pop
#endif

// The chunk kernel that this processor runs, with its number of lanes; none where it has none.
struct ChunkKernel {
  std::array<ChunkFn, 2> fn{};  // forward, reverse
  int32_t lanes = 0;
};

ChunkKernel PickChunkKernel() {
#ifdef LICENSEDB_DIFF_CHUNKS
  if (__builtin_cpu_supports("avx512f")) return {{Chunks16<false>, Chunks16<true>}, 16};
#endif
  return {};
}

const ChunkKernel& Kernel() {
  static const ChunkKernel kernel = PickChunkKernel();
  return kernel;
}

// The state of one bisection: the two sequences, the paths of both directions and the bounds of
// the diagonals still walked in each.
struct Bisection {
  const int32_t* x;
  const int32_t* y;
  int32_t n, m;
  int32_t vOffset, vLength, delta;
  bool front;
  Frontier forward, reverse;
  int32_t start[2] = {0, 0};  // how far the lowest diagonal of each direction has risen
  int32_t end[2] = {0, 0};    // and how far the highest has fallen
  int32_t splitX = -1, splitY = -1;
  int32_t halfLength = 0;  // slots of each half of a frontier
  const ChunkKernel* kernel = nullptr;

  // One diagonal of round d; true where the paths overlap there.
  template <bool kReverse>
  bool Step(int32_t k, int32_t d) {
    const Frontier& own = kReverse ? reverse : forward;
    const int32_t o = vOffset + k;
    int32_t px;
    if (k == -d || (k != d && own.Get(o - 1) < own.Get(o + 1))) {
      px = own.Get(o + 1);
    } else {
      px = own.Get(o - 1) + 1;
    }
    int32_t py = px - k;
    if constexpr (kReverse) {
      while (px < n && py < m && x[n - px - 1] == y[m - py - 1]) {
        ++px;
        ++py;
      }
    } else {
      while (px < n && py < m && x[px] == y[py]) {
        ++px;
        ++py;
      }
    }
    own.Set(o, px);
    if (px > n) {
      end[kReverse] += 2;  // ran off the right of the grid
    } else if (py > m) {
      start[kReverse] += 2;  // ran off the bottom
    } else if (front != kReverse) {
      const int32_t p = vOffset + delta - k;
      const Frontier& other = kReverse ? forward : reverse;
      if (p >= 0 && p < vLength && other.Get(p) != -1) {
        if constexpr (kReverse) {
          const int32_t x1 = other.Get(p);
          if (x1 >= n - px) {
            splitX = x1;
            splitY = vOffset + x1 - p;
            return true;
          }
        } else if (px >= n - other.Get(p)) {
          splitX = px;
          splitY = py;
          return true;
        }
      }
    }
    return false;
  }

  // Round d of one direction: each of its diagonals from the lowest up, the highest bound
  // falling as paths run off the right. True where the paths overlap.
  template <bool kReverse>
  bool Round(int32_t d) {
    const Frontier& own = kReverse ? reverse : forward;
    const Frontier& other = kReverse ? forward : reverse;
    const int32_t lanes = kernel->lanes;
    int32_t k = -d + start[kReverse];
    while (k <= d - end[kReverse]) {
      // Chunks hold neither -d nor d, whose steps take their one neighbour.
      if (k == -d || lanes == 0) {
        if (Step<kReverse>(k, d)) return true;
        k += 2;
        continue;
      }
      const int32_t p = vOffset + delta - k;
      ChunkTask t{.x = x,
                  .y = y,
                  .n = n,
                  .m = m,
                  .k = k,
                  .last = std::min(d - 2, d - end[kReverse]),
                  .neighbors = own.From(vOffset + k - 1),
                  .own = own.From(vOffset + k),
                  .check = front != kReverse,
                  .opposite = other.half[p & 1],
                  .oppositeEnd = halfLength,
                  .vOffset = vOffset,
                  .vLength = vLength,
                  .delta = delta};
      const Chunk outcome = kernel->fn[kReverse](t);
      start[kReverse] += t.startRise;
      k = t.k;
      if (outcome == Chunk::kSplit) {
        splitX = t.splitX;
        splitY = t.splitY;
        return true;
      }
      // The chunk whose path ran off the right one by one; past the last whole chunk, the rest.
      const int32_t steps = outcome == Chunk::kScalar ? lanes : std::numeric_limits<int32_t>::max();
      for (int32_t i = 0; i < steps && k <= d - end[kReverse]; ++i, k += 2) {
        if (Step<kReverse>(k, d)) return true;
      }
    }
    return false;
  }
};

// One diff of two whole sequences. Sub-problems are ranges of the two inputs, and every run of
// the script points into them, so nothing is copied per operation.
class Differ {
 public:
  Differ(std::span<const int32_t> a, std::span<const int32_t> b, Deadline deadline,
         int64_t stepsPerSymbol, const ChunkKernel& kernel)
      : a_(a),
        b_(b),
        deadline_(deadline),
        kernel_(&kernel),
        stepsLeft_(stepsPerSymbol * static_cast<int64_t>(a.size() + b.size() + 1)) {}

  std::vector<Edit> Run() && {
    Main(0, static_cast<int32_t>(a_.size()), 0, static_cast<int32_t>(b_.size()));
    return std::move(out_);
  }

 private:
  struct HalfMatchResult {
    int32_t mid1 = 0;  // start of the shared run in the first sequence
    int32_t mid2 = 0;  // and in the second
    int32_t len = 0;
  };

  void Push(Operation op, int32_t pos1, int32_t pos2, int32_t len) {
    if (len > 0) out_.push_back({op, pos1, pos2, len});
  }

  // First position p >= from at which needle[n0, n1) stands inside hay[from, h1), or -1.
  static int32_t Find(std::span<const int32_t> hay, int32_t from, int32_t h1,
                      std::span<const int32_t> needle, int32_t n0, int32_t n1) {
    const auto* begin = hay.data() + from;
    const auto* end = hay.data() + h1;
    const auto* it = std::search(begin, end, needle.data() + n0, needle.data() + n1);
    if (it == end && n1 > n0) return -1;
    return static_cast<int32_t>(it - hay.data());
  }

  // The script of a_[a0, a1) against b_[b0, b1), appended to out_ and merged in place.
  void Main(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    if (a1 - a0 == b1 - b0 && std::equal(a_.begin() + a0, a_.begin() + a1, b_.begin() + b0)) {
      Push(Operation::kEqual, a0, b0, a1 - a0);
      return;
    }
    const size_t start = out_.size();
    const int32_t prefix = CommonPrefix(a_, a0, a1, b_, b0, b1);
    const int32_t suffix = CommonSuffix(a_, a0 + prefix, a1, b_, b0 + prefix, b1);
    Push(Operation::kEqual, a0, b0, prefix);
    Compute(a0 + prefix, a1 - suffix, b0 + prefix, b1 - suffix);
    Push(Operation::kEqual, a1 - suffix, b1 - suffix, suffix);
    MergeSegment(start);
  }

  // Both ranges have neither a common prefix nor a common suffix.
  void Compute(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    const int32_t n = a1 - a0;
    const int32_t m = b1 - b0;
    if (n == 0) {
      Push(Operation::kInsert, a0, b0, m);
      return;
    }
    if (m == 0) {
      Push(Operation::kDelete, a0, b0, n);
      return;
    }
    if (n > m) {
      if (int32_t i = Find(a_, a0, a1, b_, b0, b1); i >= 0) {
        Push(Operation::kDelete, a0, b0, i - a0);
        Push(Operation::kEqual, i, b0, m);
        Push(Operation::kDelete, i + m, b1, a1 - i - m);
        return;
      }
    } else if (int32_t i = Find(b_, b0, b1, a_, a0, a1); i >= 0) {
      Push(Operation::kInsert, a0, b0, i - b0);
      Push(Operation::kEqual, a0, i, n);
      Push(Operation::kInsert, a1, i + n, b1 - i - n);
      return;
    }
    if (std::min(n, m) == 1) {
      // The single symbol is not in the other side, or it would have been contained.
      Push(Operation::kDelete, a0, b0, n);
      Push(Operation::kInsert, a1, b0, m);
      return;
    }
    if (HalfMatchResult hm; HalfMatch(a0, a1, b0, b1, &hm)) {
      Main(a0, hm.mid1, b0, hm.mid2);
      Push(Operation::kEqual, hm.mid1, hm.mid2, hm.len);
      Main(hm.mid1 + hm.len, a1, hm.mid2 + hm.len, b1);
      return;
    }
    Bisect(a0, a1, b0, b1);
  }

  // Whether the two ranges share a run at least half as long as the longer one; if so, where.
  // The split is a speed-up that may give a longer script than the shortest one.
  bool HalfMatch(int32_t a0, int32_t a1, int32_t b0, int32_t b1, HalfMatchResult* result) const {
    const bool firstLonger = (a1 - a0) > (b1 - b0);
    const auto longSeq = firstLonger ? a_ : b_;
    const auto shortSeq = firstLonger ? b_ : a_;
    const int32_t l0 = firstLonger ? a0 : b0;
    const int32_t l1 = firstLonger ? a1 : b1;
    const int32_t s0 = firstLonger ? b0 : a0;
    const int32_t s1 = firstLonger ? b1 : a1;
    const int32_t longLen = l1 - l0;
    if (longLen < 4 || (s1 - s0) * 2 < longLen) return false;

    // Seeds a quarter of the long side long, starting at its second and at its third quarter.
    HalfMatchResult hm1, hm2;
    const bool has1 = HalfMatchAt(longSeq, l0, l1, shortSeq, s0, s1, (longLen + 3) / 4, &hm1);
    const bool has2 = HalfMatchAt(longSeq, l0, l1, shortSeq, s0, s1, (longLen + 1) / 2, &hm2);
    if (!has1 && !has2) return false;
    HalfMatchResult hm = !has2 ? hm1 : !has1 ? hm2 : (hm1.len > hm2.len ? hm1 : hm2);
    if (!firstLonger) std::swap(hm.mid1, hm.mid2);
    *result = hm;
    return true;
  }

  // The longest run shared by the long range and the short one that contains the seed
  // long[l0 + i, l0 + i + len / 4), if it is at least half as long as the long range.
  static bool HalfMatchAt(std::span<const int32_t> longSeq, int32_t l0, int32_t l1,
                          std::span<const int32_t> shortSeq, int32_t s0, int32_t s1, int32_t i,
                          HalfMatchResult* result) {
    const int32_t longLen = l1 - l0;
    const int32_t seed0 = l0 + i;
    const int32_t seed1 = seed0 + longLen / 4;
    HalfMatchResult best;
    for (int32_t j = Find(shortSeq, s0, s1, longSeq, seed0, seed1); j >= 0;
         j = Find(shortSeq, j + 1, s1, longSeq, seed0, seed1)) {
      const int32_t prefix = CommonPrefix(longSeq, seed0, l1, shortSeq, j, s1);
      const int32_t suffix = CommonSuffix(longSeq, l0, seed0, shortSeq, s0, j);
      if (best.len < prefix + suffix) {
        best = {seed0 - suffix, j - suffix, prefix + suffix};
      }
    }
    if (static_cast<int64_t>(best.len) * 2 < longLen) return false;
    *result = best;
    return true;
  }

  // Myers' bisection: walks forward and backward paths until they overlap, then diffs the two
  // halves around the meeting point. The recursion depth grows with the logarithm of the edit
  // distance, since each half carries about half of it.
  void Bisect(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    int32_t splitX = -1, splitY = -1;
    const bool split = kernel_->lanes == 0 ? PlainSplit(a0, a1, b0, b1, &splitX, &splitY)
                                           : VectorSplit(a0, a1, b0, b1, &splitX, &splitY);
    if (!split) {
      // Out of time, or no overlap found: the whole of one side for the whole of the other.
      Push(Operation::kDelete, a0, b0, a1 - a0);
      Push(Operation::kInsert, a1, b0, b1 - b0);
      return;
    }
    Main(a0, a0 + splitX, b0, b0 + splitY);
    Main(a0 + splitX, a1, b0 + splitY, b1);
  }

  // The split of Myers' bisection with one diagonal a step, on two plain path arrays: the
  // route of processors without vector steps. False where the budget or the time ran out first.
  bool PlainSplit(int32_t a0, int32_t a1, int32_t b0, int32_t b1, int32_t* outX, int32_t* outY) {
    const int32_t n = a1 - a0;
    const int32_t m = b1 - b0;
    const int32_t maxD = static_cast<int32_t>((static_cast<int64_t>(n) + m + 1) / 2);
    const int32_t vOffset = maxD;
    const int32_t vLength = 2 * maxD;
    // Both sides hold at least two symbols here, so maxD >= 2 and vOffset + 1 < vLength.
    scratch_.assign(2 * static_cast<size_t>(vLength), -1);
    int32_t* v1 = scratch_.data();
    int32_t* v2 = scratch_.data() + vLength;
    v1[vOffset + 1] = 0;
    v2[vOffset + 1] = 0;
    const int32_t delta = n - m;
    // With an odd delta the forward path finds the overlap, with an even one the reverse path.
    const bool front = delta % 2 != 0;
    int32_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    const int32_t* x = a_.data() + a0;
    const int32_t* y = b_.data() + b0;
    int32_t splitX = -1, splitY = -1;
    for (int32_t d = 0; d < maxD && splitX < 0; ++d) {
      // Each round walks the forward and the reverse paths of 2d + 2 diagonals at the most.
      stepsLeft_ -= 2 * static_cast<int64_t>(d) + 2;
      if (stepsLeft_ < 0) break;
      if (d % 16 == 0 && Clock::now() > deadline_) break;
      for (int32_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        const int32_t k1Offset = vOffset + k1;
        int32_t x1;
        if (k1 == -d || (k1 != d && v1[k1Offset - 1] < v1[k1Offset + 1])) {
          x1 = v1[k1Offset + 1];
        } else {
          x1 = v1[k1Offset - 1] + 1;
        }
        int32_t y1 = x1 - k1;
        while (x1 < n && y1 < m && x[x1] == y[y1]) {
          ++x1;
          ++y1;
        }
        v1[k1Offset] = x1;
        if (x1 > n) {
          k1end += 2;  // ran off the right of the grid
        } else if (y1 > m) {
          k1start += 2;  // ran off the bottom
        } else if (front) {
          const int32_t k2Offset = vOffset + delta - k1;
          if (k2Offset >= 0 && k2Offset < vLength && v2[k2Offset] != -1) {
            if (x1 >= n - v2[k2Offset]) {
              splitX = x1;
              splitY = y1;
              break;
            }
          }
        }
      }
      if (splitX >= 0) break;
      for (int32_t k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        const int32_t k2Offset = vOffset + k2;
        int32_t x2;
        if (k2 == -d || (k2 != d && v2[k2Offset - 1] < v2[k2Offset + 1])) {
          x2 = v2[k2Offset + 1];
        } else {
          x2 = v2[k2Offset - 1] + 1;
        }
        int32_t y2 = x2 - k2;
        while (x2 < n && y2 < m && x[n - x2 - 1] == y[m - y2 - 1]) {
          ++x2;
          ++y2;
        }
        v2[k2Offset] = x2;
        if (x2 > n) {
          k2end += 2;
        } else if (y2 > m) {
          k2start += 2;
        } else if (!front) {
          const int32_t k1Offset = vOffset + delta - k2;
          if (k1Offset >= 0 && k1Offset < vLength && v1[k1Offset] != -1) {
            const int32_t x1 = v1[k1Offset];
            const int32_t y1 = vOffset + x1 - k1Offset;
            if (x1 >= n - x2) {
              splitX = x1;
              splitY = y1;
              break;
            }
          }
        }
      }
    }
    *outX = splitX;
    *outY = splitY;
    return splitX >= 0;
  }

  // The split of the bisection with the vector steps where a round has diagonals enough.
  bool VectorSplit(int32_t a0, int32_t a1, int32_t b0, int32_t b1, int32_t* outX, int32_t* outY) {
    Bisection bi;
    bi.x = a_.data() + a0;
    bi.y = b_.data() + b0;
    bi.n = a1 - a0;
    bi.m = b1 - b0;
    const int32_t maxD = static_cast<int32_t>((static_cast<int64_t>(bi.n) + bi.m + 1) / 2);
    bi.vOffset = maxD;
    bi.vLength = 2 * maxD;
    bi.delta = bi.n - bi.m;
    // With an odd delta the forward path finds the overlap, with an even one the reverse path.
    bi.front = bi.delta % 2 != 0;
    // Both sides hold at least two symbols here, so maxD >= 2 and vOffset + 1 < vLength. Each
    // half has room for a chunk's reads before the first diagonal and past the last.
    bi.halfLength = maxD + 1;
    const size_t half = static_cast<size_t>(bi.halfLength) + 2 * kChunkPadding;
    scratch_.assign(4 * half, -1);
    int32_t* const base = scratch_.data() + kChunkPadding;
    bi.forward = {{base, base + half}};
    bi.reverse = {{base + 2 * half, base + 3 * half}};
    bi.forward.Set(bi.vOffset + 1, 0);
    bi.reverse.Set(bi.vOffset + 1, 0);
    bi.kernel = kernel_;
    bool split = false;
    for (int32_t d = 0; d < maxD && !split; ++d) {
      // Each round walks the forward and the reverse paths of 2d + 2 diagonals at the most.
      stepsLeft_ -= 2 * static_cast<int64_t>(d) + 2;
      if (stepsLeft_ < 0) break;
      if (d % 16 == 0 && Clock::now() > deadline_) break;
      split = bi.Round<false>(d) || bi.Round<true>(d);
    }
    *outX = bi.splitX;
    *outY = bi.splitY;
    return split;
  }

  // The merge clean-up on out_[start, end), done after every diff, nested ones included.
  void MergeSegment(size_t start) {
    if (out_.size() - start < 2) return;
    std::vector<Edit> segment(out_.begin() + static_cast<ptrdiff_t>(start), out_.end());
    CleanupMerge(a_, b_, segment);
    out_.resize(start);
    out_.insert(out_.end(), segment.begin(), segment.end());
  }

  std::span<const int32_t> a_;
  std::span<const int32_t> b_;
  Deadline deadline_;
  const ChunkKernel* kernel_;  // the vector steps of the bisection, if any
  int64_t stepsLeft_;          // bisection steps this diff may still take
  std::vector<Edit> out_;
  std::vector<int32_t> scratch_;  // the path arrays of the running bisection
};

}  // namespace

void CleanupMerge(std::span<const int32_t> first, std::span<const int32_t> second,
                  std::vector<Edit>& script) {
  while (MergePass(first, second, script)) {
  }
}

std::vector<Edit> DiffSymbols(std::span<const int32_t> first, std::span<const int32_t> second,
                              Deadline deadline, int64_t stepsPerSymbol) {
  return Differ(first, second, deadline, stepsPerSymbol, Kernel()).Run();
}

std::vector<Edit> DiffSymbolsPortable(std::span<const int32_t> first,
                                      std::span<const int32_t> second, Deadline deadline,
                                      int64_t stepsPerSymbol) {
  static const ChunkKernel none;
  return Differ(first, second, deadline, stepsPerSymbol, none).Run();
}

bool DiffHasVectorSteps() { return Kernel().lanes != 0; }

std::vector<Edit> DiffSymbols(std::span<const int32_t> first, std::span<const int32_t> second) {
  return DiffSymbols(first, second, Clock::now() + std::chrono::seconds(1));
}

int64_t Levenshtein(std::span<const Edit> script) { return Levenshtein(script, {}); }

int64_t Levenshtein(std::span<const Edit> script, std::span<const uint8_t> freeInserted,
                    std::span<const uint8_t> freeDeleted) {
  const auto counts = [](std::span<const uint8_t> free, int32_t p) {
    return static_cast<size_t>(p) >= free.size() || !free[static_cast<size_t>(p)];
  };
  int64_t distance = 0, insertions = 0, deletions = 0;
  for (const Edit& e : script) {
    switch (e.op) {
      case Operation::kInsert:
        for (int32_t p = e.pos2; p < e.pos2 + e.len; ++p) insertions += counts(freeInserted, p);
        break;
      case Operation::kDelete:
        for (int32_t p = e.pos1; p < e.pos1 + e.len; ++p) deletions += counts(freeDeleted, p);
        break;
      case Operation::kEqual:
        distance += std::max(insertions, deletions);
        insertions = deletions = 0;
        break;
    }
  }
  return distance + std::max(insertions, deletions);
}

}  // namespace licensedb::internal::db
