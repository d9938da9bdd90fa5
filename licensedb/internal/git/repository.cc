#include "licensedb/internal/git/repository.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "licensedb/internal/git/url.h"

namespace licensedb::internal::git {

// The store and references of one clone, shared by every handle got from it. Of a filtered
// clone, the store grows as objects are fetched; everything else is fixed after the clone.
struct RepositoryState {
  mutable std::shared_mutex Mu;  // the store: shared to read, exclusive to add fetched objects
  mutable ObjectStore Store;
  std::map<std::string, Reference, std::less<>> Refs;
  int Version = 0;

  // Of a filtered clone: one fetch at a time, from `Others` until a fallback made the store whole.
  mutable std::mutex FetchMu;
  mutable std::unique_ptr<Remote> Others;
  mutable bool FellBack = false;    // the whole pack was asked for once
  mutable std::size_t Fetches = 0;  // after the clone
  mutable std::unordered_map<ObjectID, api::Error, ObjectIDHash> Failed;
  // Counted against Options.Pack.MaxInflatedTotal by every pack of the repository so far.
  mutable std::uint64_t Inflated = 0;
  ObjectID Head{};
  CloneOptions Options;  // as the caller gave them
  Deadlines Timeouts;    // the clone's, whose end bounds every later fetch too
  std::string URL;       // whose credentials no error shows
};

namespace {

// Symbolic references lead through at most this many names, as in Git.
constexpr int kMaxSymrefDepth = 5;

// A turn among the kMaxConcurrentFetches fetches that may run at once, held while it lives:
// waited for until `deadline`, after which there is none (Held is false).
class FetchTurn {
 public:
  using Clock = std::chrono::steady_clock;
  explicit FetchTurn(Clock::time_point deadline = Clock::time_point::max()) {
    std::unique_lock lock(mu());
    auto free = [] { return running() < kMaxConcurrentFetches; };
    if (deadline == Clock::time_point::max()) {
      cv().wait(lock, free);
    } else if (!cv().wait_until(lock, deadline, free)) {
      return;
    }
    ++running();
    held_ = true;
  }
  FetchTurn(const FetchTurn&) = delete;
  FetchTurn& operator=(const FetchTurn&) = delete;
  ~FetchTurn() {
    if (!held_) return;
    {
      std::lock_guard lock(mu());
      --running();
    }
    cv().notify_one();
  }
  bool Held() const { return held_; }

