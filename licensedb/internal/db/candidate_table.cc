// Reading the candidate records of the database image: each record's arrays viewed where they
// lie, checked against the arrays of the table and then against each other.
#include "licensedb/internal/db/candidate_table.h"

#include <algorithm>

#include "licensedb/internal/db/candidate_internal.h"

namespace licensedb::internal::db {

namespace {

// `count` items of `all` from `first`; false where they run past its end.
template <class T>
bool run(std::span<const T> all, uint64_t first, uint64_t count, std::span<const T>& out) {
  if (first > all.size() || count > all.size() - first) return false;
  out = all.subspan(static_cast<size_t>(first), static_cast<size_t>(count));
  return true;
}

// The data of record `r`, viewing the image; null where its parts do not fit together.
std::shared_ptr<const CandidateData> viewRecord(const TextPool& pool, const CandidateArrays& a,
                                                const CandidateRecord& r) {
  auto c = std::make_shared<CandidateData>();
  const uint64_t n = r.n, symbols = r.symbols;
  std::span<const int32_t> ints;
  std::span<const TextRef> refs;
  std::span<const uint8_t> optional;
  std::span<const TemplateSpan> spans;
  if (!run(a.ints, r.ints, 2 * n + 3 * symbols + 1, ints) ||
      !run(a.refs, r.words, 2 * symbols, refs) || !run(a.bytes, r.optional, n, optional) ||
      !run(a.replaceable, r.replaceableFirst, r.replaceableCount, c->replaceable) ||
      !run(a.slots, r.slotsFirst, r.slotCount, c->slots) ||
      !run(a.spans, r.spansFirst, r.spansCount, spans)) {
    return nullptr;
  }
  c->text = pool[r.text];
  if (c->text.size() != r.text.size) return nullptr;
  c->extraKeys = pool[r.extras];
  c->sequence = ints.subspan(0, n);
  c->symbolCounts = ints.subspan(n, symbols);
  c->requiredCounts = ints.subspan(n + symbols, symbols);
  c->symbolStart = ints.subspan(n + 2 * symbols, symbols + 1);
  c->positions = ints.subspan(n + 3 * symbols + 1, n);
  c->optional = optional;
  c->wordBySymbol = WordList(c->text, refs.subspan(0, symbols));
  c->keyBySymbol = refs.subspan(symbols, symbols);
  c->required = r.required;
  c->freeDeletions = r.freeDeletions;
  c->ownTitle = r.ownTitle != 0;
  c->spans.assign(spans.begin(), spans.end());
  if (!consistent(*c)) return nullptr;
  return c;
}

}  // namespace

CandidateTable::CandidateTable() = default;

CandidateTable::CandidateTable(TextPool pool, std::span<const TableEntry> entries,
                               std::span<const uint32_t> items, CandidateArrays arrays)
    : core_(pool, entries, items),
      arrays_(arrays),
      made_(std::make_unique<Made[]>(arrays.records.size())) {}

std::shared_ptr<const CandidateData> CandidateTable::Find(
    std::string_view key, std::span<const TemplateSpan> spans) const {
  const size_t k = core_.Position(key);
  if (k >= core_.size()) return nullptr;
  const auto items = core_.ItemsAt(k);
  if (items.size() != 1 || items[0] >= arrays_.records.size()) return nullptr;
  const size_t at = items[0];
  const CandidateRecord& r = arrays_.records[at];
  // The markup first: a record made with other spans is not this source's.
  std::span<const TemplateSpan> own;
  if (!run(arrays_.spans, r.spansFirst, r.spansCount, own) ||
      !std::equal(own.begin(), own.end(), spans.begin(), spans.end())) {
    return nullptr;
  }
  Made& made = made_[at];
  std::call_once(made.once, [&] { made.data = viewRecord(core_.Pool(), arrays_, r); });
  return made.data;
}

}  // namespace licensedb::internal::db
