/*
 * Turns object content into SHA-1 ids and keeps one clone's objects in a map from id to slot. A
 * slot either holds its content inflated or names a pack and an entry in it, and reads branch on
 * which it is. Read gives the whole content and remembers packed results weakly, so overlapping
 * readers can share one copy; Open streams where the entry allows it and otherwise goes through
 * Read. The cache has its own mutex, while the map and the pack list have none, so filling must
 * end before threads share the store.
 */
#include "licensedb/internal/git/object.h"

#include "licensedb/internal/git/pack.h"

#include <nettle/sha1.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

#include "licensedb/api/text.h"

namespace licensedb::internal::git {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::string Hex(const ObjectID& id) {
  std::string out(40, '0');
  for (std::size_t i = 0; i < id.size(); ++i) {
    // The high nibble comes first: byte 0xaf gives 'a', then 'f'.
    out[2 * i] = kHexDigits[id[i] >> 4];
    out[2 * i + 1] = kHexDigits[id[i] & 15];
  }
  return out;
}

std::optional<ObjectID> ParseHex(std::string_view hex) {
  // Checked first, so that the index 2 * i + 1, at most 39, stays inside `hex`.
  if (hex.size() != 40) return std::nullopt;
  ObjectID id;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto byte = api::HexByte(hex[2 * i], hex[2 * i + 1]);
    if (!byte) return std::nullopt;
    id[i] = *byte;
  }
  return id;
}

std::string_view TypeName(ObjectType type) {
  switch (type) {
    case ObjectType::Commit:
      return "commit";
    case ObjectType::Tree:
      return "tree";
    case ObjectType::Blob:
      return "blob";
    case ObjectType::Tag:
      return "tag";
  }
  // Reached by a value outside the enumerators, such as the delta kinds 6 and 7 that the pack
  // parser casts to ObjectType until it resolves them.
  return "unknown";
}

// Nettle's SHA-1: plain functions over a context, with the processor's SHA instructions where it
// has them, and no library state to set up at the first digest.
SHA1::SHA1() : ctx_(new sha1_ctx) { sha1_init(static_cast<sha1_ctx*>(ctx_)); }

// The cast gives delete the real type; deleting through a void pointer is undefined.
SHA1::~SHA1() { delete static_cast<sha1_ctx*>(ctx_); }

void SHA1::Update(std::string_view data) {
  sha1_update(static_cast<sha1_ctx*>(ctx_), data.size(),
              reinterpret_cast<const uint8_t*>(data.data()));
}

ObjectID SHA1::Final() {
  ObjectID id{};
  static_assert(std::tuple_size_v<ObjectID> == SHA1_DIGEST_SIZE);
  // Also starts the context anew.
  sha1_digest(static_cast<sha1_ctx*>(ctx_), id.size(), id.data());
  return id;
}

void SHA1::Reset() { sha1_init(static_cast<sha1_ctx*>(ctx_)); }

ObjectID HashObject(ObjectType type, std::string_view content) {
  SHA1 sha;
  return HashObject(type, content, sha);
}

ObjectID HashObject(ObjectType type, std::string_view content, SHA1& sha) {
  // Drops whatever an earlier caller left in `sha`, which would otherwise enter this digest.
  sha.Reset();
  std::string header(TypeName(type));
  header += ' ';
  header += std::to_string(content.size());
  // Appended as a character, since the NUL is part of what is hashed: five bytes of blob content
  // get the header "blob 5" and then a zero byte.
  header += '\0';
  sha.Update(header);
  sha.Update(content);
  return sha.Final();
}

const api::Error& ErrObjectNotFound() {
  static const api::Error e = api::Error::Sentinel("object not found");
  return e;
}

ContentReader::ContentReader(std::shared_ptr<const std::string> data) : data_(std::move(data)) {}
ContentReader::ContentReader(EntryReader entry)
    : entry_(std::make_unique<EntryReader>(std::move(entry))) {}
ContentReader::ContentReader(ContentReader&&) noexcept = default;
ContentReader& ContentReader::operator=(ContentReader&&) noexcept = default;
// Defaulted here, where pack.h has completed EntryReader, because destroying the unique_ptr needs
// the whole type.
ContentReader::~ContentReader() = default;

api::Expected<std::size_t> ContentReader::Read(char* buf, std::size_t n) {
  if (entry_) return entry_->Read(buf, n);
  // pos_ never passes the size, so the subtraction cannot wrap. Ten bytes read four at a time give
  // 4, 4, 2, then 0.
  std::size_t k = std::min(n, data_->size() - pos_);
  std::copy_n(data_->data() + pos_, k, buf);
  pos_ += k;
  return k;
}

struct ObjectStore::Cache {
  std::mutex Mu;
  // By pack and entry.
  std::unordered_map<std::uint64_t, std::weak_ptr<const std::string>> Inflated;
};

