#include "licensedb/internal/git/pack.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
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

// Inflates zlib streams one after another with a single reused state.
class Inflater {
 public:
  Inflater() {
    if (inflateInit(&zs_) != Z_OK) throw std::bad_alloc();
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() { inflateEnd(&zs_); }

  // Inflates the stream at the start of `in` into exactly `size` bytes; sets `consumed` to
  // the length of the compressed stream.
  api::Expected<std::string> Inflate(std::string_view in, std::uint64_t size,
                                     std::size_t& consumed) {
    if (inflateReset(&zs_) != Z_OK) return api::Fail(corrupt("inflate state"));
    // One byte beyond the declared size catches a stream that holds more than it says.
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
    zs_.next_out = reinterpret_cast<Bytef*>(out.data());
    zs_.avail_out = static_cast<uInt>(out.size());
    while (true) {
      int rc = inflate(&zs_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) break;
      if (rc == Z_OK && zs_.avail_out > 0 && zs_.avail_in > 0) continue;
      if (rc == Z_OK && zs_.avail_out == 0)
        return api::Fail(corrupt("object larger than its header says"));
      if (rc == Z_BUF_ERROR || (rc == Z_OK && zs_.avail_in == 0)) {
        return api::Fail(corrupt("truncated object data"));
      }
      return api::Fail(
          corrupt(std::string("bad object data: ") + (zs_.msg ? zs_.msg : "inflate error")));
    }
    if (zs_.total_out != size) return api::Fail(corrupt("object size differs from its header"));
    consumed = zs_.total_in;
    out.resize(static_cast<std::size_t>(size));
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
  out.reserve(static_cast<std::size_t>(resultSize));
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
      out.append(base.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
    } else if (cmd != 0) {
      if (cmd > delta.size() - at) return api::Fail(corrupt("truncated delta insert"));
      if (cmd > resultSize - out.size()) return api::Fail(corrupt("delta result overflow"));
      out.append(delta.substr(at, cmd));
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
  auto inflate = [&](const Entry& e) {
    std::size_t consumed = 0;
    return inflater.Inflate(pack.substr(static_cast<std::size_t>(e.DataOffset)), e.Size, consumed);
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

api::Expected<void> ParsePack(std::string packData, ObjectStore& store,
                              const PackLimits& limits) try {
  auto index = std::make_shared<PackIndex>();
  index->Pack = std::move(packData);
  index->MaxObjectSize = limits.MaxObjectSize;
  index->MaxDeltaDepth = limits.MaxDeltaDepth;
  const std::string_view pack = index->Pack;
  std::vector<PackIndex::Entry>& entries = index->Entries;
  store.AttachPack(index);
  if (pack.size() < 32 || pack.substr(0, 4) != "PACK") return api::Fail(corrupt("bad header"));
  std::uint32_t version = be32(pack, 4);
  if (version != 2 && version != 3) {
    return api::Fail(corrupt("unsupported version " + std::to_string(version)));
  }
  std::uint32_t count = be32(pack, 8);
  if (count > limits.MaxObjects) return api::Fail(corrupt("too many objects"));
  const std::size_t end = pack.size() - 20;
  {
    SHA1 sha;
    sha.Update(pack.substr(0, end));
    ObjectID sum = sha.Final();
    if (pack.substr(end) !=
        std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size())) {
      return api::Fail(corrupt("checksum mismatch"));
    }
  }
  // Every object takes at least two bytes, so the count cannot outgrow the pack.
  if (count > (end - 12) / 2)
    return api::Fail(corrupt("more objects announced than the pack holds"));

  // The count is the peer's word; the vectors grow with the objects actually read.
  entries.reserve(std::min<std::uint32_t>(count, 1 << 16));
  std::vector<std::uint64_t> offsets;  // where each entry starts, for OFS_DELTA bases
  offsets.reserve(entries.capacity());
  std::vector<std::string> deltas;  // a delta's instructions until it is applied
  std::unordered_map<ObjectID, std::vector<std::uint32_t>, ObjectIDHash> waitingOnID;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> waitingOnIndex;
  std::vector<std::uint32_t> roots;  // whole objects, in pack order
  std::vector<ObjectID> ids;
  Inflater inflater;
  SHA1 sha;
  std::uint64_t total = 0;
  std::size_t at = 12;
  for (std::uint32_t i = 0; i < count; ++i) {
    PackIndex::Entry e;
    const std::size_t start = at;
    if (at >= end) return api::Fail(corrupt("truncated object header"));
    auto b = static_cast<unsigned char>(pack[at++]);
    e.Kind = static_cast<std::uint8_t>((b >> 4) & 7);
    std::uint64_t size = b & 15;
    for (int shift = 4; b & 0x80; shift += 7) {
      if (at >= end || shift > 60) return api::Fail(corrupt("bad object header"));
      b = static_cast<unsigned char>(pack[at++]);
      size |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    }
    ObjectID baseID{};
    if (e.Kind == kOfsDelta) {
      if (at >= end) return api::Fail(corrupt("truncated delta offset"));
      b = static_cast<unsigned char>(pack[at++]);
      std::uint64_t ofs = b & 0x7f;
      while (b & 0x80) {
        if (at >= end || ofs > (UINT64_MAX >> 8)) return api::Fail(corrupt("bad delta offset"));
        b = static_cast<unsigned char>(pack[at++]);
        ofs = ((ofs + 1) << 7) | (b & 0x7f);
      }
      if (ofs == 0 || ofs > start) return api::Fail(corrupt("delta base offset outside the pack"));
      auto it = std::lower_bound(offsets.begin(), offsets.end(), start - ofs);
      if (it == offsets.end() || *it != start - ofs) {
        return api::Fail(corrupt("delta base offset names no object"));
      }
      e.Base = static_cast<std::uint32_t>(it - offsets.begin());
    } else if (e.Kind == kRefDelta) {
      if (end - at < 20) return api::Fail(corrupt("truncated delta base id"));
      std::copy_n(pack.data() + at, 20, baseID.begin());
      at += 20;
    } else if (e.Kind < 1 || e.Kind > 4) {
      return api::Fail(corrupt("bad object type " + std::to_string(e.Kind)));
    }
    if (size > limits.MaxObjectSize) return api::Fail(corrupt("object too large"));
    if (size > kMaxDeflateRatio * (end - at) + 64)
      return api::Fail(corrupt("truncated object data"));
    total += size;
    if (total > limits.MaxInflatedTotal)
      return api::Fail(corrupt("pack inflates beyond the limit"));
    e.DataOffset = at;
    e.Size = size;
    std::size_t consumed = 0;
    auto data = inflater.Inflate(pack.substr(at, end - at), size, consumed);
    if (!data) return api::Fail(data.error());
    at += consumed;
    ids.emplace_back();
    deltas.emplace_back();
    if (e.Kind == kOfsDelta) {
      waitingOnIndex[e.Base].push_back(i);
      deltas[i] = std::move(*data);
    } else if (e.Kind == kRefDelta) {
      waitingOnID[baseID].push_back(i);
      deltas[i] = std::move(*data);
    } else {
      auto type = static_cast<ObjectType>(e.Kind);
      ids[i] = HashObject(type, *data, sha);
      roots.push_back(i);
      if (type == ObjectType::Blob) {
        store.AddPacked(ids[i], type, i);
      } else {
        store.Add(ids[i], type, std::move(*data));
      }
    }
    offsets.push_back(start);
    entries.push_back(e);
  }
  if (at != end) return api::Fail(corrupt("data after the last object"));

  // Each resolved object resolves the deltas waiting on it, depth first from a stack rather
  // than by recursion, so that a long chain costs no call stack and only the objects on the
  // current path stay inflated.
  struct Resolved {
    std::uint32_t Index;
    ObjectType Type;
    int Depth;
    std::shared_ptr<const std::string> Data;  // null until needed
  };
  std::size_t resolved = roots.size();
  std::vector<std::uint32_t> children;
  auto takeChildren = [&](std::uint32_t i) {
    children.clear();
    if (auto it = waitingOnIndex.find(i); it != waitingOnIndex.end()) {
      children.swap(it->second);
      waitingOnIndex.erase(it);
    }
    if (auto it = waitingOnID.find(ids[i]); it != waitingOnID.end()) {
      children.insert(children.end(), it->second.begin(), it->second.end());
      waitingOnID.erase(it);
    }
  };
  std::vector<Resolved> stack;
  std::vector<Resolved> next;
  for (std::uint32_t root : roots) {
    stack.push_back({root, static_cast<ObjectType>(entries[root].Kind), 0, nullptr});
    while (!stack.empty()) {
      Resolved base = std::move(stack.back());
      stack.pop_back();
      takeChildren(base.Index);
      if (children.empty()) continue;
      if (!base.Data) {
        // A whole object: blobs went back into the pack, the rest is in the store.
        auto obj = store.Read(ids[base.Index]);
        if (!obj) return api::Fail(obj.error());
        base.Data = std::move(obj->Data);
      }
      if (base.Depth + 1 > limits.MaxDeltaDepth) return api::Fail(corrupt("delta chain too long"));
      for (std::uint32_t d : children) {
        auto result = ApplyDelta(*base.Data, deltas[d], limits.MaxObjectSize);
        if (!result) return api::Fail(result.error());
        total += result->size();
        if (total > limits.MaxInflatedTotal) {
          return api::Fail(corrupt("pack inflates beyond the limit"));
        }
        std::string().swap(deltas[d]);
        entries[d].Base = base.Index;
        ids[d] = HashObject(base.Type, *result, sha);
        ++resolved;
        auto data = std::make_shared<const std::string>(std::move(*result));
        if (base.Type == ObjectType::Blob) {
          store.AddPacked(ids[d], base.Type, d);
        } else {
          store.Add(ids[d], base.Type, *data);
        }
        next.push_back({d, base.Type, base.Depth + 1, std::move(data)});
      }
      for (auto& r : next) stack.push_back(std::move(r));
      next.clear();
    }
  }
  if (resolved != entries.size()) return api::Fail(corrupt("delta base not in the pack"));
  return {};
} catch (const std::bad_alloc&) {
  return api::Fail(corrupt("out of memory"));
} catch (const std::length_error&) {
  return api::Fail(corrupt("out of memory"));
}

}  // namespace licensedb::internal::git
