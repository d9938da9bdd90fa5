// The smart protocol's client side: learn what HEAD names and fetch it with depth 1, over
// protocol version 2 when the server speaks it and version 0/1 otherwise; where the server
// filters, fetch it partially and the rest by id later. Thread-safe: each FetchHead has its own
// connection, and a Remote serialises its fetches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"
#include "licensedb/internal/git/object.h"
#include "licensedb/internal/git/transport.h"
#include "licensedb/internal/git/url.h"

namespace licensedb::internal::git {

// The most bytes one clone may download, pack and reference lists together.
inline constexpr std::size_t kMaxDownload = std::size_t{1} << 30;

// Filters of a partial fetch (the "filter" feature of protocol version 2's fetch).
inline constexpr std::string_view kFilterRoot = "tree:1";      // a wanted commit and its root tree
inline constexpr std::string_view kFilterTrees = "tree:0";     // the wanted objects alone
inline constexpr std::string_view kFilterBlobs = "blob:none";  // no blobs but those wanted

// The filter to ask for where the server refuses `filter`: the root tree's filter falls back to
// the tree filter, every other one to none (the whole pack).
std::string_view CoarserFilter(std::string_view filter);

struct FetchOptions {
  Deadlines Timeouts;
  std::size_t MaxDownload = kMaxDownload;  // for all the fetches of one repository together
  // The filter of the first fetch where the server filters over protocol version 2; empty: the
  // whole depth-1 pack at once, as from servers that do not filter. A refused filter falls back
  // through CoarserFilter.
  std::string Filter = std::string(kFilterRoot);
};

class Remote;

struct FetchResult {
  int Version = 0;         // the protocol version spoken: 2, or 0 for versions 0 and 1
  std::string HeadTarget;  // the branch that HEAD names, e.g. "refs/heads/main"; empty if detached
  ObjectID Head{};
  std::string Pack;
  std::string Filter;              // the filter the pack was fetched with; empty when it is whole
  std::unique_ptr<Remote> Others;  // fetches what the filter left out; null when the pack is whole
};

// Fetches the commit that the remote HEAD names, with depth 1, as a pack: filtered by
// options.Filter where the server offers filtering over version 2 (a filter the server refuses
// falls back through CoarserFilter to the whole pack), whole otherwise. Errors: the remote is empty
// or has no HEAD, the server reports an error or breaks the protocol, the transport fails or
// stalls, the download exceeds its limit.
api::Expected<FetchResult> FetchHead(const Endpoint& endpoint, const FetchOptions& options = {});

// Whether `error` is one of the bounds on a peer (the time limit, a stall, the download limit,
// memory, the inflation limit) rather than the server's refusal or a broken answer: trying again
// would only meet the bound again.
bool IsBound(const api::Error& error);

// Later fetches by id from the server that answered a partial FetchHead, over version 2. The
// connection of FetchHead is kept for fetches until Hangup; after that, over HTTP the fetches
// share one connection for as long as the server keeps it open, and over the other transports
// each fetch has a connection of its own. Thread-safe: fetches are serialised.
class Remote {
 public:
  struct State;
  explicit Remote(std::unique_ptr<State> state);
  ~Remote();
  // The objects `wants` with `filter` (empty: none) as a pack, with depth 1 when `deepen`.
  // `deadlines` bound this fetch on a connection of its own; the download limit counts every
  // fetch of the repository. Errors: those of FetchHead, and the server's refusal of a want.
  api::Expected<std::string> Fetch(const std::vector<ObjectID>& wants, std::string_view filter,
                                   bool deepen, const Deadlines& deadlines);
  // Closes the connection kept from FetchHead, unless it is an HTTP connection.
  void Hangup();

 private:
  std::unique_ptr<State> state_;
};

}  // namespace licensedb::internal::git
