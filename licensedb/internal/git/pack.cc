#include "licensedb/internal/git/pack.h"

#include <zlib.h>

#include "licensedb/internal/git/transport.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

namespace licensedb::internal::git {

namespace {

constexpr int kOfsDelta = 6;
constexpr int kRefDelta = 7;
// Deflate cannot shrink data by more than about 1032:1; a declared size beyond that ratio
// of the bytes left cannot be real, and is refused before anything is allocated for it.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

api::Error corrupt(const std::string& what) { return api::Error("corrupt pack: " + what); }

std::uint32_t be32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

constexpr std::size_t kInflateChunk = 64 * 1024;
// The most room given to an object before its data has shown it needs that much.
constexpr std::uint64_t kTrustedSize = 1 << 20;

using Sink = std::function<api::Expected<void>(std::string_view)>;

// Appends to `out`, which is to hold at most `size` bytes in the end: room grows by doubling
// but never past `size`, so a header's size is only allocated once the data has filled most
// of it.
void appendBounded(std::string& out, std::string_view data, std::uint64_t size) {
  if (out.size() + data.size() > out.capacity()) {
    std::uint64_t want = std::max<std::uint64_t>(2 * out.capacity(), out.size() + data.size());
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(want, size)));
  }
  out.append(data);
}

// Inflates zlib streams one after another with a single reused state.
class Inflater {
 public:
  Inflater() {
    if (inflateInit(&zs_) != Z_OK) throw std::bad_alloc();
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() { inflateEnd(&zs_); }

  // Inflates the stream at the start of `in`, which must hold exactly `size` bytes, handing
  // the output to `sink` in pieces; sets `consumed` to the length of the compressed stream.
  api::Expected<void> Stream(std::string_view in, std::uint64_t size, std::size_t& consumed,
                             const Sink& sink) {
    if (inflateReset(&zs_) != Z_OK) return api::Fail(corrupt("inflate state"));
    char buf[kInflateChunk];
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
    std::uint64_t total = 0;
    while (true) {
      zs_.next_out = reinterpret_cast<Bytef*>(buf);
      zs_.avail_out = sizeof buf;
      int rc = inflate(&zs_, Z_NO_FLUSH);
      std::size_t n = sizeof buf - zs_.avail_out;
      if (n > size - total) return api::Fail(corrupt("object larger than its header says"));
      total += n;
      if (n > 0) {
        if (auto ok = sink(std::string_view(buf, n)); !ok) return ok;
      }
      if (rc == Z_STREAM_END) break;
      if (rc == Z_OK && (n > 0 || zs_.avail_in > 0)) continue;
      if (rc == Z_OK || rc == Z_BUF_ERROR) return api::Fail(corrupt("truncated object data"));
      return api::Fail(
          corrupt(std::string("bad object data: ") + (zs_.msg ? zs_.msg : "inflate error")));
    }
    if (total != size) return api::Fail(corrupt("object size differs from its header"));
    consumed = zs_.total_in;
    return {};
  }

  // The stream at the start of `in` inflated into a string of exactly `size` bytes. Room for
  // all of it is taken at once when `known` (the stream was inflated to that size before).
  api::Expected<std::string> Inflate(std::string_view in, std::uint64_t size, std::size_t& consumed,
                                     bool known = false) {
    std::string out;
    // Up to a small bound the declared size is taken at its word, so that the objects of an
    // ordinary pack are each allocated once; beyond it, room follows the data.
    out.reserve(
        static_cast<std::size_t>(known ? size : std::min<std::uint64_t>(size, kTrustedSize)));
    auto ok = Stream(in, size, consumed, [&](std::string_view data) -> api::Expected<void> {
      appendBounded(out, data, size);
      return {};
    });
    if (!ok) return api::Fail(ok.error());
    return out;
  }

 private:
  z_stream zs_{};
};

std::uint64_t varint(std::string_view s, std::size_t& at, bool& ok) {
  std::uint64_t value = 0;
  for (int shift = 0; at < s.size(); shift += 7) {
    auto b = static_cast<unsigned char>(s[at++]);
    if (shift > 56) break;
    value |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) {
      ok = true;
      return value;
    }
  }
  ok = false;
  return 0;
}

}  // namespace

