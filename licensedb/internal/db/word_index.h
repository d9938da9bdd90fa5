// WordIndex: numbers for distinct words, in one open-addressing table of views. The query maps
// every word of a text and of each candidate license through one; a node-based map spends more
// on its allocations and hashing than on the words themselves. Used by one thread at a time; the
// words it views must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace licensedb::internal::db {

// FNV-1a of a word. Fixed: the vocabulary's table in the database image is laid out by it.
inline uint64_t HashWord(std::string_view word) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : word) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

class WordIndex {
 public:
  // The number of `word` and false when it is there; otherwise it gets `number` (never negative)
  // and the call returns that and true.
  std::pair<int32_t, bool> Insert(std::string_view word, int32_t number) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    const uint64_t hash = HashWord(word);
    Slot& slot = find(slots_, word, hash);
    if (slot.number >= 0) return {slot.number, false};
    slot = Slot{word, number, static_cast<uint32_t>(hash)};
    ++size_;
    return {number, true};
  }

  // The number of `word`, or -1.
  int32_t Find(std::string_view word) const { return find(slots_, word, HashWord(word)).number; }

  size_t size() const { return size_; }

 private:
  struct Slot {
    std::string_view word;
    int32_t number = -1;  // -1: empty
    uint32_t check = 0;   // the low half of the word's hash, to pass over most other words
  };

  // The slot of `word` (whose HashWord is `hash`), or the empty slot where it would go.
  template <class Slots>
  static auto find(Slots& slots, std::string_view word, uint64_t hash) -> decltype(slots[0]) {
    const size_t mask = slots.size() - 1;
    const auto check = static_cast<uint32_t>(hash);
    size_t at = hash & mask;
    while (slots[at].number >= 0 && (slots[at].check != check || slots[at].word != word)) {
      at = (at + 1) & mask;
    }
    return slots[at];
  }

  // Twice the slots. A word's slot is its hash under the mask, which the kept half gives for
  // any table below 2^32 slots; only a larger one hashes the words again.
  void grow() {
    std::vector<Slot> bigger(slots_.size() * 2);
    const size_t mask = bigger.size() - 1;
    const bool kept = mask <= UINT32_MAX;
    for (const Slot& s : slots_) {
      if (s.number < 0) continue;
      size_t at = (kept ? s.check : HashWord(s.word)) & mask;
      while (bigger[at].number >= 0) at = (at + 1) & mask;
      bigger[at] = s;
    }
    slots_.swap(bigger);
  }

  std::vector<Slot> slots_ = std::vector<Slot>(16);  // a power of two, at most half full
  size_t size_ = 0;
};

}  // namespace licensedb::internal::db
