// Read-only tables of the license database image, read where they lie: every text of the image
// in one pool, each table's keys in ascending byte order (found by binary search), each key with
// a run of items (texts of the pool, or records). The image writer lays them out; nothing is
// built when they are read. Any thread may read them; the few parts made on first request
// (SpanTable's vectors, NoticeTable's entries) are made once, thread-safely. A damaged image
// gives empty texts, runs or wrong answers at worst, never a read out of bounds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "licensedb/internal/db/template.h"

namespace licensedb::internal::db {

// Where a text lies in the pool: its first byte and its length.
struct TextRef {
  uint32_t offset = 0;
  uint32_t size = 0;
};

// A key of a table and its run of items, [first, first + count).
struct TableEntry {
  TextRef key;
  uint32_t first = 0;
  uint32_t count = 0;
};

static_assert(sizeof(TextRef) == 8 && sizeof(TableEntry) == 16, "table parts have no padding");

// A text of a table: a view of the pool that also converts to std::string, so that containers
// keyed by owned strings take it as they take a string.
class TableText : public std::string_view {
 public:
  constexpr TableText() = default;
  constexpr TableText(std::string_view s) : std::string_view(s) {}
  operator std::string() const { return std::string(data(), size()); }
};

// The bytes that TextRefs point into. A reference past its end reads as an empty text.
class TextPool {
 public:
  TextPool() = default;
  explicit TextPool(std::string_view bytes) : bytes_(bytes) {}

  TableText operator[](TextRef r) const {
    if (r.offset > bytes_.size() || r.size > bytes_.size() - r.offset) return {};
    return bytes_.substr(r.offset, r.size);
  }
  std::string_view Bytes() const { return bytes_; }

 private:
  std::string_view bytes_;
};

// Texts of the pool, one after the other: a key's texts, or a table's keys.
class TextList {
 public:
  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = TableText;
    using difference_type = std::ptrdiff_t;
    using reference = TableText;
    using pointer = void;

    iterator() = default;
    iterator(const TextPool* pool, const TextRef* at) : pool_(pool), at_(at) {}
    TableText operator*() const { return (*pool_)[*at_]; }
    TableText operator[](difference_type n) const { return (*pool_)[at_[n]]; }
    iterator& operator++() { return ++at_, *this; }
    iterator operator++(int) { return {pool_, at_++}; }
    iterator& operator--() { return --at_, *this; }
    iterator operator--(int) { return {pool_, at_--}; }
    iterator& operator+=(difference_type n) { return at_ += n, *this; }
    iterator& operator-=(difference_type n) { return at_ -= n, *this; }
    friend iterator operator+(iterator i, difference_type n) { return i += n; }
    friend iterator operator+(difference_type n, iterator i) { return i += n; }
    friend iterator operator-(iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(iterator a, iterator b) { return a.at_ - b.at_; }
    friend bool operator==(iterator a, iterator b) { return a.at_ == b.at_; }
    friend auto operator<=>(iterator a, iterator b) { return a.at_ <=> b.at_; }

   private:
    const TextPool* pool_ = nullptr;
    const TextRef* at_ = nullptr;
  };
  using const_iterator = iterator;
  using value_type = TableText;
  using size_type = size_t;

  TextList() = default;
  TextList(TextPool pool, std::span<const TextRef> refs) : pool_(pool), refs_(refs) {}

  size_t size() const { return refs_.size(); }
  bool empty() const { return refs_.empty(); }
  TableText operator[](size_t i) const { return pool_[refs_[i]]; }
  TableText front() const { return (*this)[0]; }
  iterator begin() const { return {&pool_, refs_.data()}; }
  iterator end() const { return {&pool_, refs_.data() + refs_.size()}; }
  bool contains(std::string_view text) const;
  std::span<const TextRef> Refs() const { return refs_; }

  friend bool operator==(const TextList& a, const TextList& b);

 private:
  TextPool pool_;
  std::span<const TextRef> refs_;
};

// The part of a table that every kind shares: entries sorted by key, each with its run of
// `Item`s.
template <class Item>
class TableCore {
 public:
  TableCore() = default;
  TableCore(TextPool pool, std::span<const TableEntry> entries, std::span<const Item> items)
      : pool_(pool), entries_(entries), items_(items) {}

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // The position of `key` among the entries, or size() when it has none.
  size_t Position(std::string_view key) const {
    size_t lo = 0, hi = entries_.size();
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (pool_[entries_[mid].key] < key) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo < entries_.size() && pool_[entries_[lo].key] == key ? lo : entries_.size();
  }
  TableText KeyAt(size_t k) const { return pool_[entries_[k].key]; }
  // The items of entry k; none where its run lies outside the items.
  std::span<const Item> ItemsAt(size_t k) const {
    const TableEntry& e = entries_[k];
    if (e.first > items_.size() || e.count > items_.size() - e.first) return {};
    return items_.subspan(e.first, e.count);
  }

  const TextPool& Pool() const { return pool_; }
  std::span<const TableEntry> Entries() const { return entries_; }
  std::span<const Item> Items() const { return items_; }

