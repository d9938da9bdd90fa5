// Reading a database image back: every count and offset checked against the bytes that are
// left and the texts read, so that a damaged image is an error, never a crash.

#include "licensedb/internal/db/snapshot.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "licensedb/internal/db/database_internal.h"

namespace licensedb::internal::db {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  template <class T>
  bool num(T& v) {
    if (in_.size() - pos_ < sizeof v) return fail();
    std::memcpy(&v, in_.data() + pos_, sizeof v);
    pos_ += sizeof v;
    return true;
  }
  bool raw(size_t n, std::string& s) {
    if (in_.size() - pos_ < n) return fail();
    s.assign(in_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  // Steps to the next offset that is a multiple of `n` (the writer pads with zeros).
  bool align(size_t n) {
    const size_t skip = (n - pos_ % n) % n;
    if (in_.size() - pos_ < skip) return fail();
    pos_ += skip;
    return true;
  }
  // A view of `n` items of a type without padding, as they lie in the image; false when they
  // are cut short or not aligned for the type in memory.
  template <class T>
  bool items(uint32_t n, std::span<const T>& out) {
    const size_t bytes = static_cast<size_t>(n) * sizeof(T);
    if (in_.size() - pos_ < bytes) return fail();
    const char* at = in_.data() + pos_;
    if (reinterpret_cast<uintptr_t>(at) % alignof(T) != 0) return false;
    out = {reinterpret_cast<const T*>(at), n};
    pos_ += bytes;
    return true;
  }
  // `n` bytes, viewed where they lie.
  bool view(size_t n, std::string_view& s) {
    if (in_.size() - pos_ < n) return fail();
    s = in_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  // A text as str() reads it, viewed where it lies.
  bool view(std::string_view& s) {
    uint32_t n = 0;
    return num(n) && view(n, s);
  }
  bool str(std::string& s) {
    uint32_t n = 0;
    return num(n) && raw(n, s);
  }
  // A count of items that each take at least `minBytes` bytes, checked against what is left so
  // that a damaged count cannot make the reader reserve memory without bound.
  bool count(uint32_t& n, size_t minBytes) {
    if (!num(n)) return false;
    if (static_cast<uint64_t>(n) * minBytes > in_.size() - pos_) return fail();
    return true;
  }
  bool atEnd() const { return pos_ == in_.size(); }
  bool failed() const { return failed_; }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }
  std::string_view in_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// An automaton whose parts stay in the image: the database refers to them.
api::Expected<LiteralAutomaton> readAutomaton(Reader& r) {
  std::span<const LiteralAutomaton::Node> nodes;
  std::span<const LiteralAutomaton::Edge> edges;
  uint64_t maxLength = 0;
  uint32_t n = 0;
  if (!r.num(maxLength) || !r.num(n) || !r.align(8) || !r.items(n, nodes) || !r.num(n) ||
      !r.align(8) || !r.items(n, edges)) {
    return api::Fail("cut short or misaligned");
  }
  return LiteralAutomaton::View(nodes, edges, maxLength);
}

// A map whose values are views of the image.
bool readViewMap(Reader& r, std::unordered_map<std::string, std::string_view>& map) {
  uint32_t n = 0;
  if (!r.count(n, 8)) return false;
  map.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    std::string key;
    std::string_view value;
    if (!r.str(key) || !r.view(value)) return false;
    map.insert_or_assign(std::move(key), value);
  }
  return true;
}

bool readStringMap(Reader& r, std::unordered_map<std::string, std::string>& map) {
  uint32_t n = 0;
  if (!r.count(n, 8)) return false;
  map.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    std::string key, value;
    if (!r.str(key) || !r.str(value)) return false;
    map.insert_or_assign(std::move(key), std::move(value));
  }
  return true;
}

// A map from a text to a list or a set of texts, as the writer puts it: keys in order, each
// list as it stands and each set in order.
template <class Map>
bool readTextsMap(Reader& r, Map& map) {
  uint32_t n = 0;
  if (!r.count(n, 8)) return false;
  map.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    std::string key;
    uint32_t m = 0;
    if (!r.str(key) || !r.count(m, 4)) return false;
    typename Map::mapped_type texts;
    for (uint32_t j = 0; j < m; ++j) {
      std::string text;
      if (!r.str(text)) return false;
      texts.insert(texts.end(), std::move(text));
    }
    map.insert_or_assign(std::move(key), std::move(texts));
  }
  return true;
}