api::Expected<std::string> ApplyDelta(std::string_view base, std::string_view delta,
                                      std::uint64_t maxSize) {
  std::size_t at = 0;
  bool ok = false;
  std::uint64_t baseSize = varint(delta, at, ok);
  if (!ok) return api::Fail(corrupt("bad delta header"));
  std::uint64_t resultSize = varint(delta, at, ok);
  if (!ok) return api::Fail(corrupt("bad delta header"));
  if (baseSize != base.size()) return api::Fail(corrupt("delta base size mismatch"));
  if (resultSize > maxSize) return api::Fail(corrupt("delta result too large"));
  std::string out;
  // Room for what the base and the instructions can make without repeating the base; more is
  // allocated only as copies prove it is needed.
  out.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(resultSize, base.size() + delta.size())));
  while (at < delta.size()) {
    auto cmd = static_cast<unsigned char>(delta[at++]);
    if (cmd & 0x80) {
      std::uint64_t offset = 0, size = 0;
      for (int i = 0; i < 4; ++i) {
        if (!(cmd & (1 << i))) continue;
        if (at >= delta.size()) return api::Fail(corrupt("truncated delta copy"));
        offset |= static_cast<std::uint64_t>(static_cast<unsigned char>(delta[at++])) << (8 * i);
      }
      for (int i = 0; i < 3; ++i) {
        if (!(cmd & (0x10 << i))) continue;
        if (at >= delta.size()) return api::Fail(corrupt("truncated delta copy"));
        size |= static_cast<std::uint64_t>(static_cast<unsigned char>(delta[at++])) << (8 * i);
      }
      if (size == 0) size = 0x10000;
      if (offset > base.size() || size > base.size() - offset) {
        return api::Fail(corrupt("delta copy outside its base"));
      }
      if (size > resultSize - out.size()) return api::Fail(corrupt("delta result overflow"));
      appendBounded(out,
                    base.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)),
                    resultSize);
    } else if (cmd != 0) {
      if (cmd > delta.size() - at) return api::Fail(corrupt("truncated delta insert"));
      if (cmd > resultSize - out.size()) return api::Fail(corrupt("delta result overflow"));
      appendBounded(out, delta.substr(at, cmd), resultSize);
      at += cmd;
    } else {
      return api::Fail(corrupt("reserved delta instruction"));
    }
  }
  if (out.size() != resultSize) return api::Fail(corrupt("delta result size mismatch"));
  return out;
}

api::Expected<std::string> PackIndex::Inflate(std::uint32_t i) const try {
  // Up the chain to the whole object, then down again applying each delta.
  std::vector<std::uint32_t> chain;
  while (Entries.at(i).Kind == kOfsDelta || Entries[i].Kind == kRefDelta) {
    if (chain.size() > static_cast<std::size_t>(MaxDeltaDepth)) {
      return api::Fail(corrupt("delta chain too long"));
    }
    chain.push_back(i);
    i = Entries[i].Base;
  }
  Inflater inflater;
  std::string_view pack = std::string_view(Pack).substr(0, Pack.size() - 20);
  // Parsing inflated every entry once, so the sizes are those of the data.
  auto inflate = [&](const Entry& e) {
    std::size_t consumed = 0;
    return inflater.Inflate(pack.substr(static_cast<std::size_t>(e.DataOffset)), e.Size, consumed,
                            true);
  };
  auto data = inflate(Entries[i]);
  if (!data) return api::Fail(data.error());
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto delta = inflate(Entries[*it]);
    if (!delta) return api::Fail(delta.error());
    auto next = ApplyDelta(*data, *delta, MaxObjectSize);
    if (!next) return api::Fail(next.error());
    *data = std::move(*next);
  }
  return data;
} catch (const std::bad_alloc&) {
  return api::Fail(corrupt("out of memory"));
} catch (const std::out_of_range&) {
  return api::Fail(corrupt("no such entry"));
}

struct EntryReader::State {
  std::shared_ptr<const PackIndex> Pack;
  z_stream Stream{};
  std::uint64_t Left = 0;  // bytes the entry still has to give
  bool Done = false;
  ~State() { inflateEnd(&Stream); }
};

