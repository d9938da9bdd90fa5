// The smart protocol's client side: learn what HEAD names and fetch it with depth 1, over
// protocol version 2 when the server speaks it and version 0/1 otherwise.
// Thread-safe: each call has its own connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "licensedb/api/error.h"
#include "licensedb/internal/git/object.h"
#include "licensedb/internal/git/transport.h"
#include "licensedb/internal/git/url.h"

namespace licensedb::internal::git {

// The most bytes one clone may download, pack and reference lists together.
inline constexpr std::size_t kMaxDownload = std::size_t{1} << 30;

struct FetchOptions {
  Deadlines Timeouts;
  std::size_t MaxDownload = kMaxDownload;
};

struct FetchResult {
  int Version = 0;         // the protocol version spoken: 2, or 0 for versions 0 and 1
  std::string HeadTarget;  // the branch that HEAD names, e.g. "refs/heads/main"; empty if detached
  ObjectID Head{};
  std::string Pack;
};

// Fetches the commit that the remote HEAD names, with depth 1, as a pack. Errors: the remote
// is empty or has no HEAD, the server reports an error or breaks the protocol, the
// transport fails or stalls, the download exceeds its limit.
api::Expected<FetchResult> FetchHead(const Endpoint& endpoint, const FetchOptions& options = {});

}  // namespace licensedb::internal::git
