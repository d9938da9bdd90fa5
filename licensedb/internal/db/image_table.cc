/*
 * Turns the image's raw span records into vectors that callers can hold by reference, built on
 * first request and then shared between threads. Both lazy tables pass their records through one
 * filter, so a span that does not fit its text never reaches a caller. The span table fills one
 * slot per key, while the notice table builds all its entries at once.
 */
#include "licensedb/internal/db/image_table.h"

#include <algorithm>

namespace licensedb::internal::db {

bool TextList::contains(std::string_view text) const {
  return std::any_of(begin(), end(), [&](std::string_view t) { return t == text; });
}

bool operator==(const TextList& a, const TextList& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

TemplateSpans fittingSpans(std::span<const TemplateSpan> spans, size_t textSize) {
  TemplateSpans out;
  out.reserve(spans.size());
  // Since start is at least 0 and end exceeds it, casting end to size_t cannot wrap. For a text of
  // 10 bytes, 8 to 10 stays and 8 to 11 is dropped.
  for (const TemplateSpan& s : spans) {
    if (static_cast<uint8_t>(s.kind) > static_cast<uint8_t>(TemplateSpan::Kind::kBullet) ||
        s.start < 0 || s.end <= s.start || static_cast<size_t>(s.end) > textSize ||
        s.minChars < 0 || s.maxChars < -1) {
      continue;
    }
    out.push_back(s);
  }
  return out;
}

SpanTable::SpanTable() : made_(std::make_unique<Made>()) {}

SpanTable::SpanTable(TextPool pool, std::span<const TableEntry> entries,
                     std::span<const TemplateSpan> items)
    : ImageMap(pool, entries, items), made_(std::make_unique<Made>()) {}

SpanTable::Made::~Made() {
  for (size_t k = 0; k < count; ++k) delete slots[k].load(std::memory_order_relaxed);
}

// Only the call that fills a key's slot uses textSize, so pass the same size for a key every time.
const TemplateSpans& SpanTable::SpansOf(std::string_view key, size_t textSize) const {
  static const TemplateSpans none;
  const size_t k = Position(key);
  if (k >= size()) return none;
  Made& made = *made_;
  std::call_once(made.once, [&] {
    made.slots = std::make_unique<std::atomic<const TemplateSpans*>[]>(size());
    made.count = size();
  });
  std::atomic<const TemplateSpans*>& slot = made.slots[k];
  if (const TemplateSpans* spans = slot.load(std::memory_order_acquire)) return *spans;
  auto fresh = std::make_unique<const TemplateSpans>(fittingSpans(ValueAt(k), textSize));
  const TemplateSpans* expected = nullptr;
  // Threads may build the same vector at once, but one pointer wins the slot; a loser's copy is
  // freed by its unique_ptr, and expected then holds the winner's.
  if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) {
    return *fresh.release();
  }
  return *expected;  // another thread made it first
}

NoticeTable::NoticeTable() : made_(std::make_unique<Made>()) {}

NoticeTable::NoticeTable(TextMap texts, ImageMap<TemplateSpan, std::span<const TemplateSpan>> spans)
    : texts_(std::move(texts)), spans_(std::move(spans)), made_(std::make_unique<Made>()) {}

const std::vector<NoticeTable::value_type>& NoticeTable::entries() const {
  std::call_once(made_->once, [this] {
    made_->entries.reserve(texts_.size());
    for (size_t k = 0; k < texts_.size(); ++k) {
      const TableText text = texts_.ValueAt(k);
      made_->entries.emplace_back(
          texts_.KeyAt(k), Notice{text, fittingSpans(spans_.at(texts_.KeyAt(k)), text.size())});
    }
  });
  return made_->entries;
}

const NoticeTable::value_type* NoticeTable::begin() const { return entries().data(); }

const NoticeTable::value_type* NoticeTable::end() const {
  const auto& all = entries();
  return all.data() + all.size();
}

// Entries are built in the order of texts_, so a position there is also an index here.
const NoticeTable::value_type* NoticeTable::find(std::string_view id) const {
  const size_t k = texts_.Position(id);
  return k < texts_.size() ? begin() + k : end();
}

}  // namespace licensedb::internal::db
