// Packfile parsing: the objects of a pack received from a server, deltas resolved, into a store.
// Pure functions over their arguments; thread-safe for distinct stores.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"
#include "licensedb/internal/git/object.h"

namespace licensedb::internal::git {

// The largest object that parsing holds inflated in memory: a commit, tree or tag, a delta's
// instructions or the result of a delta. Whole blobs are only hashed as they inflate and have
// no bound, since the analysis reads few of them and never more than it asks for.
inline constexpr std::uint64_t kMaxObjectSize = std::uint64_t{512} << 20;
// The most bytes that the objects parsing holds in memory, and those it drops, may inflate to in
// all: for one pack, or for every pack of one repository that a PackScope counts.
inline constexpr std::uint64_t kMaxInflatedTotal = std::uint64_t{2} << 30;
// The most objects a pack may announce.
inline constexpr std::uint32_t kMaxObjects = 10'000'000;
// The longest chain of deltas from a whole object; Git itself never writes more than 4095.
inline constexpr int kMaxDeltaDepth = 4096;

// Bounds on what a peer's pack may make this process hold; the defaults are generous.
struct PackLimits {
  std::uint64_t MaxObjectSize = kMaxObjectSize;
  std::uint64_t MaxInflatedTotal = kMaxInflatedTotal;
  std::uint32_t MaxObjects = kMaxObjects;
  int MaxDeltaDepth = kMaxDeltaDepth;
  // When parsing must be over (the clone's time limit); none by default.
  std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
};

// Which of a pack's objects parsing keeps, and the count of what the packs of one repository have
// inflated, across its packs.
struct PackScope {
  // The objects asked for. Kept are those, a kept commit's tree and a kept tree's entries (what
  // a depth-1 fetch of them needs); every other object is dropped as it is parsed, held only as
  // long as hashing it or a delta on it needs, and counts toward MaxInflatedTotal. Null: all kept.
  const ObjectSet* Wants = nullptr;
  // Bytes counted against MaxInflatedTotal so far; parsing adds its own, also when it fails.
  std::uint64_t Inflated = 0;
};

// A pack kept in memory after parsing, with where each entry's data starts, so that objects
// left in it can be inflated again. Immutable once built; safe to read from many threads.
class PackIndex {
 public:
  struct Entry {
    std::uint64_t DataOffset = 0;  // the zlib stream
    std::uint64_t Size = 0;        // inflated size of the stream
    std::uint32_t Base = 0;        // a delta's base entry
    std::uint8_t Kind = 0;         // the pack's type number: 1-4 whole, 6 and 7 deltas
  };

  std::string Pack;
  std::vector<Entry> Entries;
  std::uint64_t MaxObjectSize = kMaxObjectSize;
  int MaxDeltaDepth = kMaxDeltaDepth;

  // The content of entry `i`, its chain of deltas applied from the whole object up. Only for
  // entries that parsing has inflated.
  api::Expected<std::string> Inflate(std::uint32_t i) const;
  bool IsDelta(std::uint32_t i) const { return Entries[i].Kind >= 6; }
};

// Reads the content of a whole (not deltified) entry of a pack a piece at a time, inflating
// only as much as is asked for. Belongs to one thread.
class EntryReader {
 public:
  EntryReader(std::shared_ptr<const PackIndex> pack, std::uint32_t entry);
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();
  // Up to `n` bytes into `buf`; 0 at the end. Errors: corrupt data.
  api::Expected<std::size_t> Read(char* buf, std::size_t n);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Parses a whole pack (header version 2 or 3, objects, trailing SHA-1), resolves its
// OFS_DELTA and REF_DELTA objects against objects of the same pack and adds every object that
// `scope` keeps (all without one) to `store` under its computed id: commits, trees and tags
// inflated, blobs as entries of the pack, which the store keeps while it holds any of them.
// Memory grows with what the data holds, never with what a header declares. The inflated size of
// every commit, tree, tag, delta and delta base counts toward limits.MaxInflatedTotal, and so
// does that of every dropped blob; with `scope`, on top of what it has counted. Fails, with
// `store` partly filled, on a bad header or checksum, a corrupt or oversized object, a delta
// whose base is not in the pack or whose instructions leave the base or the result, on
// exceeding `limits` (past MaxInflatedTotal with ErrInflateLimit) and when the deadline passes
// (ErrTimeLimit).
api::Expected<void> ParsePack(std::string pack, ObjectStore& store, const PackLimits& limits = {},
                              PackScope* scope = nullptr);

// "objects inflate beyond the limit", compared with Error::Is.
const api::Error& ErrInflateLimit();

// Applies Git delta instructions to `base`. The delta's recorded base size must equal
// base.size() and its result size must not exceed `maxSize`.
api::Expected<std::string> ApplyDelta(std::string_view base, std::string_view delta,
                                      std::uint64_t maxSize);

}  // namespace licensedb::internal::git
