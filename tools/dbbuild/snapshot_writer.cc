// Writing a database image: each field in the order the reader takes it, maps in key order.
#include "tools/dbbuild/snapshot_writer.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "licensedb/internal/db/snapshot.h"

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
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

template <class Map>
std::vector<typename Map::const_pointer> sortedEntries(const Map& map) {
  std::vector<typename Map::const_pointer> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto a, auto b) { return a->first < b->first; });
  return entries;
}

void writeStringMap(Writer& w, const std::unordered_map<std::string, std::string>& map) {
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

}  // namespace

std::string serializeDatabase(const database& db) {
  Writer w;
  w.num(kSnapshotMagic);
  w.num(kSnapshotVersion);
  writeStringMap(w, db.licenseTexts);
  w.num(static_cast<int32_t>(db.minLicenseLength));
  w.num(static_cast<uint32_t>(db.tailStarts.size()));
  for (const auto* e : sortedEntries(db.tailStarts)) {
    w.str(e->first);
    w.num(static_cast<int32_t>(e->second));
  }
  w.num(static_cast<uint32_t>(db.optionalRanges.size()));
  for (const auto* e : sortedEntries(db.optionalRanges)) {
    w.str(e->first);
    w.num(static_cast<uint32_t>(e->second.size()));
    for (const auto& [first, second] : e->second) {
      w.num(first);
      w.num(second);
    }
  }
  writeStringMap(w, db.idByURL);
  writeTextsMap(w, db.urlsByID);
  writeStringMap(w, db.nameByID);
  w.str(db.urlRe ? db.urlRe->pattern() : std::string());
  w.str(db.firstLineRe ? db.firstLineRe->pattern() : std::string());
  writeTextsMap(w, db.headLicenses);
  writeTextsMap(w, db.innerHeads);

  std::vector<const std::string*> words(db.tokens.size());
  for (const auto& [word, index] : db.tokens) words.at(static_cast<size_t>(index)) = &word;
  w.num(static_cast<uint32_t>(words.size()));
  for (const std::string* word : words) w.str(*word);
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

  w.num(static_cast<int32_t>(db.hasher.Dim()));
  return w.take();
}

}  // namespace licensedb::internal::db