EntryReader::EntryReader(std::shared_ptr<const PackIndex> pack, std::uint32_t entry)
    : state_(std::make_unique<State>()) {
  if (inflateInit(&state_->Stream) != Z_OK) throw std::bad_alloc();
  const PackIndex::Entry& e = pack->Entries.at(entry);
  std::string_view data = std::string_view(pack->Pack).substr(0, pack->Pack.size() - 20);
  data = data.substr(static_cast<std::size_t>(e.DataOffset));
  state_->Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  state_->Stream.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), UINT_MAX));
  state_->Left = e.Size;
  state_->Pack = std::move(pack);
}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

api::Expected<std::size_t> EntryReader::Read(char* buf, std::size_t n) {
  State& st = *state_;
  if (st.Done || n == 0) return 0;
  // One byte more than the entry holds is asked for, so that a stream longer than its
  // header is caught.
  n = static_cast<std::size_t>(std::min<std::uint64_t>({n, st.Left, UINT_MAX}));
  char extra = 0;
  st.Stream.next_out = reinterpret_cast<Bytef*>(n > 0 ? buf : &extra);
  st.Stream.avail_out = static_cast<uInt>(n > 0 ? n : 1);
  const uInt asked = st.Stream.avail_out;
  while (st.Stream.avail_out == asked) {
    int rc = inflate(&st.Stream, Z_NO_FLUSH);
    std::size_t got = asked - st.Stream.avail_out;
    if (n == 0 && got > 0) return api::Fail(corrupt("object larger than its header says"));
    st.Left -= got;
    if (rc == Z_STREAM_END) {
      st.Done = true;
      if (st.Left != 0) return api::Fail(corrupt("object size differs from its header"));
      return got;
    }
    if (got > 0) return got;
    if (rc == Z_OK && st.Stream.avail_in > 0) continue;
    if (rc == Z_OK || rc == Z_BUF_ERROR) return api::Fail(corrupt("truncated object data"));
    return api::Fail(corrupt("bad object data"));
  }
  return asked - st.Stream.avail_out;
}

const api::Error& ErrInflateLimit() {
  static const api::Error e = api::Error::Sentinel("objects inflate beyond the limit");
  return e;
}

namespace {

// Calls `need` with each object that a kept object brings along in a depth-1 fetch: a commit's
// tree, a tree's entries but submodules. Content that is malformed names no more from there on;
// reading the object tells what is wrong with it.
template <class Need>
void namedBy(ObjectType type, std::string_view data, const Need& need) {
  if (type == ObjectType::Commit) {
    if (data.starts_with("tree ") && data.size() >= 45) {
      if (auto tree = ParseHex(data.substr(5, 40))) need(*tree);
    }
    return;
  }
  if (type != ObjectType::Tree) return;
  while (!data.empty()) {
    const auto sp = data.find(' ');
    const auto nul = data.find('\0');
    if (sp == std::string_view::npos || nul == std::string_view::npos || nul < sp ||
        data.size() - nul - 1 < 20) {
      return;
    }
    if (data.substr(0, sp) != "160000") {
      ObjectID id;
      std::copy_n(data.data() + nul + 1, id.size(), id.begin());
      need(id);
    }
    data.remove_prefix(nul + 21);
  }
}

// The fixed parts of a pack: a header of "PACK", a version and an object count (4 bytes each)
// before the objects, and a trailer after them, the SHA-1 of everything before it.
constexpr std::size_t kPackHeaderSize = 12;
constexpr std::size_t kPackTrailerSize = 20;
// The bytes of an object id, as a REF_DELTA names its base.
constexpr std::size_t kObjectIDSize = std::tuple_size_v<ObjectID>;

// One ParsePack call, in its phases: the header and the trailer checked, the entries read in pack
// order (whole objects hashed, kept or dropped; deltas held), the deltas resolved from their
// bases, the objects named by kept ones after they were dropped read again, and the blobs kept.
class PackParser {
 public:
  PackParser(std::string packData, ObjectStore& store, const PackLimits& limits, PackScope* scope)
      : index_(std::make_shared<PackIndex>()),
        entries_(index_->Entries),
        store_(store),
        limits_(limits),
        counted_(scope != nullptr ? *scope : unscoped_),
        wants_(counted_.Wants) {
    index_->Pack = std::move(packData);
    index_->MaxObjectSize = limits.MaxObjectSize;
    index_->MaxDeltaDepth = limits.MaxDeltaDepth;
    pack_ = index_->Pack;
  }

