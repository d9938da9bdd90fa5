#include "licensedb/internal/db/diff.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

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

// Joins each run of deletions and insertions between two equalities into at most one deletion
// and one insertion, moving their common prefix and suffix into the equalities around them,
// and merges adjacent equalities. Then shifts single edits sideways over an equality where that
// removes the equality. Returns whether a shift was made, in which case the list is merged again.
bool MergePass(std::span<const int32_t> a, std::span<const int32_t> b, std::vector<Edit>& list) {
  std::vector<Edit> res;
  res.reserve(list.size() + 1);
  const size_t end = list.size();
  size_t i = 0;
  while (i <= end) {
    const size_t runStart = i;
    int32_t countDelete = 0, countInsert = 0, lenDelete = 0, lenInsert = 0;
    while (i < end && list[i].op != Operation::kEqual) {
      if (list[i].op == Operation::kDelete) {
        ++countDelete;
        lenDelete += list[i].len;
      } else {
        ++countInsert;
        lenInsert += list[i].len;
      }
      ++i;
    }
    if (i == end && runStart == end) break;
    int32_t p1 = runStart < end ? list[runStart].pos1 : 0;
    int32_t p2 = runStart < end ? list[runStart].pos2 : 0;
    // The equality that closes the run; past the end, an empty one that is dropped unless
    // the run's common suffix lands in it.
    Edit eq = i < end ? list[i] : Edit{Operation::kEqual, p1 + lenDelete, p2 + lenInsert, 0};
    const int32_t count = countDelete + countInsert;
    if (count > 1) {
      if (countDelete != 0 && countInsert != 0) {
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
    } else {
      if (count == 1) res.push_back(list[runStart]);
      if (count == 0 && !res.empty() && res.back().op == Operation::kEqual) {
        res.back().len += eq.len;
      } else {
        res.push_back(eq);
      }
    }
    ++i;
  }
  if (!res.empty() && res.back().len == 0) res.pop_back();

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
      // A<ins>BA</ins>C becomes <ins>AB</ins>AC.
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
      // A<ins>CB</ins>C becomes AC<ins>BC</ins>.
      const int32_t n = next.len;
      prev.len += n;
      cur.pos1 += n;
      cur.pos2 += n;
      res.erase(res.begin() + static_cast<ptrdiff_t>(ptr + 1));
      changes = true;
    }
  }
  list = std::move(res);
  return changes;
}

// One diff of two whole sequences. Sub-problems are ranges of the two inputs, and every run of
// the script points into them, so nothing is copied per operation.
class Differ {
 public:
  Differ(std::span<const int32_t> a, std::span<const int32_t> b, Deadline deadline,
         int64_t stepsPerSymbol)
      : a_(a),
        b_(b),
        deadline_(deadline),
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
    if (splitX < 0) {
      // Out of time, or no overlap found: the whole of one side for the whole of the other.
      Push(Operation::kDelete, a0, b0, n);
      Push(Operation::kInsert, a1, b0, m);
      return;
    }
    Main(a0, a0 + splitX, b0, b0 + splitY);
    Main(a0 + splitX, a1, b0 + splitY, b1);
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
  int64_t stepsLeft_;  // bisection steps this diff may still take
  std::vector<Edit> out_;
  std::vector<int32_t> scratch_;  // the two path arrays of the running bisection
};

}  // namespace

void CleanupMerge(std::span<const int32_t> first, std::span<const int32_t> second,
                  std::vector<Edit>& script) {
  while (MergePass(first, second, script)) {
  }
}

std::vector<Edit> DiffSymbols(std::span<const int32_t> first, std::span<const int32_t> second,
                              Deadline deadline, int64_t stepsPerSymbol) {
  return Differ(first, second, deadline, stepsPerSymbol).Run();
}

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
