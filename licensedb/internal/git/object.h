// Git objects in memory: ids, types, SHA-1 hashing and the object store of one clone.
// An ObjectStore is filled by one thread and is safe to read from many once filled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

struct Object {
  ObjectType Type;
  std::string Data;
};

// The objects of one clone, by id.
class ObjectStore {
 public:
  // Adds an object under its id; an id already present keeps its first object.
  void Add(const ObjectID& id, Object object) { objects_.try_emplace(id, std::move(object)); }
  const Object* Find(const ObjectID& id) const {
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : &it->second;
  }
  std::size_t Size() const { return objects_.size(); }

 private:
  std::unordered_map<ObjectID, Object, ObjectIDHash> objects_;
};

}  // namespace licensedb::internal::git