ObjectStore::ObjectStore() : cache_(std::make_unique<Cache>()) {}
ObjectStore::~ObjectStore() = default;
ObjectStore::ObjectStore(ObjectStore&&) noexcept = default;
ObjectStore& ObjectStore::operator=(ObjectStore&&) noexcept = default;

void ObjectStore::Add(const ObjectID& id, ObjectType type, std::string data) {
  // Taken before `data` is moved from in the next statement.
  const std::uint64_t size = data.size();
  objects_.try_emplace(
      id, Slot{type, std::make_shared<const std::string>(std::move(data)), 0, 0, size});
}

void ObjectStore::AttachPack(std::shared_ptr<const PackIndex> pack) {
  packs_.push_back(std::move(pack));
}

void ObjectStore::AddPacked(const ObjectID& id, ObjectType type, std::uint32_t entry,
                            std::uint64_t size) {
  // The entry is tied to the pack attached last, so AttachPack has to come first; with three packs
  // attached the index is 2.
  const auto pack = static_cast<std::uint32_t>(packs_.empty() ? 0 : packs_.size() - 1);
  objects_.try_emplace(id, Slot{type, nullptr, pack, entry, size});
}

void ObjectStore::Merge(ObjectStore&& other) {
  const auto base = static_cast<std::uint32_t>(packs_.size());
  for (auto& pack : other.packs_) packs_.push_back(std::move(pack));
  for (auto& [id, slot] : other.objects_) {
    // The other store's packs now follow this one's: with two packs here, its pack 0 becomes 2.
    // Packs already here keep their indexes, so the keys in cache_ stay right.
    slot.Pack += base;
    objects_.try_emplace(id, std::move(slot));
  }
  other.objects_.clear();
  other.packs_.clear();
}

const PackIndex* ObjectStore::packOf(const Slot& slot) const {
  return slot.Pack < packs_.size() ? packs_[slot.Pack].get() : nullptr;
}

std::optional<std::uint64_t> ObjectStore::SizeOf(const ObjectID& id) const {
  auto it = objects_.find(id);
  if (it == objects_.end()) return std::nullopt;
  return it->second.Size;
}

api::Expected<ContentReader> ObjectStore::Open(const ObjectID& id) const try {
  auto it = objects_.find(id);
  if (it == objects_.end()) return api::Fail(api::Error::Wrap(Hex(id), ErrObjectNotFound()));
  const Slot& slot = it->second;
  if (slot.Held) return ContentReader(slot.Held);
  const PackIndex* pack = packOf(slot);
  if (pack == nullptr) return api::Fail("object " + Hex(id) + " has no pack");
  // The reader shares ownership of the pack, so it can outlive the store.
  if (!pack->IsDelta(slot.Entry)) return ContentReader(EntryReader(packs_[slot.Pack], slot.Entry));
  // A delta's copies may reach anywhere in its base, so it cannot be streamed; it is rebuilt whole
  // through Read, which also shares the cache.
  auto obj = Read(id);
  if (!obj) return api::Fail(obj.error());
  return ContentReader(std::move(obj->Data));
} catch (const std::bad_alloc&) {
  return api::Fail("out of memory");
}

std::optional<ObjectType> ObjectStore::TypeOf(const ObjectID& id) const {
  auto it = objects_.find(id);
  if (it == objects_.end()) return std::nullopt;
  return it->second.Type;
}

api::Expected<Object> ObjectStore::Read(const ObjectID& id) const try {
  auto it = objects_.find(id);
  if (it == objects_.end()) return api::Fail(api::Error::Wrap(Hex(id), ErrObjectNotFound()));
  const Slot& slot = it->second;
  if (slot.Held) return Object{slot.Type, slot.Held};
  const PackIndex* pack = packOf(slot);
  if (pack == nullptr) return api::Fail("object " + Hex(id) + " has no pack");
  // Pack in the upper half, entry in the lower, so no two pairs collide: pack 1, entry 5 gives
  // 0x100000005.
  const std::uint64_t key = std::uint64_t{slot.Pack} << 32 | slot.Entry;
  {
    std::lock_guard lock(cache_->Mu);
    // A key not seen before gets an empty weak_ptr, whose lock() is null just like that of content
    // already released.
    if (auto held = cache_->Inflated[key].lock()) return Object{slot.Type, held};
  }
  // Inflated without the lock, so a slow object does not hold up other readers. Two threads may
  // both inflate the same entry; each returns its own equal copy, and the cache keeps the one
  // stored last.
  auto data = pack->Inflate(slot.Entry);
  if (!data) return api::Fail(data.error());
  auto shared = std::make_shared<const std::string>(std::move(*data));
  std::lock_guard lock(cache_->Mu);
  cache_->Inflated[key] = shared;
  return Object{slot.Type, std::move(shared)};
} catch (const std::bad_alloc&) {
  return api::Fail("out of memory");
}

}  // namespace licensedb::internal::git
