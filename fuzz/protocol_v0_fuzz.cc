// The clone's conversation over protocol versions 0 and 1: the reference advertisement with its
// capabilities, the shallow list, the acknowledgement and the pack, side-band or raw, with a peer
// on loopback that sends the input after a "version 1" packet. A fetch either fails or gives a pack
// within its limit.
#include <cstddef>
#include <cstdint>

#include "fuzz/protocol_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  verdaxis::fuzz::FetchFromScript(0, data, size);
  return 0;
}