 private:
  bool held_ = false;
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::condition_variable& cv() {
    static std::condition_variable c;
    return c;
  }
  static std::size_t& running() {
    static std::size_t n = 0;
    return n;
  }
};

// Parses `pack` into a store of its own, keeping `wants` and what they bring along, then adds
// those objects to the state's store. What it inflates counts toward the repository's limit.
api::Expected<void> addPack(const RepositoryState& state, std::string pack,
                            const std::vector<ObjectID>& wants) {
  ObjectStore fresh;
  PackLimits limits = state.Options.Pack;
  limits.Deadline = std::min(limits.Deadline, state.Timeouts.End);
  const ObjectSet wanted(wants.begin(), wants.end());
  PackScope scope{&wanted, state.Inflated};
  auto ok = ParsePack(std::move(pack), fresh, limits, &scope);
  state.Inflated = scope.Inflated;
  if (!ok) return api::Fail(ok.error());
  std::unique_lock lock(state.Mu);
  state.Store.Merge(std::move(fresh));
  return {};
}

// Fetches those of `ids` that the store lacks in one request, trees without what they hold,
// when the clone was filtered. A server that refuses is asked once for the whole depth-1 pack.
// A failure is kept for each id and returned again for it without asking the server. Every
// fetch ends by the clone's deadline and shares the repository's download and inflation limits;
// once either is past, nothing more is asked. A fetch takes a turn among the concurrent
// fetches, except inside the clone (`inClone`), which holds one already.
api::Expected<void> fetchMissing(const RepositoryState& state, const std::vector<ObjectID>& ids,
                                 bool trees, bool inClone = false) try {
  std::lock_guard fetching(state.FetchMu);
  if (!state.Others) return {};
  std::vector<ObjectID> wants;
  {
    std::unordered_set<ObjectID, ObjectIDHash> seen;
    std::shared_lock lock(state.Mu);
    for (const auto& id : ids) {
      if (state.Store.Contains(id) || !seen.insert(id).second) continue;
      if (auto failed = state.Failed.find(id); failed != state.Failed.end()) {
        if (ids.size() == 1) return api::Fail(failed->second);
        continue;
      }
      wants.push_back(id);
    }
  }
  if (wants.empty()) return {};
  const Deadlines& deadlines = state.Timeouts;
  std::optional<FetchTurn> turn;
  if (!inClone && std::chrono::steady_clock::now() < deadlines.End) turn.emplace(deadlines.End);
  api::Expected<void> added;
  bool capped = false;
  if (!inClone && !(turn && turn->Held())) {
    added = api::Fail(ErrTimeLimit());  // not tried: the repository's time is up
  } else if (state.Inflated > state.Options.Pack.MaxInflatedTotal) {
    added = api::Fail(ErrInflateLimit());  // not tried: its inflation limit is spent
  } else if ((capped = !inClone && ++state.Fetches > kMaxLaterFetches)) {
    added = api::Fail("too many fetches");  // not tried: the whole pack instead
  } else {
    auto pack =
        state.Others->Fetch(wants, trees ? kFilterTrees : std::string_view(), false, deadlines);
    added = pack ? addPack(state, std::move(*pack), wants)
                 : api::Expected<void>(api::Fail(pack.error()));
  }
  if (added) {
    std::shared_lock lock(state.Mu);
    for (const auto& id : wants) {
      if (!state.Store.Contains(id)) {
        added = api::Fail("the server sent a pack without " + Hex(id));
        break;
      }
    }
  }
  if (!added && !state.FellBack && !IsBound(added.error())) {
    // Refused, or answered with something unusable: the whole pack of the commit, as from a
    // server that does not filter, and nothing is fetched after it.
    state.FellBack = true;
    auto whole = state.Others->Fetch({state.Head}, {}, true, deadlines);
    api::Expected<void> all = whole ? addPack(state, std::move(*whole), {state.Head})
                                    : api::Expected<void>(api::Fail(whole.error()));
    if (all) {
      state.Others.reset();
      return {};
    }
    if (capped) added = std::move(all);
  }
  if (!added) {
    const std::string text = RedactedURL(state.URL) == state.URL
                                 ? added.error().Text()
                                 : Redacted(added.error().Text(), state.URL);
    for (const auto& id : wants) {
      state.Failed.insert_or_assign(id, api::Error("cannot fetch " + Hex(id) + ": " + text));
    }
    if (wants.size() == 1) return api::Fail(state.Failed.at(wants[0]));
    return api::Fail("cannot fetch " + std::to_string(wants.size()) + " objects: " + text);
  }
  return {};
} catch (const std::bad_alloc&) {
  return api::Fail("out of memory");
}

std::optional<ObjectType> typeOf(const RepositoryState& state, const ObjectID& id) {
  std::shared_lock lock(state.Mu);
  return state.Store.TypeOf(id);
}

// The type of the object; a tree or blob that a filtered clone left out is fetched first. Only
// those are: the history beyond the commit is no more part of a filtered clone than of a whole one.
api::Expected<ObjectType> present(const RepositoryState& state, const ObjectID& id,
                                  ObjectType wanted) {
  auto found = typeOf(state, id);
  if (!found && (wanted == ObjectType::Tree || wanted == ObjectType::Blob)) {
    if (auto ok = fetchMissing(state, {id}, wanted == ObjectType::Tree); !ok) {
      return api::Fail(ok.error());
    }
    found = typeOf(state, id);
  }
  if (!found) return api::Fail(api::Error::Wrap(Hex(id), ErrObjectNotFound()));
  return *found;
}

api::Expected<Object> lookup(const RepositoryState& state, const ObjectID& id, ObjectType type) {
  auto found = present(state, id, type);
  if (!found) return api::Fail(found.error());
  if (*found != type) {
    return api::Fail("object " + Hex(id) + " is a " + std::string(TypeName(*found)) + ", not a " +
                     std::string(TypeName(type)));
  }
  std::shared_lock lock(state.Mu);
  return state.Store.Read(id);
}

// A repository over `pack`, of which it keeps `wants` and what they bring along (all when null).
api::Expected<std::shared_ptr<RepositoryState>> newState(std::string pack,
                                                         std::map<std::string, Reference> refs,
                                                         const PackLimits& limits,
                                                         const ObjectSet* wants) {
  auto state = std::make_shared<RepositoryState>();
  PackScope scope{wants, 0};
  if (auto ok = ParsePack(std::move(pack), state->Store, limits, &scope); !ok) {
    return api::Fail(ok.error());
  }
  state->Inflated = scope.Inflated;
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
  std::shared_lock lock(repo_->Mu);
  auto obj = repo_->Store.Read(id_);
  if (!obj) return api::Fail(obj.error());
  return *obj->Data;
} catch (const std::bad_alloc&) {
  return api::Fail("out of memory");
}

api::Expected<BlobReader> Blob::Reader() const {
  std::shared_lock lock(repo_->Mu);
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
  auto found = present(*repo_, entry->ID, ObjectType::Blob);
  if (!found) return api::Fail(found.error());
  if (*found != ObjectType::Blob) {
    return api::Fail("object " + Hex(entry->ID) + " is a " + std::string(TypeName(*found)) +
                     ", not a blob");
  }
  std::shared_lock lock(repo_->Mu);
  return Blob(repo_, entry->ID, *repo_->Store.SizeOf(entry->ID));
}

api::Expected<void> Tree::Prefetch(const std::vector<TreeEntry>& entries) const {
  std::vector<ObjectID> ids;
  bool trees = false;
  for (const auto& entry : entries) {
    if (entry.Mode == kModeSubmodule) continue;
    trees = trees || entry.Mode == kModeDir;
    ids.push_back(entry.ID);
  }
  if (ids.empty()) return {};
  // Wanted blobs pass a tree filter, which keeps the wanted trees from bringing what they hold.
  return fetchMissing(*repo_, ids, trees);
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
  FetchTurn turn;  // the time limit starts once the fetch may run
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
  // Only the commit and what it brings along are kept, whatever else the server sent.
  const ObjectSet head = {fetched->Head};
  auto state = newState(std::move(fetched->Pack), std::move(refs), limits, &head);
  if (!state) return api::Fail(state.error());
  if (!(*state)->Store.Contains(fetched->Head)) {
    return api::Fail("the pack lacks the commit HEAD names");
  }
  (*state)->Version = fetched->Version;
  Repository repo(*state);
  if (fetched->Others) {
    RepositoryState& st = **state;
    st.Others = std::move(fetched->Others);
    st.Head = fetched->Head;
    st.Options = options;
    st.Timeouts = fetch.Timeouts;
    st.URL = url;
    // The root tree, unless the filter brought it, comes now, on the clone's connection and
    // within its time limit: every analysis lists it.
    auto commit = repo.CommitObject(fetched->Head);
    if (!commit) return api::Fail(commit.error());
    if (auto ok = fetchMissing(st, {commit->TreeID}, true, true); !ok) {
      return api::Fail(ok.error());
    }
    if (st.Others) st.Others->Hangup();
  }
  return repo;
} catch (const std::bad_alloc&) {
  return api::Fail("out of memory");
}

api::Expected<Repository> Repository::FromPack(std::string pack,
                                               std::map<std::string, Reference> refs,
                                               const PackLimits& limits) {
  auto state = newState(std::move(pack), std::move(refs), limits, nullptr);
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

std::size_t Repository::ObjectCount() const {
  std::shared_lock lock(state_->Mu);
  return state_->Store.Size();
}

bool Repository::Partial() const {
  std::lock_guard lock(state_->FetchMu);
  return state_->Others != nullptr;
}

}  // namespace licensedb::internal::git
