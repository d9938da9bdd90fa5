/*
 * Maps words to indexes and back through three flat arrays: the joined word bytes, the offsets
 * that delimit them, and an open-addressing hash table. The arrays are either built and owned here
 * or borrowed through View, and lookups read both alike. Find probes the table and confirms each
 * candidate with Word.
 */
#include "licensedb/internal/db/vocabulary.h"

#include "licensedb/internal/db/word_index.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace licensedb::internal::db {

namespace {

// One offset and one free slot form an empty vocabulary: Find gets mask 0, reads 0 and returns -1.
constexpr uint32_t kNoOffsets[1] = {0};
constexpr uint32_t kNoSlots[1] = {0};

}  // namespace

Vocabulary::Vocabulary() : offsets_(kNoOffsets), slots_(kNoSlots) {}

Vocabulary::Vocabulary(const std::vector<std::string_view>& words) {
  auto owned = std::make_shared<Owned>();
  owned->offsets.push_back(0);
  for (std::string_view word : words) {
    owned->bytes.append(word);
    owned->offsets.push_back(static_cast<uint32_t>(owned->bytes.size()));
  }
  // At most half full, so that probes stay short.
  owned->slots.assign(std::bit_ceil(std::max<size_t>(2 * words.size(), 1)), 0);
  // Three words give 8 slots and mask 7, so a probe past slot 7 wraps to 0.
  const size_t mask = owned->slots.size() - 1;
  for (size_t i = 0; i < words.size(); ++i) {
    size_t slot = HashWord(words[i]) & mask;
    while (owned->slots[slot] != 0) slot = (slot + 1) & mask;
    // Stored plus one because 0 marks a free slot. A repeated word lands further along the probe
    // path, so Find returns its first index.
    owned->slots[slot] = static_cast<uint32_t>(i + 1);
  }
  bytes_ = owned->bytes;
  offsets_ = owned->offsets;
  slots_ = owned->slots;
  // The views point into the heap object, which stays in place when the pointer moves.
  owned_ = std::move(owned);
}

api::Expected<Vocabulary> Vocabulary::View(std::string_view bytes,
                                           std::span<const uint32_t> offsets,
                                           std::span<const uint32_t> slots) {
  if (offsets.empty() || slots.empty() || !std::has_single_bit(slots.size())) {
    return api::Fail("bad vocabulary: no offsets, or a table that is not a power of two");
  }
  // Nothing is copied, so the caller's memory must outlive the result.
  Vocabulary v;
  v.bytes_ = bytes;
  v.offsets_ = offsets;
  v.slots_ = slots;
  return v;
}

std::string_view Vocabulary::Word(size_t index) const {
  const uint32_t from = offsets_[index];
  const uint32_t to = offsets_[index + 1];
  if (from > to || to > bytes_.size()) return {};
  return bytes_.substr(from, to - from);
}

int Vocabulary::Find(std::string_view word) const {
  const size_t mask = slots_.size() - 1;
  size_t slot = HashWord(word) & mask;
  // Every slot at most once, so that a full table of a damaged image ends the search too.
  for (size_t probes = 0; probes < slots_.size(); ++probes) {
    const uint32_t entry = slots_[slot];
    if (entry == 0) return -1;
    if (entry <= size() && Word(entry - 1) == word) return static_cast<int>(entry - 1);
    slot = (slot + 1) & mask;
  }
  return -1;
}

bool operator==(const Vocabulary& a, const Vocabulary& b) {
  return a.bytes_ == b.bytes_ && std::ranges::equal(a.offsets_, b.offsets_) &&
         std::ranges::equal(a.slots_, b.slots_);
}

}  // namespace licensedb::internal::db