  api::Expected<void> Run() {
    auto count = readHeader();
    if (!count) return api::Fail(count.error());
    if (auto ok = readEntries(*count); !ok) return ok;
    if (auto ok = resolveDeltas(); !ok) return ok;
    if (auto ok = keepNamedLater(); !ok) return ok;
    return keepBlobs();
  }

 private:
  // A delta resolved, or a whole object, with the deltas on it still to apply.
  struct Resolved {
    std::uint32_t Index;
    ObjectType Type;
    int Depth;
    std::shared_ptr<const std::string> Data;  // null until needed
  };

  // Checks the header, the trailer's checksum and the object count against the pack's size;
  // gives the count.
  api::Expected<std::uint32_t> readHeader() {
    if (pack_.size() < kPackHeaderSize + kPackTrailerSize || pack_.substr(0, 4) != "PACK") {
      return api::Fail(corrupt("bad header"));
    }
    std::uint32_t version = be32(pack_, 4);
    if (version != 2 && version != 3) {
      return api::Fail(corrupt("unsupported version " + std::to_string(version)));
    }
    std::uint32_t count = be32(pack_, 8);
    if (count > limits_.MaxObjects) return api::Fail(corrupt("too many objects"));
    end_ = pack_.size() - kPackTrailerSize;
    SHA1 sha;
    sha.Update(pack_.substr(0, end_));
    ObjectID sum = sha.Final();
    if (pack_.substr(end_) !=
        std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size())) {
      return api::Fail(corrupt("checksum mismatch"));
    }
    // Every object takes at least two bytes, so the count cannot outgrow the pack.
    if (count > (end_ - kPackHeaderSize) / 2) {
      return api::Fail(corrupt("more objects announced than the pack holds"));
    }
    return count;
  }

