// A Git repository cloned into memory with depth 1: its references, commits, trees and files;
// from a server that filters, only the commit at first, and each tree and file when first read.
// Repositories, trees and blobs are safe to share; a BlobReader belongs to one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"
#include "licensedb/internal/git/object.h"
#include "licensedb/internal/git/pack.h"
#include "licensedb/internal/git/protocol.h"

namespace licensedb::internal::git {

// Entry modes, as Git writes them in octal.
inline constexpr std::uint32_t kModeDir = 040000;
inline constexpr std::uint32_t kModeFile = 0100644;
inline constexpr std::uint32_t kModeGroupWritable = 0100664;
inline constexpr std::uint32_t kModeExecutable = 0100755;
inline constexpr std::uint32_t kModeLink = 0120000;
inline constexpr std::uint32_t kModeSubmodule = 0160000;

// Plain errors of lookups, compared with Error::Is.
const api::Error& ErrInvalidPath();        // "invalid path"
const api::Error& ErrEntryNotFound();      // "entry not found"
const api::Error& ErrFileNotFound();       // "file not found"
const api::Error& ErrDirectoryNotFound();  // "directory not found"
// ErrObjectNotFound (object.h): "object not found"
const api::Error& ErrReferenceNotFound();  // "reference not found"

struct TreeEntry {
  std::string Name;
  std::uint32_t Mode = 0;
  ObjectID ID{};

  bool operator==(const TreeEntry&) const = default;
};

struct RepositoryState;

// Reads a blob's content from the start, inflating only as far as it reads; Close ends the
// reading.
class BlobReader {
 public:
  // Up to `n` bytes into `buf`; 0 at the end. Fails once closed.
  api::Expected<std::size_t> Read(char* buf, std::size_t n);
  api::Expected<void> Close();

 private:
  friend class Blob;
  BlobReader(std::shared_ptr<const RepositoryState> repo, ContentReader content)
      : repo_(std::move(repo)), content_(std::move(content)) {}
  std::shared_ptr<const RepositoryState> repo_;  // keeps the pack alive
  ContentReader content_;
  bool closed_ = false;
};

// A file's content, inflated from the store when it is read.
class Blob {
 public:
  std::uint64_t Size() const { return size_; }
  api::Expected<std::string> Contents() const;
  api::Expected<BlobReader> Reader() const;

 private:
  friend class Tree;
  Blob(std::shared_ptr<const RepositoryState> repo, ObjectID id, std::uint64_t size)
      : repo_(std::move(repo)), id_(id), size_(size) {}
  std::shared_ptr<const RepositoryState> repo_;
  ObjectID id_;
  std::uint64_t size_;
};

// A directory: its entries in stored order (by name, a directory compared as if "/" ended
// its name), and lookups by "/"-separated path. Paths have no empty, "." or ".." elements.
class Tree {
 public:
  const std::vector<TreeEntry>& Entries() const { return entries_; }
  // The entry at `path`. Errors: ErrInvalidPath, ErrEntryNotFound.
  api::Expected<TreeEntry> FindEntry(std::string_view path) const;
  // The blob of the file (or link) at `path`, inflated. Errors: those of FindEntry;
  // ErrFileNotFound when the path names a directory or a submodule.
  api::Expected<Blob> File(std::string_view path) const;
  // The tree at `path`. Errors: those of FindEntry; ErrDirectoryNotFound when the path names
  // no directory.
  api::Expected<Tree> Subtree(std::string_view path) const;
  // Fetches in one request what a filtered clone left out of `entries`: the trees of
  // directories (without what they hold) and the blobs of files and links. Nothing for a whole
  // clone or objects already there. A failure is kept and returned by the reads of those objects.
  api::Expected<void> Prefetch(const std::vector<TreeEntry>& entries) const;

 private:
  friend class Repository;
  Tree(std::shared_ptr<const RepositoryState> repo, std::vector<TreeEntry> entries)
      : repo_(std::move(repo)), entries_(std::move(entries)) {}
  std::shared_ptr<const RepositoryState> repo_;
  std::vector<TreeEntry> entries_;
};

struct Commit {
  ObjectID ID{};
  ObjectID TreeID{};
};

// How long the clone of one repository may take in all, download and parsing, its later fetches
// included, however steadily the peer sends.
inline constexpr std::chrono::milliseconds kCloneTimeLimit = std::chrono::minutes(10);

struct CloneOptions {
  FetchOptions Fetch;
  PackLimits Pack;
  std::chrono::milliseconds TimeLimit = kCloneTimeLimit;
};

// A reference: either symbolic (Target set) or direct (ID).
struct Reference {
  std::string Target;
  ObjectID ID{};
};

// How many fetches of remote repositories (clones and the later fetches of filtered ones) run at
// once in the process; others wait for a turn before their time limits start. The network and
// thread bounds of the callers are larger: this one keeps the memory of downloads in proportion.
inline constexpr std::size_t kMaxConcurrentFetches = 32;

// How many fetches a filtered clone makes after the clone before it asks for the whole depth-1
// pack instead, so that a README naming thousands of files costs at most that many round trips
// and then what a whole clone costs.
inline constexpr std::size_t kMaxLaterFetches = 64;

class Repository {
 public:
  // Clones `url` with depth 1 into a new in-memory store: the commit the remote HEAD names,
  // its tree and files, with HEAD (symbolic when the remote said which branch it names); other
  // objects that a pack holds are dropped. From a server that filters (options.Fetch.Filter),
  // the commit and its root tree only; every other object is fetched when first looked up, and
  // only it is kept. Each fetch is bounded like the clone: by a stall, and by the limits of the
  // whole repository, which the clone's share: the time limit, which runs from the clone's
  // start, and the download and inflation limits. A fetch that finds one of them past is not
  // made. A server that refuses a filter or a fetch by id is asked for the whole depth-1 pack
  // instead. Fails with ErrTimeLimit once options.TimeLimit has passed.
  static api::Expected<Repository> Clone(const std::string& url, const CloneOptions& options = {});
  // A repository over the objects of `pack` with the given references.
  static api::Expected<Repository> FromPack(std::string pack, std::map<std::string, Reference> refs,
                                            const PackLimits& limits = {});

  // The commit id HEAD leads to, symbolic references followed.
  api::Expected<ObjectID> ResolveHEAD() const { return ResolveReference("HEAD"); }
  // The id the reference `name` leads to, symbolic references followed. Errors:
  // ErrReferenceNotFound, a loop of symbolic references.
  api::Expected<ObjectID> ResolveReference(std::string_view name) const;
  // Errors: ErrObjectNotFound; an object of another type; a malformed commit.
  api::Expected<Commit> CommitObject(const ObjectID& id) const;
  // Errors: ErrObjectNotFound; an object of another type; a malformed tree.
  api::Expected<Tree> TreeObject(const ObjectID& id) const;

  // The protocol version the clone spoke (2, or 0 for versions 0 and 1); 0 for FromPack.
  int ProtocolVersion() const;
  std::size_t ObjectCount() const;
  // Whether objects are still fetched when first looked up: the clone was filtered and no
  // fallback has fetched the whole pack since.
  bool Partial() const;

 private:
  explicit Repository(std::shared_ptr<const RepositoryState> state) : state_(std::move(state)) {}
  std::shared_ptr<const RepositoryState> state_;
};

// The entries of a tree object's content, in stored order. Errors: a malformed tree (a bad
// mode, an entry cut short, an empty name or one that is ".", ".." or holds "/").
api::Expected<std::vector<TreeEntry>> ParseTree(std::string_view data);

}  // namespace licensedb::internal::git
