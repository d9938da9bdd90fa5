// Writing a database image: the pool of texts, then each field in the order the reader takes
// it, tables in key order.
#include "tools/dbbuild/snapshot_writer.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "licensedb/internal/db/candidate_internal.h"
#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/snapshot.h"
#include "licensedb/internal/wmh/wmh.h"

namespace verdaxis::tools::dbbuild {

// The construction fills in the database's own records with its own helpers.
using namespace licensedb::internal::db;  // NOLINT(google-build-using-namespace)
namespace wmh = licensedb::internal::wmh;
namespace {

class Writer {
 public:
  template <class T>
  void num(T v) {
    out_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void str(std::string_view s) {
    num(static_cast<uint32_t>(s.size()));
    out_.append(s);
  }
  void raw(std::string_view s) { out_.append(s); }
  // Zeros up to the next offset that is a multiple of `n`.
  void align(size_t n) { out_.append((n - out_.size() % n) % n, '\0'); }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Each array starts at a multiple of 8 bytes, so that the reader can use it where it lies.
void writeAutomaton(Writer& w, const LiteralAutomaton& a) {
  w.num(static_cast<uint64_t>(a.MaxLength()));
  w.num(static_cast<uint32_t>(a.Nodes().size()));
  w.align(8);
  w.raw({reinterpret_cast<const char*>(a.Nodes().data()),
         a.Nodes().size() * sizeof(LiteralAutomaton::Node)});
  w.num(static_cast<uint32_t>(a.Edges().size()));
  w.align(8);
  w.raw({reinterpret_cast<const char*>(a.Edges().data()),
         a.Edges().size() * sizeof(LiteralAutomaton::Edge)});
}

template <class Map>
std::vector<typename Map::const_pointer> sortedEntries(const Map& map) {
  std::vector<typename Map::const_pointer> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto a, auto b) { return a->first < b->first; });
  return entries;
}

// Every text of the image, each distinct one once.
class Pool {
 public:
  TextRef add(std::string_view text) {
    auto [it, fresh] = refs_.try_emplace(std::string(text));
    if (fresh) {
      it->second = {static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(text.size())};
      bytes_.append(text);
    }
    return it->second;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::map<std::string, TextRef, std::less<>> refs_;
};

// A table's entries in key order, each with its run of items.
template <class Item>
struct Table {
  std::vector<TableEntry> entries;
  std::vector<Item> items;

