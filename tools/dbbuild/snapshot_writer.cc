// Writing a database image: each field in the order the reader takes it, maps in key order.
#include "tools/dbbuild/snapshot_writer.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/snapshot.h"
#include "licensedb/internal/wmh/wmh.h"

namespace licensedb::internal::db {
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

template <class Map>
void writeStringMap(Writer& w, const Map& map) {
  w.num(static_cast<uint32_t>(map.size()));
  for (const auto* e : sortedEntries(map)) {
    w.str(e->first);
    w.str(e->second);
  }
}

// A map from a text to a list or a set of texts: keys in order, each list as it stands and each
// set in order.
template <class Map>
void writeTextsMap(Writer& w, const Map& map) {
  w.num(static_cast<uint32_t>(map.size()));
  for (const auto* e : sortedEntries(map)) {
    w.str(e->first);
    std::vector<std::string_view> texts(e->second.begin(), e->second.end());
    if constexpr (!std::is_same_v<typename Map::mapped_type, std::vector<std::string>>) {
      std::sort(texts.begin(), texts.end());
    }
    w.num(static_cast<uint32_t>(texts.size()));
    for (std::string_view text : texts) w.str(text);
  }
}

// Spans as their count, then kind, start, end and bounds of each.
void writeSpans(Writer& w, const TemplateSpans& spans) {
  w.num(static_cast<uint32_t>(spans.size()));
  for (const TemplateSpan& span : spans) {
    w.num(static_cast<uint8_t>(span.kind));
    w.num(span.start);
    w.num(span.end);
    w.num(span.minChars);
    w.num(span.maxChars);
  }
}

}  // namespace

std::string serializeDatabase(const database& db) {
  Writer w;
  w.num(kSnapshotMagic);
  w.num(kSnapshotVersion);
  writeStringMap(w, db.licenseTexts);
  w.num(static_cast<int32_t>(db.minLicenseLength));
  w.num(static_cast<uint32_t>(db.templateSpans.size()));
  for (const auto* e : sortedEntries(db.templateSpans)) {
    w.str(e->first);
    writeSpans(w, e->second);
  }
  w.num(static_cast<uint32_t>(db.notices.size()));
  for (const auto* e : sortedEntries(db.notices)) {
    w.str(e->first);
    w.str(e->second.text);
    writeSpans(w, e->second.spans);
  }
  writeTextsMap(w, db.sameTexts);
  writeStringMap(w, db.idByURL);
  writeTextsMap(w, db.urlsByID);
  writeStringMap(w, db.nameByID);
  writeAutomaton(w, db.urlRe);
  writeAutomaton(w, db.firstLineRe.Heads());
  w.num(static_cast<uint8_t>((db.firstLineRe.EmptyHead() ? 1 : 0) |
                             (db.firstLineRe.FindsNothing() ? 2 : 0)));
  writeTextsMap(w, db.headLicenses);
  writeTextsMap(w, db.innerHeads);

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
  for (int docfreq : db.docfreqs) w.num(static_cast<int32_t>(docfreq));

  const MinHashLSH& lsh = db.lsh;
  w.num(static_cast<int32_t>(lsh.RowsPerBand()));
  w.num(static_cast<int32_t>(lsh.NumBands()));
  w.num(static_cast<int32_t>(lsh.BytesPerHash()));
  w.num(static_cast<uint32_t>(lsh.Keys().size()));
  for (const std::string& key : lsh.Keys()) w.str(key);
  for (const auto& table : lsh.Tables()) {
    w.num(static_cast<uint32_t>(table.size()));
    for (const MinHashLSH::Entry& e : table) {
      w.num(e.key);
      w.raw(e.bandKey);
    }
  }
  w.num(static_cast<uint64_t>(lsh.Indexed()));
  // The signatures that Agreements reads, as they lie in memory.
  w.align(8);
  w.raw({reinterpret_cast<const char*>(lsh.Signatures().data()),
         lsh.Signatures().size() * sizeof(uint64_t)});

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
  return w.take();
}

}  // namespace licensedb::internal::db
