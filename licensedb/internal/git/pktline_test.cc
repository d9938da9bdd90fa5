/*
 * Feeds PacketReader literal streams through a source that returns a few bytes per call, so that
 * lengths and payloads are split at many points. describe() turns the packets into one string to
 * compare, going through NextLine() and thus through Next() as well. The last test covers
 * ReadRest() and its limit.
 */
#include "licensedb/internal/git/pktline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace licensedb::internal::git {
namespace {

// A reader over `data` that hands out at most `chunk` bytes a call, so that packets arrive
// split across reads.
ReadFn chunked(std::string data, std::size_t chunk) {
  // The position is shared because std::function may copy the callable, and every copy has to go
  // on from the same place.
  auto pos = std::make_shared<std::size_t>(0);
  return
      [data = std::move(data), pos, chunk](char* buf, std::size_t n) -> api::Expected<std::size_t> {
        std::size_t k = std::min({n, chunk, data.size() - *pos});
        std::copy_n(data.data() + *pos, k, buf);
        *pos += k;
        return k;
      };
}

// Each packet as "D:<payload>", "F", "L" (delim), "R" (response end); "E" at the end.
std::string describe(PacketReader& r, std::string& error) {
  std::string out;
  while (true) {
    auto p = r.NextLine();
    if (!p) {
      error = p.error().Text();
      return out;
    }
    switch (p->Type) {
      case PacketReader::Kind::Data:
        out += "D:" + std::string(p->Payload) + " ";
        break;
      case PacketReader::Kind::Flush:
        out += "F ";
        break;
      case PacketReader::Kind::Delim:
        out += "L ";
        break;
      case PacketReader::Kind::ResponseEnd:
        out += "R ";
        break;
      case PacketReader::Kind::End:
        return out + "E";
    }
  }
}

TEST(PacketReaderTest, FramesAndErrors) {
  std::string big;
  AppendPacket(big, std::string(kMaxPacketSize - 4, 'x'));
  // The case "0004" is a data packet with an empty payload, distinct from a flush. The length fff1
  // is 65521, one more than kMaxPacketSize, while `big` has exactly the largest size allowed.
  struct Case {
    std::string in, want, error;
  } cases[] = {
      {"000ahello\n0000", "D:hello F E", ""},
      {"0004"
       "00010002"
       "0008abcd",
       "D: L R D:abcd E", ""},
      {"0005a"
       "0000",
       "D:a F E", ""},
      {"000cERR nope", "", "remote error: nope"},
      {"0003", "", "bad pkt-line: invalid length"},
      {"00g0", "", "bad pkt-line: invalid length"},
      {"fff1" + std::string(70000, 'x'), "", "bad pkt-line: packet too long"},
      {"0010short", "", "bad pkt-line: stream ends inside a packet"},
      {"000", "", "bad pkt-line: stream ends inside a length"},
      {big, "D:" + std::string(kMaxPacketSize - 4, 'x') + " E", ""},
  };
  for (const auto& c : cases) {
    // One byte a call splits even the length digits, 7 cuts at odd places, and 1 MiB leaves the
    // size of a read to the reader.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      SCOPED_TRACE(c.in.substr(0, 20) + " by " + std::to_string(chunk));
      PacketReader reader(chunked(c.in, chunk));
      std::string error;
      std::string got = describe(reader, error);
      EXPECT_EQ(error, c.error);
      if (c.error.empty()) {
        EXPECT_EQ(got, c.want);
      }
    }
  }
}

TEST(PacketReaderTest, RestOfTheStreamIsBounded) {
  // The first packet takes 6 bytes, and the first read of 9 already brings 3 bytes of the rest.
  // ReadRest() must return those too, and exactly 100 bytes still pass a limit of 100.
  PacketReader reader(chunked("0006a\n" + std::string(100, 'p'), 9));
  ASSERT_TRUE(reader.Next().has_value());
  std::string rest;
  ASSERT_TRUE(reader.ReadRest(rest, 100).has_value());
  EXPECT_EQ(rest, std::string(100, 'p'));
  PacketReader over(chunked(std::string(101, 'p'), 9));
  rest.clear();
  auto got = over.ReadRest(rest, 100);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "download too large");
}

}  // namespace
}  // namespace licensedb::internal::git
