// pkt-line reading speed when the transport hands over a few bytes per read, as a slow or
// hostile peer makes it: the reader's cost should follow the bytes that arrive.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "licensedb/internal/git/pktline.h"

namespace licensedb::internal::git {
namespace {

// 1 MB of maximal packets, read `chunk` bytes per call of the transport.
void BM_PacketReaderSmallReads(benchmark::State& state) {
  std::string stream;
  while (stream.size() < (1 << 20)) AppendPacket(stream, std::string(kMaxPacketSize - 4, 'x'));
  const auto chunk = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::size_t pos = 0;
    PacketReader reader([&](char* buf, std::size_t n) -> api::Expected<std::size_t> {
      std::size_t k = std::min({n, chunk, stream.size() - pos});
      std::copy_n(stream.data() + pos, k, buf);
      pos += k;
      return k;
    });
    std::size_t packets = 0;
    while (true) {
      auto p = reader.Next();
      if (!p || p->Type == PacketReader::Kind::End) break;
      ++packets;
    }
    benchmark::DoNotOptimize(packets);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

BENCHMARK(BM_PacketReaderSmallReads)->Arg(1)->Arg(64)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace licensedb::internal::git
