// The clone's conversation over protocol version 2: the capability advertisement, the reference
// list and the fetch response with its side-band pack, with a peer on loopback that sends the input
// after a "version 2" packet. A fetch either fails or gives a pack within its limit.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "fuzz/protocol_peer.h"
#include "licensedb/internal/git/pktline.h"
#include "licensedb/internal/git/protocol.h"

namespace git = licensedb::internal::git;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static verdaxis::fuzz::LoopbackPeer peer;
  std::string script;
  git::AppendPacket(script, "version 2\n");
  script += verdaxis::fuzz::AsText(data, size);
  peer.SetScript(std::move(script));
  git::Endpoint endpoint;
  endpoint.Kind = git::Transport::Git;
  endpoint.Host = "127.0.0.1";
  endpoint.Port = peer.Port();
  endpoint.Path = "/repo.git";
  git::FetchOptions options;
  options.Timeouts.Stall = std::chrono::seconds(5);
  options.MaxDownload = 1 << 20;
  auto result = git::FetchHead(endpoint, options);
  if (result) {
    verdaxis::fuzz::Check(result->Version == 2, "the version spoken is the one announced");
    verdaxis::fuzz::Check(result->Pack.size() <= options.MaxDownload, "the pack is within limit");
  }
  return 0;
}