// Spans as the writer puts them, each a range inside a text of `size` bytes.
bool readSpans(Reader& r, size_t size, TemplateSpans& spans) {
  uint32_t m = 0;
  if (!r.count(m, 17)) return false;
  spans.resize(m);
  for (TemplateSpan& span : spans) {
    uint8_t kind = 0;
    if (!r.num(kind) || kind > static_cast<uint8_t>(TemplateSpan::Kind::kBullet) ||
        !r.num(span.start) || !r.num(span.end) || !r.num(span.minChars) || !r.num(span.maxChars) ||
        span.start < 0 || span.end <= span.start || static_cast<size_t>(span.end) > size ||
        span.minChars < 0 || span.maxChars < -1) {
      return false;
    }
    span.kind = static_cast<TemplateSpan::Kind>(kind);
  }
  return true;
}

}  // namespace

api::Expected<database> deserializeDatabase(std::string_view image) {
  Reader r(image);
  auto malformed = [&r](const std::string& what) {
    return api::Fail(std::string(r.failed() ? "truncated" : "malformed") +
                     " license database image: " + what);
  };
  uint32_t magic = 0, version = 0;
  if (!r.num(magic) || magic != kSnapshotMagic) return malformed("bad magic");
  if (!r.num(version) || version != kSnapshotVersion) return malformed("unsupported version");

  database db;
  if (!readViewMap(r, db.licenseTexts)) return malformed("license texts");
  int32_t minLength = 0;
  if (!r.num(minLength)) return malformed("minimum length");
  db.minLicenseLength = minLength;
  uint32_t n = 0;
  if (!r.count(n, 8)) return malformed("template spans");
  for (uint32_t i = 0; i < n; ++i) {
    std::string id;
    TemplateSpans spans;
    if (!r.str(id)) return malformed("template spans");
    auto text = db.licenseTexts.find(id);
    if (text == db.licenseTexts.end() || !readSpans(r, text->second.size(), spans)) {
      return malformed("template spans");
    }
    db.templateSpans.insert_or_assign(std::move(id), std::move(spans));
  }
  if (!r.count(n, 8)) return malformed("notices");
  for (uint32_t i = 0; i < n; ++i) {
    std::string id;
    Notice notice;
    if (!r.str(id) || !db.licenseTexts.contains(id) || !r.view(notice.text) ||
        !readSpans(r, notice.text.size(), notice.spans)) {
      return malformed("notices");
    }
    db.notices.insert_or_assign(std::move(id), std::move(notice));
  }
  if (!readTextsMap(r, db.sameTexts)) return malformed("same texts");
  for (const auto& [id, ids] : db.sameTexts) {
    if (!db.licenseTexts.contains(id)) return malformed("same texts");
    for (const std::string& other : ids) {
      if (!db.licenseTexts.contains(other)) return malformed("same texts");
    }
  }
  if (!readStringMap(r, db.idByURL)) return malformed("URL ids");
  if (!readTextsMap(r, db.urlsByID)) return malformed("URL lists");
  if (!readStringMap(r, db.nameByID)) return malformed("names");
  auto urls = readAutomaton(r);
  if (!urls) return malformed("URL automaton: " + urls.error().Text());
  db.urlRe = std::move(*urls);
  auto heads = readAutomaton(r);
  uint8_t headFlags = 0;
  if (!heads || !r.num(headFlags) || headFlags > 3) return malformed("head automaton");
  db.firstLineRe = HeadFinder(std::move(*heads), (headFlags & 1) != 0, (headFlags & 2) != 0);
  if (!readTextsMap(r, db.headLicenses)) return malformed("head licenses");
  for (const auto& [head, ids] : db.headLicenses) {
    for (const std::string& id : ids) {
      if (!db.licenseTexts.contains(id)) return malformed("head licenses");
    }
  }
  if (!readTextsMap(r, db.innerHeads)) return malformed("inner heads");
  std::string_view wordBytes;
  std::span<const uint32_t> wordOffsets, wordSlots;
  uint32_t slotCount = 0;
  if (!r.num(n) || n == std::numeric_limits<uint32_t>::max() || !r.view(wordBytes) || !r.align(8) ||
      !r.items(n + 1, wordOffsets) || !r.num(slotCount) || !r.align(8) ||
      !r.items(slotCount, wordSlots)) {
    return malformed("vocabulary");
  }
  auto vocabulary = Vocabulary::View(wordBytes, wordOffsets, wordSlots);
  if (!vocabulary) return malformed("vocabulary: " + vocabulary.error().Text());
  db.tokens = std::move(*vocabulary);
  if (!r.count(n, 4) || n != db.tokens.size()) return malformed("document frequencies");
  db.docfreqs.resize(n);
  for (int& docfreq : db.docfreqs) {
    int32_t v = 0;
    if (!r.num(v)) return malformed("document frequencies");
    docfreq = v;
  }

  int32_t rows = 0, bands = 0, bytesPerHash = 0;
  if (!r.num(rows) || !r.num(bands) || !r.num(bytesPerHash) || rows < 1 || bands < 1 ||
      bands > 4096 || rows > 4096 || bytesPerHash < 1 || bytesPerHash > 8) {
    return malformed("index shape");
  }
  const size_t keyBytes = static_cast<size_t>(rows) * static_cast<size_t>(bytesPerHash);
  std::vector<std::string> keys;
  if (!r.count(n, 4)) return malformed("index keys");
  keys.resize(n);
  for (std::string& key : keys) {
    if (!r.str(key)) return malformed("index keys");
  }
  std::vector<std::vector<MinHashLSH::Entry>> tables(static_cast<size_t>(bands));
  for (auto& table : tables) {
    if (!r.count(n, 4 + keyBytes)) return malformed("band table");
    table.resize(n);
    for (MinHashLSH::Entry& e : table) {
      if (!r.num(e.key) || e.key >= keys.size() || !r.view(keyBytes, e.bandKey)) {
        return malformed("band table");
      }
    }
    if (!std::is_sorted(table.begin(), table.end(),
                        [](const auto& a, const auto& b) { return a.bandKey < b.bandKey; })) {
      return malformed("unsorted band table");
    }
  }
  uint64_t indexed = 0;
  if (!r.num(indexed)) return malformed("index size");
  for (const auto& table : tables) {
    if (indexed > table.size()) return malformed("index size");
  }
  const size_t signatureValues =
      static_cast<size_t>(indexed) * static_cast<size_t>(bands) * static_cast<size_t>(rows);
  std::span<const uint64_t> signatures;
  if (signatureValues > std::numeric_limits<uint32_t>::max() || !r.align(8) ||
      !r.items(static_cast<uint32_t>(signatureValues), signatures)) {
    return malformed("index signatures");
  }
  db.lsh = MinHashLSH::FromParts(rows, bands, bytesPerHash, std::move(keys), std::move(tables),
                                 static_cast<size_t>(indexed), signatures);

  int32_t dim = 0;
  if (!r.num(dim) || dim < 0 || static_cast<size_t>(dim) != db.tokens.size()) {
    return malformed("hasher dimension");
  }
  // The stored parameter rows, used in place. A row number out of range only makes the hasher
  // compute that index's parameters.
  uint32_t storedRows = 0;
  wmh::StoredRows stored;
  if (!r.num(storedRows) || storedRows > static_cast<uint32_t>(dim)) {
    return malformed("hasher rows");
  }
  const uint64_t storedValues = uint64_t{storedRows} * kNumHashes;
  if (storedValues > std::numeric_limits<uint32_t>::max() || !r.align(8) ||
      !r.items(static_cast<uint32_t>(dim), stored.rowOf) || !r.align(8) ||
      !r.items(static_cast<uint32_t>(storedValues), stored.rs) ||
      !r.items(static_cast<uint32_t>(storedValues), stored.lnCs) ||
      !r.items(static_cast<uint32_t>(storedValues), stored.betas)) {
    return malformed("hasher rows");
  }
  db.hasher = wmh::NewLazyWeightedMinHasher(dim, kNumHashes, kHasherSeed, stored);
  if (!r.atEnd()) return malformed("trailing bytes");
  return db;
}

}  // namespace licensedb::internal::db
