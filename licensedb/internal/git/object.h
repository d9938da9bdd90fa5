// Git objects in memory: ids, types, SHA-1 hashing and the object store of one clone.
// An ObjectStore is filled by one thread and is safe to read from many once filled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "licensedb/api/error.h"

namespace licensedb::internal::git {

// A SHA-1 object id.
using ObjectID = std::array<std::uint8_t, 20>;

// The forty lower-case hexadecimal digits of `id`.
std::string Hex(const ObjectID& id);
// The id spelled by exactly forty hexadecimal digits, or nothing.
std::optional<ObjectID> ParseHex(std::string_view hex);

// Object types as the pack format numbers them.
enum class ObjectType : std::uint8_t { Commit = 1, Tree = 2, Blob = 3, Tag = 4 };

// "commit", "tree", "blob" or "tag".
std::string_view TypeName(ObjectType type);

// Incremental SHA-1 over OpenSSL's libcrypto.
class SHA1 {
 public:
  SHA1();
  SHA1(const SHA1&) = delete;
  SHA1& operator=(const SHA1&) = delete;
  ~SHA1();
  void Update(std::string_view data);
  // The digest of everything given since construction or the last Reset.
  ObjectID Final();
  void Reset();

 private:
  void* ctx_;
};

// The id of an object: the SHA-1 of "<type> <size>\0" followed by the content. `sha` is
// scratch state, reset here, so that a caller hashing many objects reuses one context.
ObjectID HashObject(ObjectType type, std::string_view content, SHA1& sha);
ObjectID HashObject(ObjectType type, std::string_view content);

struct ObjectIDHash {
  std::size_t operator()(const ObjectID& id) const noexcept {
    std::size_t h;
    std::memcpy(&h, id.data(), sizeof h);  // SHA-1 output is already uniform
    return h;
  }
};

using ObjectSet = std::unordered_set<ObjectID, ObjectIDHash>;

// An object's type and content. Content is shared: a store hands out the same bytes to every
// reader of an object it holds inflated.
struct Object {
  ObjectType Type;
  std::shared_ptr<const std::string> Data;
};

// "object not found", compared with Error::Is.
const api::Error& ErrObjectNotFound();

class PackIndex;
class EntryReader;

// Reads one object's content from the start, a piece at a time. Belongs to one thread.
class ContentReader {
 public:
  explicit ContentReader(std::shared_ptr<const std::string> data);
  explicit ContentReader(EntryReader entry);
  ContentReader(ContentReader&&) noexcept;
  ContentReader& operator=(ContentReader&&) noexcept;
  ~ContentReader();
  // Up to `n` bytes into `buf`; 0 at the end.
  api::Expected<std::size_t> Read(char* buf, std::size_t n);

 private:
  std::shared_ptr<const std::string> data_;
  std::size_t pos_ = 0;
  std::unique_ptr<EntryReader> entry_;
};

// The objects of one clone, by id. Commits, trees and tags are held inflated; blobs stay
// compressed in the pack they came in and are inflated, deltas applied, when read, so that a
// clone costs about the size of its pack however large its files are. A blob that is read
// while another reader still holds it is not inflated again.
class ObjectStore {
 public:
  ObjectStore();
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;
  ~ObjectStore();
  ObjectStore(ObjectStore&&) noexcept;
  ObjectStore& operator=(ObjectStore&&) noexcept;

  // Adds an inflated object; an id already present keeps its first object.
  void Add(const ObjectID& id, ObjectType type, std::string data);
  // Makes `pack` the pack whose entries AddPacked names from now on; packs attached before stay.
  void AttachPack(std::shared_ptr<const PackIndex> pack);
  // Adds entry `entry` of the last attached pack, `size` bytes once inflated, under `id`.
  void AddPacked(const ObjectID& id, ObjectType type, std::uint32_t entry, std::uint64_t size);
  // Moves every object of `other` (and the packs they lie in) into this store; an id already
  // present keeps its first object.
  void Merge(ObjectStore&& other);

  bool Contains(const ObjectID& id) const { return objects_.count(id) != 0; }
  std::optional<ObjectType> TypeOf(const ObjectID& id) const;
  // The object with its content. Errors: ErrObjectNotFound; memory running out.
  api::Expected<Object> Read(const ObjectID& id) const;
  // A reader over the object's content: an object left whole in the pack is inflated only as
  // far as it is read. Errors: ErrObjectNotFound; memory running out.
  api::Expected<ContentReader> Open(const ObjectID& id) const;
  // The size of the object's content, or nothing when there is no such object.
  std::optional<std::uint64_t> SizeOf(const ObjectID& id) const;
  std::size_t Size() const { return objects_.size(); }

 private:
  struct Slot {
    ObjectType Type;
    std::shared_ptr<const std::string> Held;  // null for an object left in a pack
    std::uint32_t Pack = 0;                   // index into packs_
    std::uint32_t Entry = 0;
    std::uint64_t Size = 0;
  };
  struct Cache;
  const PackIndex* packOf(const Slot& slot) const;
  std::unordered_map<ObjectID, Slot, ObjectIDHash> objects_;
  std::vector<std::shared_ptr<const PackIndex>> packs_;
  std::unique_ptr<Cache> cache_;  // blobs inflated from the pack while someone holds them
};

}  // namespace licensedb::internal::git
