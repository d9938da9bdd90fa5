#include "licensedb/internal/git/repository.h"

#include <algorithm>
#include <new>
#include <utility>

#include "licensedb/internal/git/url.h"

namespace licensedb::internal::git {

// The store and references of one clone, shared by every handle got from it.
struct RepositoryState {
  ObjectStore Store;
  std::map<std::string, Reference, std::less<>> Refs;
  int Version = 0;
};

namespace {

// Symbolic references lead through at most this many names, as in Git.
constexpr int kMaxSymrefDepth = 5;

api::Expected<Object> lookup(const RepositoryState& state, const ObjectID& id, ObjectType type) {
  auto found = state.Store.TypeOf(id);
  if (!found) return api::Fail(api::Error::Wrap(Hex(id), ErrObjectNotFound()));
  if (*found != type) {
    return api::Fail("object " + Hex(id) + " is a " + std::string(TypeName(*found)) + ", not a " +
                     std::string(TypeName(type)));
  }
  return state.Store.Read(id);
}

api::Expected<std::shared_ptr<RepositoryState>> newState(std::string pack,
                                                         std::map<std::string, Reference> refs,
                                                         const PackLimits& limits) {
  auto state = std::make_shared<RepositoryState>();
  if (auto ok = ParsePack(std::move(pack), state->Store, limits); !ok) {
    return api::Fail(ok.error());
  }
  for (auto& [name, ref] : refs) state->Refs.emplace(name, std::move(ref));
  return state;
}

api::Error malformedTree(const std::string& why) { return api::Error("malformed tree: " + why); }

}  // namespace

const api::Error& ErrInvalidPath() {
  static const api::Error e = api::Error::Sentinel("invalid path");
  return e;
}
const api::Error& ErrEntryNotFound() {
  static const api::Error e = api::Error::Sentinel("entry not found");
  return e;
}
const api::Error& ErrFileNotFound() {
  static const api::Error e = api::Error::Sentinel("file not found");
  return e;
}
const api::Error& ErrDirectoryNotFound() {
  static const api::Error e = api::Error::Sentinel("directory not found");
  return e;
}
const api::Error& ErrReferenceNotFound() {
  static const api::Error e = api::Error::Sentinel("reference not found");
  return e;
}

api::Expected<std::size_t> BlobReader::Read(char* buf, std::size_t n) {
  if (closed_) return api::Fail("read of a closed reader");
  return content_.Read(buf, n);
}

api::Expected<void> BlobReader::Close() {
  if (closed_) return api::Fail("reader already closed");
  closed_ = true;
  return {};
}

api::Expected<std::string> Blob::Contents() const try {
  auto obj = repo_->Store.Read(id_);
  if (!obj) return api::Fail(obj.error());
  return *obj->Data;
} catch (const std::bad_alloc&) {
  return api::Fail("out of memory");
}

api::Expected<BlobReader> Blob::Reader() const {
  auto content = repo_->Store.Open(id_);
  if (!content) return api::Fail(content.error());
  return BlobReader(repo_, std::move(*content));
}

api::Expected<std::vector<TreeEntry>> ParseTree(std::string_view data) {
  std::vector<TreeEntry> entries;
  while (!data.empty()) {
    auto sp = data.find(' ');
    if (sp == std::string_view::npos || sp == 0 || sp > 7)
      return api::Fail(malformedTree("bad mode"));
    TreeEntry e;
    for (char c : data.substr(0, sp)) {
      if (c < '0' || c > '7') return api::Fail(malformedTree("bad mode"));
      e.Mode = e.Mode << 3 | static_cast<std::uint32_t>(c - '0');
    }
    data.remove_prefix(sp + 1);
    auto nul = data.find('\0');
    if (nul == std::string_view::npos || data.size() - nul - 1 < 20) {
      return api::Fail(malformedTree("entry cut short"));
    }
    e.Name = std::string(data.substr(0, nul));
    if (e.Name.empty() || e.Name == "." || e.Name == ".." ||
        e.Name.find('/') != std::string::npos) {
      return api::Fail(malformedTree("bad entry name"));
    }
    std::copy_n(data.data() + nul + 1, 20, e.ID.begin());
    data.remove_prefix(nul + 21);
    entries.push_back(std::move(e));
  }
  return entries;
}

api::Expected<TreeEntry> Tree::FindEntry(std::string_view path) const {
  const std::vector<TreeEntry>* entries = &entries_;
  std::vector<TreeEntry> current;
  std::string_view rest = path;
  while (true) {
    auto slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    if (name.empty() || name == "." || name == "..") {
      return api::Fail(ErrInvalidPath());
    }
    auto it = std::find_if(entries->begin(), entries->end(),
                           [&](const TreeEntry& e) { return e.Name == name; });
    if (it == entries->end()) {
      return api::Fail(ErrEntryNotFound());
    }
    if (slash == std::string_view::npos) return *it;
    if (it->Mode != kModeDir) {
      return api::Fail(ErrEntryNotFound());
    }
    auto obj = lookup(*repo_, it->ID, ObjectType::Tree);
    if (!obj) return api::Fail(obj.error());
    auto parsed = ParseTree(*obj->Data);
    if (!parsed) return api::Fail(parsed.error());
    current = std::move(*parsed);
    entries = &current;
    rest.remove_prefix(slash + 1);
  }
}

api::Expected<Blob> Tree::File(std::string_view path) const {
  auto entry = FindEntry(path);
  if (!entry) return api::Fail(entry.error());
  if (entry->Mode == kModeDir || entry->Mode == kModeSubmodule) {
    return api::Fail(ErrFileNotFound());
  }
  auto found = repo_->Store.TypeOf(entry->ID);
  if (!found) return api::Fail(api::Error::Wrap(Hex(entry->ID), ErrObjectNotFound()));
  if (*found != ObjectType::Blob) {
    return api::Fail("object " + Hex(entry->ID) + " is a " + std::string(TypeName(*found)) +
                     ", not a blob");
  }
  return Blob(repo_, entry->ID, *repo_->Store.SizeOf(entry->ID));
}

api::Expected<Tree> Tree::Subtree(std::string_view path) const {
  auto entry = FindEntry(path);
  if (!entry) return api::Fail(entry.error());
  if (entry->Mode != kModeDir) {
    return api::Fail(ErrDirectoryNotFound());
  }
  auto obj = lookup(*repo_, entry->ID, ObjectType::Tree);
  if (!obj) return api::Fail(obj.error());
  auto parsed = ParseTree(*obj->Data);
  if (!parsed) return api::Fail(parsed.error());
  return Tree(repo_, std::move(*parsed));
}

api::Expected<Repository> Repository::Clone(const std::string& url,
                                            const CloneOptions& options) try {
  auto endpoint = ParseEndpoint(url);
  if (!endpoint) return api::Fail(endpoint.error());
  const auto end = std::chrono::steady_clock::now() + options.TimeLimit;
  FetchOptions fetch = options.Fetch;
  fetch.Timeouts.End = std::min(fetch.Timeouts.End, end);
  PackLimits limits = options.Pack;
  limits.Deadline = std::min(limits.Deadline, end);
  auto fetched = FetchHead(*endpoint, fetch);
  if (!fetched) return api::Fail(fetched.error());
  std::map<std::string, Reference> refs;
  if (fetched->HeadTarget.empty()) {
    refs["HEAD"] = Reference{"", fetched->Head};
  } else {
    refs["HEAD"] = Reference{fetched->HeadTarget, {}};
    refs[fetched->HeadTarget] = Reference{"", fetched->Head};
  }
  auto state = newState(std::move(fetched->Pack), std::move(refs), limits);
  if (!state) return api::Fail(state.error());
  if (!(*state)->Store.Contains(fetched->Head)) {
    return api::Fail("the pack lacks the commit HEAD names");
  }
  (*state)->Version = fetched->Version;
  return Repository(std::move(*state));
} catch (const std::bad_alloc&) {
  return api::Fail("out of memory");
}

api::Expected<Repository> Repository::FromPack(std::string pack,
                                               std::map<std::string, Reference> refs,
                                               const PackLimits& limits) {
  auto state = newState(std::move(pack), std::move(refs), limits);
  if (!state) return api::Fail(state.error());
  return Repository(std::move(*state));
}

api::Expected<ObjectID> Repository::ResolveReference(std::string_view name) const {
  std::string current(name);
  for (int depth = 0; depth <= kMaxSymrefDepth; ++depth) {
    auto it = state_->Refs.find(current);
    if (it == state_->Refs.end()) {
      return api::Fail(api::Error::Wrap(current, ErrReferenceNotFound()));
    }
    if (it->second.Target.empty()) return it->second.ID;
    current = it->second.Target;
  }
  return api::Fail("symbolic reference " + std::string(name) + " leads too deep");
}

api::Expected<Commit> Repository::CommitObject(const ObjectID& id) const {
  auto obj = lookup(*state_, id, ObjectType::Commit);
  if (!obj) return api::Fail(obj.error());
  std::string_view data = *obj->Data;
  if (!data.starts_with("tree ") || data.size() < 46 || data[45] != '\n') {
    return api::Fail("malformed commit " + Hex(id) + ": no tree line");
  }
  auto tree = ParseHex(data.substr(5, 40));
  if (!tree) return api::Fail("malformed commit " + Hex(id) + ": bad tree id");
  return Commit{id, *tree};
}

api::Expected<Tree> Repository::TreeObject(const ObjectID& id) const {
  auto obj = lookup(*state_, id, ObjectType::Tree);
  if (!obj) return api::Fail(obj.error());
  auto entries = ParseTree(*obj->Data);
  if (!entries) return api::Fail(entries.error());
  return Tree(state_, std::move(*entries));
}

int Repository::ProtocolVersion() const { return state_->Version; }
std::size_t Repository::ObjectCount() const { return state_->Store.Size(); }

}  // namespace licensedb::internal::git