 private:
  TextPool pool_;
  std::span<const TableEntry> entries_;
  std::span<const Item> items_;
};

// The value of a table entry, made from its items.
inline TableText tableValue(const TextPool& pool, std::span<const TextRef> items, TableText*) {
  return items.size() == 1 ? pool[items[0]] : TableText();
}
inline TextList tableValue(const TextPool& pool, std::span<const TextRef> items, TextList*) {
  return {pool, items};
}
inline std::span<const TemplateSpan> tableValue(const TextPool&,
                                                std::span<const TemplateSpan> items,
                                                std::span<const TemplateSpan>*) {
  return items;
}

// A table from a text to a `Mapped`: one text (TableText), several (TextList) or spans. Looked
// up and iterated like a map, in key order; values are made as they are read.
template <class Item, class Mapped>
class ImageMap : public TableCore<Item> {
 public:
  using key_type = TableText;
  using mapped_type = Mapped;
  using value_type = std::pair<TableText, Mapped>;

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using iterator_concept = std::forward_iterator_tag;
    using value_type = ImageMap::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = value_type;
    // What -> reads through: the entry, held for the expression.
    struct pointer {
      value_type entry;
      const value_type* operator->() const { return &entry; }
    };

    iterator() = default;
    iterator(const ImageMap* map, size_t at) : map_(map), at_(at) {}
    value_type operator*() const { return {map_->KeyAt(at_), map_->ValueAt(at_)}; }
    pointer operator->() const { return {**this}; }
    iterator& operator++() { return ++at_, *this; }
    iterator operator++(int) { return {map_, at_++}; }
    friend bool operator==(iterator a, iterator b) { return a.at_ == b.at_; }
    // The entry's position in the table.
    size_t Position() const { return at_; }

   private:
    const ImageMap* map_ = nullptr;
    size_t at_ = 0;
  };
  using const_iterator = iterator;

  using TableCore<Item>::TableCore;

  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, this->size()}; }
  iterator find(std::string_view key) const { return {this, this->Position(key)}; }
  bool contains(std::string_view key) const { return this->Position(key) < this->size(); }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
  // The value of `key`, or an empty one where the table has no entry for it.
  Mapped at(std::string_view key) const {
    const size_t k = this->Position(key);
    return k < this->size() ? ValueAt(k) : Mapped();
  }
  Mapped ValueAt(size_t k) const {
    return tableValue(this->Pool(), this->ItemsAt(k), static_cast<Mapped*>(nullptr));
  }

  friend bool operator==(const ImageMap& a, const ImageMap& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
      if (a.KeyAt(k) != b.KeyAt(k) || !sameValue(a.ValueAt(k), b.ValueAt(k))) return false;
    }
    return true;
  }

 private:
  static bool sameValue(const Mapped& a, const Mapped& b) {
    if constexpr (std::is_same_v<Mapped, std::span<const TemplateSpan>>) {
      return std::equal(a.begin(), a.end(), b.begin(), b.end());
    } else {
      return a == b;
    }
  }
};

// Text to text: license texts, names, the license of each URL.
using TextMap = ImageMap<TextRef, TableText>;
// Text to texts: licenses that read the same, URLs of a license, heads.
using TextListMap = ImageMap<TextRef, TextList>;

// License id to the markup of its stored text, read in place; SpansOf gives it as the
// TemplateSpans that the scorers take.
class SpanTable : public ImageMap<TemplateSpan, std::span<const TemplateSpan>> {
 public:
  SpanTable();
  SpanTable(TextPool pool, std::span<const TableEntry> entries,
            std::span<const TemplateSpan> items);

  // The spans of `key` that fit a text of `textSize` bytes (a damaged span is left out), made
  // into a vector on the first request for the key and kept for the table's life; an empty one
  // where the table has no entry for it.
  const TemplateSpans& SpansOf(std::string_view key, size_t textSize) const;

 private:
  // Each entry's vector, made on first request.
  struct Made {
    std::once_flag once;
    size_t count = 0;
    std::unique_ptr<std::atomic<const TemplateSpans*>[]> slots;
    ~Made();
  };
  std::unique_ptr<Made> made_;
};

// The spans of `spans` that fit a text of `textSize` bytes: ranges inside it, of a known kind,
// with bounds that are not negative.
TemplateSpans fittingSpans(std::span<const TemplateSpan> spans, size_t textSize);

// A license's official notice: the text that projects put at the top of their files, and in
// license files in place of the license, made of pieces of the license's stored text, with its
// own markup. The index files it under noticeKey(id); a file that matches it shows the license.
struct Notice {
  std::string_view text;  // a view of the database image
  TemplateSpans spans;
};

// License id to its notice. The entries are made from the image on the first request for any
// of them (there are few), and are then found like those of a map: find gives a pointer to the
// entry, or end().
class NoticeTable {
 public:
  using value_type = std::pair<TableText, Notice>;

  NoticeTable();
  NoticeTable(TextMap texts, ImageMap<TemplateSpan, std::span<const TemplateSpan>> spans);

  size_t size() const { return texts_.size(); }
  bool empty() const { return texts_.empty(); }
  const value_type* begin() const;
  const value_type* end() const;
  const value_type* find(std::string_view id) const;
  bool contains(std::string_view id) const { return texts_.contains(id); }

  // The image's parts: texts and spans by id.
  const TextMap& Texts() const { return texts_; }
  const ImageMap<TemplateSpan, std::span<const TemplateSpan>>& Spans() const { return spans_; }

 private:
  const std::vector<value_type>& entries() const;

  TextMap texts_;
  ImageMap<TemplateSpan, std::span<const TemplateSpan>> spans_;
  struct Made {
    std::once_flag once;
    std::vector<value_type> entries;
  };
  std::unique_ptr<Made> made_;
};

}  // namespace licensedb::internal::db
