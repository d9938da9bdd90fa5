// The pkt-line reader on any stream, read in pieces of sizes the input chooses: it must give the
// same packets, the same raw rest and the same errors as when the stream comes in one read.
// Input: one byte of piece sizes, one byte of which calls to make, one byte of the ReadRest
// limit, then the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "licensedb/internal/git/pktline.h"

namespace git = licensedb::internal::git;

namespace {

// What a run of calls saw, one line per call.
std::string Transcript(std::string_view stream, std::size_t pieceSeed, unsigned calls,
                       std::size_t restLimit) {
  std::size_t pos = 0;
  std::size_t reads = 0;
  git::PacketReader reader([&](char* buf, std::size_t n) -> licensedb::api::Expected<std::size_t> {
    verdaxis::fuzz::Check(n > 0, "the reader never asks for 0 bytes");
    // Piece sizes cycle through 1..8 and whole requests, from the seed; seed 0 is one read.
    std::size_t k = n;
    if (pieceSeed != 0) {
      const std::size_t step = (pieceSeed >> (reads % 4 * 2)) & 3;
      k = step == 3 ? n : std::min<std::size_t>(n, 1 + step * 3 + reads % 2);
    }
    ++reads;
    k = std::min(k, stream.size() - pos);
    std::copy_n(stream.data() + pos, k, buf);
    pos += k;
    return k;
  });
  std::string out;
  for (int i = 0; i < 64; ++i) {
    if (i == static_cast<int>(calls >> 4)) {
      std::string rest;
      auto ok = reader.ReadRest(rest, restLimit);
      verdaxis::fuzz::Check(rest.size() <= restLimit, "ReadRest keeps to its limit");
      out += ok ? "rest " + rest + "\n" : "rest error " + ok.error().Text() + "\n";
      break;
    }
    auto p = (calls >> (i % 4)) & 1 ? reader.NextLine() : reader.Next();
    if (!p) {
      out += "error " + p.error().Text() + "\n";
      break;
    }
    verdaxis::fuzz::Check(p->Payload.size() + 4 <= git::kMaxPacketSize,
                          "a payload fits in a packet");
    out += std::to_string(static_cast<int>(p->Type)) + " " + std::string(p->Payload) + "\n";
    if (p->Type == git::PacketReader::Kind::End) break;
  }
  verdaxis::fuzz::Check(pos <= stream.size(), "the reader stays within the stream");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view stream = verdaxis::fuzz::AsText(data + 3, size - 3);
  const std::size_t restLimit = static_cast<std::size_t>(data[2]) * 37;
  const std::string whole = Transcript(stream, 0, data[1], restLimit);
  if (data[0] != 0) {
    verdaxis::fuzz::CheckEqual(Transcript(stream, data[0], data[1], restLimit), whole,
                               "reading in pieces gives what one read gives");
  }
  return 0;
}
