// The clone's conversation over protocol version 2: the capability advertisement, the reference
// list and the fetch response with its side-band pack, with a peer on loopback that sends the input
// after a "version 2" packet. A fetch either fails or gives a pack within its limit.
#include <cstddef>
#include <cstdint>

#include "fuzz/protocol_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  verdaxis::fuzz::FetchFromScript(2, data, size);
  return 0;
}