  api::Expected<void> readEntries(std::uint32_t count) {
    // The count is the peer's word; the vectors grow with the objects actually read.
    entries_.reserve(std::min<std::uint32_t>(count, 1 << 16));
    offsets_.reserve(entries_.capacity());
    at_ = kPackHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (auto ok = readEntry(i); !ok) return ok;
    }
    if (at_ != end_) return api::Fail(corrupt("data after the last object"));
    return {};
  }

  // Reads the type and size of the entry at `start`, and a delta's base: an OFS_DELTA's as the
  // index of an entry before it in e.Base, a REF_DELTA's id in `baseID`.
  api::Expected<void> readEntryHeader(std::size_t start, PackIndex::Entry& e, ObjectID& baseID) {
    if (at_ >= end_) return api::Fail(corrupt("truncated object header"));
    auto b = static_cast<unsigned char>(pack_[at_++]);
    e.Kind = static_cast<std::uint8_t>((b >> 4) & 7);
    e.Size = b & 15;
    for (int shift = 4; b & 0x80; shift += 7) {
      if (at_ >= end_ || shift > 60) return api::Fail(corrupt("bad object header"));
      b = static_cast<unsigned char>(pack_[at_++]);
      e.Size |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    }
    if (e.Kind == kOfsDelta) {
      if (at_ >= end_) return api::Fail(corrupt("truncated delta offset"));
      b = static_cast<unsigned char>(pack_[at_++]);
      std::uint64_t ofs = b & 0x7f;
      while (b & 0x80) {
        if (at_ >= end_ || ofs > (UINT64_MAX >> 8)) return api::Fail(corrupt("bad delta offset"));
        b = static_cast<unsigned char>(pack_[at_++]);
        ofs = ((ofs + 1) << 7) | (b & 0x7f);
      }
      if (ofs == 0 || ofs > start) return api::Fail(corrupt("delta base offset outside the pack"));
      auto it = std::lower_bound(offsets_.begin(), offsets_.end(), start - ofs);
      if (it == offsets_.end() || *it != start - ofs) {
        return api::Fail(corrupt("delta base offset names no object"));
      }
      e.Base = static_cast<std::uint32_t>(it - offsets_.begin());
    } else if (e.Kind == kRefDelta) {
      if (end_ - at_ < kObjectIDSize) return api::Fail(corrupt("truncated delta base id"));
      std::copy_n(pack_.data() + at_, kObjectIDSize, baseID.begin());
      at_ += kObjectIDSize;
    } else if (e.Kind < 1 || e.Kind > 4) {
      return api::Fail(corrupt("bad object type " + std::to_string(e.Kind)));
    }
    return {};
  }

  // Reads entry `i`: a whole object is hashed and kept or dropped, a delta's instructions are
  // held until its base is known.
  api::Expected<void> readEntry(std::uint32_t i) {
    PackIndex::Entry e;
    const std::size_t start = at_;
    ObjectID baseID{};
    if (auto ok = readEntryHeader(start, e, baseID); !ok) return ok;
    const std::uint64_t size = e.Size;
    if (size > kMaxDeflateRatio * (end_ - at_) + 64) {
      return api::Fail(corrupt("truncated object data"));
    }
    if (pastDeadline()) return api::Fail(ErrTimeLimit());
    e.DataOffset = at_;
    offsets_.push_back(start);
    entries_.push_back(e);
    ids_.emplace_back();
    types_.push_back(static_cast<ObjectType>(e.Kind));
    deltas_.emplace_back();
    const bool delta = e.Kind == kOfsDelta || e.Kind == kRefDelta;
    // Blobs, and the other objects that may not be kept beyond a small size, are hashed as they
    // inflate: however large, they cost no memory.
    if (!delta && (e.Kind == static_cast<int>(ObjectType::Blob) ||
                   (wants_ != nullptr && size > kTrustedSize))) {
      return hashStreamed(i, size);
    }
    if (size > limits_.MaxObjectSize) return api::Fail(corrupt("object too large"));
    if (!spend(size)) return api::Fail(ErrInflateLimit());
    std::size_t consumed = 0;
    auto data = inflater_.Inflate(pack_.substr(at_, end_ - at_), size, consumed);
    if (!data) return api::Fail(data.error());
    at_ += consumed;
    if (e.Kind == kOfsDelta) {
      waitingOnIndex_[e.Base].push_back(i);
      deltas_[i] = std::move(*data);
    } else if (e.Kind == kRefDelta) {
      waitingOnID_[baseID].push_back(i);
      deltas_[i] = std::move(*data);
    } else {
      ids_[i] = HashObject(types_[i], *data, sha_);
      roots_.push_back(i);
      if (wanted(ids_[i])) {
        keep(i, std::move(*data));
      } else {
        dropped_.try_emplace(ids_[i], i);
      }
    }
    return {};
  }

  // Hashes whole entry `i` of `size` bytes as it inflates; a wanted object that is no blob is
  // then inflated again to be kept.
  api::Expected<void> hashStreamed(std::uint32_t i, std::uint64_t size) {
    if (types_[i] != ObjectType::Blob) {
      if (size > limits_.MaxObjectSize) return api::Fail(corrupt("object too large"));
      if (!spend(size)) return api::Fail(ErrInflateLimit());
    }
    sha_.Reset();
    sha_.Update(std::string(TypeName(types_[i])) + ' ' + std::to_string(size) + '\0');
    std::size_t consumed = 0;
    auto ok = inflater_.Stream(pack_.substr(at_, end_ - at_), size, consumed,
                               [&](std::string_view data) -> api::Expected<void> {
                                 if (pastDeadline()) return api::Fail(ErrTimeLimit());
                                 sha_.Update(data);
                                 return {};
                               });
    if (!ok) return api::Fail(ok.error());
    at_ += consumed;
    ids_[i] = sha_.Final();
    roots_.push_back(i);
    if (types_[i] == ObjectType::Blob) {
      blobs_.push_back(i);
    } else if (wanted(ids_[i])) {
      auto data = index_->Inflate(i);
      if (!data) return api::Fail(data.error());
      keep(i, std::move(*data));
    } else {
      dropped_.try_emplace(ids_[i], i);
    }
    return {};
  }

  // Each resolved object resolves the deltas waiting on it, depth first from a stack rather
  // than by recursion, so that a long chain costs no call stack and only the objects on the
  // current path stay inflated.
  api::Expected<void> resolveDeltas() {
    std::size_t resolved = roots_.size();
    std::vector<Resolved> stack;
    std::vector<Resolved> next;
    for (std::uint32_t root : roots_) {
      stack.push_back({root, types_[root], 0, nullptr});
      while (!stack.empty()) {
        Resolved base = std::move(stack.back());
        stack.pop_back();
        takeChildren(base.Index);
        if (children_.empty()) continue;
        if (!base.Data) {
          if (auto ok = loadBase(base); !ok) return ok;
        }
        if (base.Depth + 1 > limits_.MaxDeltaDepth) {
          return api::Fail(corrupt("delta chain too long"));
        }
        for (std::uint32_t d : children_) {
          if (auto ok = applyDelta(base, d, next); !ok) return ok;
          ++resolved;
        }
        for (auto& r : next) stack.push_back(std::move(r));
        next.clear();
      }
    }
    if (resolved != entries_.size()) return api::Fail(corrupt("delta base not in the pack"));
    return {};
  }

  // Moves the deltas waiting on entry `i`, by its index or by its id, into children_.
  void takeChildren(std::uint32_t i) {
    children_.clear();
    if (auto it = waitingOnIndex_.find(i); it != waitingOnIndex_.end()) {
      children_.swap(it->second);
      waitingOnIndex_.erase(it);
    }
    if (auto it = waitingOnID_.find(ids_[i]); it != waitingOnID_.end()) {
      children_.insert(children_.end(), it->second.begin(), it->second.end());
      waitingOnID_.erase(it);
    }
  }

  // The content of a whole object that deltas are applied to: a kept commit, tree or tag is in
  // the store; a blob, or an object that was dropped, is inflated again and held while its
  // deltas are applied, so it counts.
  api::Expected<void> loadBase(Resolved& base) {
    if (base.Type != ObjectType::Blob && store_.Contains(ids_[base.Index])) {
      auto obj = store_.Read(ids_[base.Index]);
      if (!obj) return api::Fail(obj.error());
      base.Data = std::move(obj->Data);
      return {};
    }
    if (entries_[base.Index].Size > limits_.MaxObjectSize) {
      return api::Fail(corrupt("object too large"));
    }
    if (!spend(entries_[base.Index].Size)) return api::Fail(ErrInflateLimit());
    auto data = index_->Inflate(base.Index);
    if (!data) return api::Fail(data.error());
    base.Data = std::make_shared<const std::string>(std::move(*data));
    return {};
  }

  // Applies delta `d` to `base`, keeps or drops the result, and adds it to `next` while deltas
  // on it remain to be applied.
  api::Expected<void> applyDelta(const Resolved& base, std::uint32_t d,
                                 std::vector<Resolved>& next) {
    if (pastDeadline()) return api::Fail(ErrTimeLimit());
    auto result = ApplyDelta(*base.Data, deltas_[d], limits_.MaxObjectSize);
    if (!result) return api::Fail(result.error());
    if (!spend(result->size())) return api::Fail(ErrInflateLimit());
    std::string().swap(deltas_[d]);
    entries_[d].Base = base.Index;
    ids_[d] = HashObject(base.Type, *result, sha_);
    types_[d] = base.Type;
    // Held on only while deltas on it remain to be applied.
    const bool based = waitingOnIndex_.count(d) != 0 || waitingOnID_.count(ids_[d]) != 0;
    if (base.Type == ObjectType::Blob) {
      blobs_.push_back(d);
    } else if (!wanted(ids_[d])) {
      dropped_.try_emplace(ids_[d], d);
    } else if (based) {
      keep(d, *result);
    } else {
      keep(d, std::move(*result));
    }
    if (based) {
      next.push_back(
          {d, base.Type, base.Depth + 1, std::make_shared<const std::string>(std::move(*result))});
    }
    return {};
  }

  // An object named only after it was parsed (a tree that comes after its entries) is inflated
  // again from the pack; its size was counted when it was parsed.
  api::Expected<void> keepNamedLater() {
    while (!named_.empty()) {
      const ObjectID id = named_.back();
      named_.pop_back();
      auto it = dropped_.find(id);
      if (it == dropped_.end()) continue;
      const std::uint32_t i = it->second;
      dropped_.erase(it);
      if (pastDeadline()) return api::Fail(ErrTimeLimit());
      auto data = index_->Inflate(i);
      if (!data) return api::Fail(data.error());
      keep(i, std::move(*data));
    }
    return {};
  }

  // The pack is kept for its blobs, and only when one of them is.
  api::Expected<void> keepBlobs() {
    bool attached = false;
    for (std::uint32_t i : blobs_) {
      if (!wanted(ids_[i])) {
        if (!spend(entries_[i].Size)) return api::Fail(ErrInflateLimit());
        continue;
      }
      if (!attached) store_.AttachPack(index_);
      attached = true;
      store_.AddPacked(ids_[i], ObjectType::Blob, i, entries_[i].Size);
    }
    return {};
  }

  // Adds what an object inflates to; false once past the limit.
  bool spend(std::uint64_t size) {
    counted_.Inflated += size;
    return counted_.Inflated <= limits_.MaxInflatedTotal;
  }
  void need(const ObjectID& id) {
    if (needed_.insert(id).second) named_.push_back(id);
  }
  bool wanted(const ObjectID& id) const { return wants_ == nullptr || needed_.count(id) != 0; }
  bool pastDeadline() const {
    return limits_.Deadline != std::chrono::steady_clock::time_point::max() &&
           std::chrono::steady_clock::now() >= limits_.Deadline;
  }
  void keep(std::uint32_t i, std::string data) {
    namedBy(types_[i], data, [this](const ObjectID& id) { need(id); });
    store_.Add(ids_[i], types_[i], std::move(data));
  }

  std::shared_ptr<PackIndex> index_;
  std::string_view pack_;  // index_->Pack
  std::vector<PackIndex::Entry>& entries_;
  ObjectStore& store_;
  const PackLimits& limits_;
  PackScope unscoped_;
  PackScope& counted_;
  const ObjectSet* const wants_;
  std::size_t end_ = 0;  // where the trailer starts
  std::size_t at_ = 0;   // the next byte to read

  // The ids to keep: those asked for, and what kept objects bring along; named_ holds those
  // added since parsing began, which may have been parsed, and dropped, before.
  ObjectSet needed_ = wants_ != nullptr ? *wants_ : ObjectSet{};
  std::vector<ObjectID> named_;
  // The commits, trees and tags dropped so far, by id, and every blob entry, kept or dropped
  // once all the pack has been read.
  std::unordered_map<ObjectID, std::uint32_t, ObjectIDHash> dropped_;
  std::vector<std::uint32_t> blobs_;

  std::vector<std::uint64_t> offsets_;  // where each entry starts, for OFS_DELTA bases
  std::vector<std::string> deltas_;     // a delta's instructions until it is applied
  std::unordered_map<ObjectID, std::vector<std::uint32_t>, ObjectIDHash> waitingOnID_;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> waitingOnIndex_;
  std::vector<std::uint32_t> roots_;  // whole objects, in pack order
  std::vector<ObjectID> ids_;
  std::vector<ObjectType> types_;        // of each entry, a delta's once it is resolved
  std::vector<std::uint32_t> children_;  // the deltas on the base being resolved
  Inflater inflater_;
  SHA1 sha_;
};

}  // namespace

api::Expected<void> ParsePack(std::string packData, ObjectStore& store, const PackLimits& limits,
                              PackScope* scope) try {
  return PackParser(std::move(packData), store, limits, scope).Run();
} catch (const std::bad_alloc&) {
  return api::Fail(corrupt("out of memory"));
} catch (const std::length_error&) {
  return api::Fail(corrupt("out of memory"));
}

}  // namespace licensedb::internal::git
