// Reading a database image: every part viewed where it lies, its count and size checked against
// the bytes that are left, so that a cut or malformed image is an error; nothing is copied or
// built. What the parts hold is checked where it is read (image_table.h), so that damaged
// contents never lead outside the image.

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
  bool items(uint64_t n, std::span<const T>& out) {
    if (n > (in_.size() - pos_) / sizeof(T)) return fail();
    const size_t bytes = static_cast<size_t>(n) * sizeof(T);
    const char* at = in_.data() + pos_;
    if (reinterpret_cast<uintptr_t>(at) % alignof(T) != 0) return false;
    out = {reinterpret_cast<const T*>(at), static_cast<size_t>(n)};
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

// A table as the writer puts it: its entries, then its items, each array at a multiple of 8
// bytes.
template <class Item>
bool readTable(Reader& r, std::span<const TableEntry>& entries, std::span<const Item>& items) {
  uint32_t n = 0, m = 0;
  return r.num(n) && r.align(8) && r.items(n, entries) && r.num(m) && r.align(8) &&
         r.items(m, items);
}

bool readTextTable(Reader& r, const TextPool& pool, ImageMap<TextRef, TableText>& map) {
  std::span<const TableEntry> entries;
  std::span<const TextRef> items;
  if (!readTable(r, entries, items)) return false;
  map = ImageMap<TextRef, TableText>(pool, entries, items);
  return true;
}

bool readListTable(Reader& r, const TextPool& pool, ImageMap<TextRef, TextList>& map) {
  std::span<const TableEntry> entries;
  std::span<const TextRef> items;
  if (!readTable(r, entries, items)) return false;
  map = ImageMap<TextRef, TextList>(pool, entries, items);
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
  uint64_t poolSize = 0;
  std::string_view poolBytes;
  if (!r.num(poolSize) || !r.view(poolSize, poolBytes) || !r.align(8)) {
    return malformed("texts");
  }
  const TextPool pool(poolBytes);
  if (!readTextTable(r, pool, db.licenseTexts)) return malformed("license texts");
  int32_t minLength = 0;
  if (!r.num(minLength)) return malformed("minimum length");
  db.minLicenseLength = minLength;
  std::span<const TableEntry> entries;
  std::span<const TemplateSpan> spans;
  if (!readTable(r, entries, spans)) return malformed("template spans");
  db.templateSpans = SpanTable(pool, entries, spans);
  TextMap noticeTexts;
  if (!readTextTable(r, pool, noticeTexts) || !readTable(r, entries, spans)) {
    return malformed("notices");
  }
  db.notices = NoticeTable(noticeTexts, {pool, entries, spans});
  if (!readListTable(r, pool, db.sameTexts)) return malformed("same texts");
  if (!readTextTable(r, pool, db.idByURL)) return malformed("URL ids");
  if (!readListTable(r, pool, db.urlsByID)) return malformed("URL lists");
  if (!readTextTable(r, pool, db.nameByID)) return malformed("names");
  auto urls = readAutomaton(r);
  if (!urls) return malformed("URL automaton: " + urls.error().Text());
  db.urlRe = std::move(*urls);
  auto heads = readAutomaton(r);
  uint8_t headFlags = 0;
  if (!heads || !r.num(headFlags) || (headFlags & ~kHeadFlags) != 0) {
    return malformed("head automaton");
  }
  db.firstLineRe = HeadFinder(std::move(*heads), (headFlags & kHeadEmptyHead) != 0,
                              (headFlags & kHeadFindsNothing) != 0);
  if (!readListTable(r, pool, db.headLicenses)) return malformed("head licenses");
  if (!readListTable(r, pool, db.innerHeads)) return malformed("inner heads");
  uint32_t n = 0;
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
  if (!r.num(n) || n != db.tokens.size() || !r.align(8) || !r.items(n, db.docfreqs)) {
    return malformed("document frequencies");
  }

  int32_t rows = 0, bands = 0, bytesPerHash = 0;
  if (!r.num(rows) || !r.num(bands) || !r.num(bytesPerHash) || rows < 1 || bands < 1 ||
      bands > 4096 || rows > 4096 || bytesPerHash < 1 || bytesPerHash > 8) {
    return malformed("index shape");
  }
  std::span<const TextRef> keys;
  std::span<const uint64_t> signatures;
  std::span<const uint32_t> orders;
  if (!r.num(n) || !r.align(8) || !r.items(n, keys)) return malformed("index keys");
  if (!r.align(8) || !r.items(n * static_cast<uint64_t>(rows * bands), signatures) ||
      !r.items(n * static_cast<uint64_t>(bands), orders)) {
    return malformed("index signatures");
  }
  auto lsh = MinHashLSH::View(rows, bands, bytesPerHash, TextList(pool, keys), signatures, orders);
  if (!lsh) return malformed("index: " + lsh.error().Text());
  db.lsh = std::move(*lsh);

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

  std::span<const uint32_t> recordOf;
  CandidateArrays candidates;
  uint32_t count = 0;
  const auto array = [&](auto& items) {
    return r.num(count) && r.align(8) && r.items(count, items);
  };
  if (!readTable(r, entries, recordOf) || !array(candidates.records) || !array(candidates.ints) ||
      !array(candidates.bytes) || !array(candidates.replaceable) || !array(candidates.refs) ||
      !array(candidates.slots) || !array(candidates.spans)) {
    return malformed("candidates");
  }
  db.candidateData = CandidateTable(pool, entries, recordOf, candidates);
  if (!r.atEnd()) return malformed("trailing bytes");
  return db;
}

}  // namespace licensedb::internal::db
