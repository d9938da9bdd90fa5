// The vocabulary of the license database: its words in ascending byte order, a word's index
// being its position, with an open-addressing hash table from word to index. Made from the words
// or viewed where it lies in the database image. Immutable; any thread may call const methods.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"

namespace licensedb::internal::db {

class Vocabulary {
 public:
  // No words.
  Vocabulary();

  // The vocabulary of `words`, which must be distinct and in ascending byte order.
  explicit Vocabulary(const std::vector<std::string_view>& words);

  // A vocabulary that views parts as Bytes(), Offsets() and Slots() gave them; they must outlive
  // it and its copies. Errors when their sizes do not fit together. Damaged contents make it find
  // wrong words at worst, never read out of bounds.
  static api::Expected<Vocabulary> View(std::string_view bytes, std::span<const uint32_t> offsets,
                                        std::span<const uint32_t> slots);

  // The index of `word`, or -1 when it is not a word of the vocabulary.
  int Find(std::string_view word) const;

  size_t size() const { return offsets_.size() - 1; }
  // The word at `index` (below size()).
  std::string_view Word(size_t index) const;

  // The words one after the other; word i runs from Offsets()[i] to Offsets()[i + 1]; Slots()
  // holds index + 1 of the word whose hash leads to it first (probing linearly), or 0.
  std::string_view Bytes() const { return bytes_; }
  std::span<const uint32_t> Offsets() const { return offsets_; }
  std::span<const uint32_t> Slots() const { return slots_; }

  friend bool operator==(const Vocabulary& a, const Vocabulary& b);

 private:
  struct Owned {
    std::string bytes;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> slots;
  };
  std::shared_ptr<const Owned> owned_;  // shared by copies, which view the same parts
  std::string_view bytes_;
  std::span<const uint32_t> offsets_;
  std::span<const uint32_t> slots_;
};

}  // namespace licensedb::internal::db
