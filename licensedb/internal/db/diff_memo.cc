#include "licensedb/internal/db/diff_memo.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>

namespace licensedb::internal::db {
namespace {

// A remembered diff: both sequences, to tell a hash collision from a hit, and the script.
struct Entry {
  std::vector<int32_t> first;
  std::vector<int32_t> second;
  std::vector<Edit> script;
};

// A hash of a sequence from its length and at most some 256 of its symbols spread over it: a
// lookup costs little however long the sequences, and a hit is confirmed symbol by symbol.
uint64_t HashOf(std::span<const int32_t> s, uint64_t h) {
  const size_t stride = std::max<size_t>(1, s.size() / 256);
  for (size_t k = 0; k < s.size(); k += stride) {
    h ^= static_cast<uint32_t>(s[k]);
    h *= 0x100000001b3ULL;  // FNV-1a over the symbols taken
    h ^= h >> 29;
  }
  if (!s.empty()) h = (h ^ static_cast<uint32_t>(s.back())) * 0x100000001b3ULL;
  return h ^ s.size();
}

// The most symbols that the remembered sequences of one thread hold together (16 MB); past it a
// scope remembers no more, so that a long file with many parts keeps its memory in bounds.
constexpr size_t kMaxRememberedSymbols = size_t{1} << 22;

struct Memo {
  int depth = 0;
  std::unordered_multimap<uint64_t, Entry> entries;
  size_t symbols = 0;  // held by the entries
  DiffObserver observer;
};

Memo& ThreadMemo() {
  thread_local Memo memo;
  return memo;
}

bool Same(std::span<const int32_t> a, const std::vector<int32_t>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

DiffMemoScope::DiffMemoScope() { ++ThreadMemo().depth; }

DiffMemoScope::~DiffMemoScope() {
  Memo& memo = ThreadMemo();
  if (--memo.depth == 0) {
    memo.entries.clear();
    memo.symbols = 0;
  }
}

std::vector<Edit> MemoDiff(std::span<const int32_t> first, std::span<const int32_t> second) {
  Memo& memo = ThreadMemo();
  const uint64_t key = HashOf(second, HashOf(first, 0xcbf29ce484222325ULL));
  if (memo.depth > 0) {
    const auto [begin, end] = memo.entries.equal_range(key);
    for (auto it = begin; it != end; ++it) {
      if (Same(first, it->second.first) && Same(second, it->second.second)) {
        return it->second.script;
      }
    }
  }
  if (memo.observer) memo.observer(first, second);
  std::vector<Edit> script = DiffSymbols(first, second);
  if (memo.depth > 0 && memo.symbols + first.size() + second.size() <= kMaxRememberedSymbols) {
    memo.symbols += first.size() + second.size();
    memo.entries.emplace(key, Entry{std::vector<int32_t>(first.begin(), first.end()),
                                    std::vector<int32_t>(second.begin(), second.end()), script});
  }
  return script;
}

void SetDiffObserver(DiffObserver observer) { ThreadMemo().observer = std::move(observer); }

}  // namespace licensedb::internal::db