  void add(TextRef key, const std::vector<Item>& run) {
    entries.push_back(
        {key, static_cast<uint32_t>(items.size()), static_cast<uint32_t>(run.size())});
    items.insert(items.end(), run.begin(), run.end());
  }
};

// A map from a text to a text, a list of texts (as it stands) or a set of texts (in order).
template <class Map>
Table<TextRef> textTable(Pool& pool, const Map& map) {
  Table<TextRef> table;
  for (const auto* e : sortedEntries(map)) {
    std::vector<TextRef> run;
    if constexpr (std::is_convertible_v<decltype(e->second), std::string_view>) {
      run.push_back(pool.add(e->second));
    } else {
      std::vector<std::string_view> texts(e->second.begin(), e->second.end());
      if constexpr (!std::is_same_v<typename Map::mapped_type, std::vector<std::string>>) {
        std::sort(texts.begin(), texts.end());
      }
      for (std::string_view text : texts) run.push_back(pool.add(text));
    }
    table.add(pool.add(e->first), run);
  }
  return table;
}

template <class Map, class Spans>
Table<TemplateSpan> spanTable(Pool& pool, const Map& map, Spans spansOf) {
  Table<TemplateSpan> table;
  for (const auto* e : sortedEntries(map)) table.add(pool.add(e->first), spansOf(e->second));
  return table;
}

void writeItems(Writer& w, const std::vector<TextRef>& items) {
  w.num(static_cast<uint32_t>(items.size()));
  w.align(8);
  for (const TextRef& r : items) {
    w.num(r.offset);
    w.num(r.size);
  }
}

// Spans as they lie in memory, the three bytes after the kind zero.
void writeItems(Writer& w, const std::vector<TemplateSpan>& items) {
  w.num(static_cast<uint32_t>(items.size()));
  w.align(8);
  for (const TemplateSpan& span : items) {
    w.num(static_cast<uint8_t>(span.kind));
    w.raw(std::string_view("\0\0\0", 3));
    w.num(span.start);
    w.num(span.end);
    w.num(span.minChars);
    w.num(span.maxChars);
  }
}

template <class Item>
void writeTable(Writer& w, const Table<Item>& table) {
  w.num(static_cast<uint32_t>(table.entries.size()));
  w.align(8);
  for (const TableEntry& e : table.entries) {
    w.num(e.key.offset);
    w.num(e.key.size);
    w.num(e.first);
    w.num(e.count);
  }
  writeItems(w, table.items);
}

void writeItems(Writer& w, const std::vector<uint32_t>& items) {
  w.num(static_cast<uint32_t>(items.size()));
  w.align(8);
  for (const uint32_t item : items) w.num(item);
}

// An array of parts without padding as they lie in memory: its count, then its items at a
// multiple of 8 bytes.
template <class T>
void writeArray(Writer& w, const std::vector<T>& items) {
  w.num(static_cast<uint32_t>(items.size()));
  w.align(8);
  w.raw({reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T)});
}

// The candidate data of every stored text and notice, made as a query would make it, one record
// for each distinct text and markup, filed under each index key that has them.
struct CandidateParts {
  Table<uint32_t> table;
  std::vector<CandidateRecord> records;
  std::vector<int32_t> ints;
  std::vector<uint8_t> bytes;
  std::vector<Replaceable> replaceable;
  std::vector<TextRef> refs;
  std::vector<SymbolSlot> slots;
  std::vector<TemplateSpan> spans;
};

template <class T>
uint32_t appendTo(std::vector<T>& to, std::span<const T> items) {
  const auto first = static_cast<uint32_t>(to.size());
  to.insert(to.end(), items.begin(), items.end());
  return first;
}

CandidateParts candidateParts(Pool& pool, const DatabaseParts& db) {
  // Key to text and markup, in key order; the markup as the image's reader gives it.
  std::map<std::string, std::pair<std::string_view, TemplateSpans>> sources;
  for (const auto& [id, text] : db.licenseTexts) {
    sources.try_emplace(id, text, fittingSpans(templateSpansOf(db, id), text.size()));
  }
  for (const auto& [id, notice] : db.notices) {
    sources.try_emplace(noticeKey(id), notice.text, fittingSpans(notice.spans, notice.text.size()));
  }
  CandidateParts out;
  std::map<std::pair<std::string_view, std::string>, uint32_t> recordOf;
  for (const auto& [key, source] : sources) {
    const auto& [text, spans] = source;
    const std::string markup(reinterpret_cast<const char*>(spans.data()),
                             spans.size() * sizeof(TemplateSpan));
    auto [it, fresh] = recordOf.try_emplace({text, markup}, 0);
    if (fresh) {
      it->second = static_cast<uint32_t>(out.records.size());
      const auto c = makeCandidate(text, spans);
      CandidateRecord r;
      r.text = pool.add(text);
      r.extras = pool.add(c->extraKeys);
      r.spansFirst = appendTo(out.spans, std::span<const TemplateSpan>(spans));
      r.spansCount = static_cast<uint32_t>(spans.size());
      r.n = static_cast<uint32_t>(c->sequence.size());
      r.symbols = static_cast<uint32_t>(c->wordBySymbol.size());
      r.ints = appendTo(out.ints, c->sequence);
      appendTo(out.ints, c->symbolCounts);
      appendTo(out.ints, c->requiredCounts);
      appendTo(out.ints, c->symbolStart);
      appendTo(out.ints, c->positions);
      r.optional = appendTo(out.bytes, c->optional);
      r.replaceableFirst = appendTo(out.replaceable, c->replaceable);
      r.replaceableCount = static_cast<uint32_t>(c->replaceable.size());
      r.words = appendTo(out.refs, std::span<const TextRef>(c->owned.refs));
      r.slotsFirst = appendTo(out.slots, c->slots);
      r.slotCount = static_cast<uint32_t>(c->slots.size());
      r.required = c->required;
      r.freeDeletions = c->freeDeletions;
      r.ownTitle = c->ownTitle ? 1 : 0;
      out.records.push_back(r);
    }
    out.table.add(pool.add(key), {it->second});
  }
  return out;
}

}  // namespace

std::string serializeDatabase(const DatabaseParts& db) {
  // The tables first, so that the pool holds every text when it is written ahead of them.
  Pool pool;
  const Table<TextRef> licenseTexts = textTable(pool, db.licenseTexts);
  const Table<TemplateSpan> templateSpans =
      spanTable(pool, db.templateSpans, [](const TemplateSpans& s) { return s; });
  std::map<std::string, std::string> noticeTextsByID;
  for (const auto& [id, notice] : db.notices) noticeTextsByID.emplace(id, notice.text);
  const Table<TextRef> noticeTexts = textTable(pool, noticeTextsByID);
  const Table<TemplateSpan> noticeSpans =
      spanTable(pool, db.notices, [](const DatabaseParts::PlainNotice& n) { return n.spans; });
  const Table<TextRef> sameTexts = textTable(pool, db.sameTexts);
  const Table<TextRef> idByURL = textTable(pool, db.idByURL);
  const Table<TextRef> urlsByID = textTable(pool, db.urlsByID);
  const Table<TextRef> nameByID = textTable(pool, db.nameByID);
  const Table<TextRef> headLicenses = textTable(pool, db.headLicenses);
  const Table<TextRef> innerHeads = textTable(pool, db.innerHeads);
  std::vector<TextRef> indexKeys;
  for (std::string_view key : db.lsh.Keys()) indexKeys.push_back(pool.add(key));
  const CandidateParts candidates = candidateParts(pool, db);

  Writer w;
  w.num(kSnapshotMagic);
  w.num(kSnapshotVersion);
  w.num(static_cast<uint64_t>(pool.bytes().size()));
  w.raw(pool.bytes());
  w.align(8);
  writeTable(w, licenseTexts);
  w.num(static_cast<int32_t>(db.minLicenseLength));
  writeTable(w, templateSpans);
  writeTable(w, noticeTexts);
  writeTable(w, noticeSpans);
  writeTable(w, sameTexts);
  writeTable(w, idByURL);
  writeTable(w, urlsByID);
  writeTable(w, nameByID);
  writeAutomaton(w, db.urlRe);
  writeAutomaton(w, db.firstLineRe.Heads());
  w.num(static_cast<uint8_t>((db.firstLineRe.EmptyHead() ? kHeadEmptyHead : 0) |
                             (db.firstLineRe.FindsNothing() ? kHeadFindsNothing : 0)));
  writeTable(w, headLicenses);
  writeTable(w, innerHeads);

  // The vocabulary as it lies in memory, its arrays at multiples of 8 bytes.
  const Vocabulary& vocabulary = db.tokens;
  w.num(static_cast<uint32_t>(vocabulary.size()));
  w.str(vocabulary.Bytes());
  w.align(8);
  w.raw({reinterpret_cast<const char*>(vocabulary.Offsets().data()),
         vocabulary.Offsets().size() * sizeof(uint32_t)});
  w.num(static_cast<uint32_t>(vocabulary.Slots().size()));
  w.align(8);
  w.raw({reinterpret_cast<const char*>(vocabulary.Slots().data()),
         vocabulary.Slots().size() * sizeof(uint32_t)});
  w.num(static_cast<uint32_t>(db.docfreqs.size()));
  w.align(8);
  for (int32_t docfreq : db.docfreqs) w.num(docfreq);

  // The index: its keys, its signatures entry by entry and each band's order, as they lie in
  // memory.
  const MinHashLSH& lsh = db.lsh;
  w.num(static_cast<int32_t>(lsh.RowsPerBand()));
  w.num(static_cast<int32_t>(lsh.NumBands()));
  w.num(static_cast<int32_t>(lsh.BytesPerHash()));
  w.num(static_cast<uint32_t>(indexKeys.size()));
  w.align(8);
  for (const TextRef& r : indexKeys) {
    w.num(r.offset);
    w.num(r.size);
  }
  w.align(8);
  w.raw({reinterpret_cast<const char*>(lsh.Signatures().data()),
         lsh.Signatures().size() * sizeof(uint64_t)});
  w.raw(
      {reinterpret_cast<const char*>(lsh.Orders().data()), lsh.Orders().size() * sizeof(uint32_t)});

  w.num(static_cast<int32_t>(db.hasher.Dim()));
  // The hasher parameters of the words in the most license texts (ties: the lower index), row by
  // row in that order, and the row of each index (-1: computed when needed).
  const int dim = db.hasher.Dim();
  std::vector<int32_t> byFrequency(static_cast<size_t>(dim));
  for (int32_t j = 0; j < dim; ++j) byFrequency[static_cast<size_t>(j)] = j;
  const auto docfreq = [&db](int32_t j) {
    return static_cast<size_t>(j) < db.docfreqs.size() ? db.docfreqs[static_cast<size_t>(j)] : 0;
  };
  std::stable_sort(byFrequency.begin(), byFrequency.end(),
                   [&](int32_t a, int32_t b) { return docfreq(a) > docfreq(b); });
  byFrequency.resize(std::min<size_t>(byFrequency.size(), kStoredHasherRows));
  std::vector<int32_t> rowOf(static_cast<size_t>(dim), -1);
  for (size_t row = 0; row < byFrequency.size(); ++row) {
    rowOf[static_cast<size_t>(byFrequency[row])] = static_cast<int32_t>(row);
  }
  const wmh::StoredRowValues stored = wmh::StoredRowsFor(db.hasher, byFrequency);
  w.num(static_cast<uint32_t>(byFrequency.size()));
  w.align(8);
  w.raw({reinterpret_cast<const char*>(rowOf.data()), rowOf.size() * sizeof(int32_t)});
  w.align(8);
  w.raw({reinterpret_cast<const char*>(stored.rs.data()), stored.rs.size() * sizeof(float)});
  w.raw({reinterpret_cast<const char*>(stored.lnCs.data()), stored.lnCs.size() * sizeof(float)});
  w.raw(
      {reinterpret_cast<const char*>(stored.betas.data()), stored.betas.size() * sizeof(uint16_t)});

  // The candidate data: its table by key, then its records and the arrays they index.
  writeTable(w, candidates.table);
  writeArray(w, candidates.records);
  writeArray(w, candidates.ints);
  writeArray(w, candidates.bytes);
  writeArray(w, candidates.replaceable);
  writeArray(w, candidates.refs);
  writeArray(w, candidates.slots);
  writeItems(w, candidates.spans);
  return w.take();
}

}  // namespace verdaxis::tools::dbbuild
