/*
 * Turns a byte stream into packets and back. Next has fill gather the four length digits, then the
 * whole packet, and returns a view into the buffer; NextLine trims that view, and ReadRest first
 * takes what the reader still holds, then drains the source. They share pos_, the start of the
 * unread bytes, so raw reading can take over exactly where framed reading stopped.
 */
#include "licensedb/internal/git/pktline.h"

#include <algorithm>

#include "licensedb/api/text.h"
#include "licensedb/internal/git/peertext.h"

namespace licensedb::internal::git {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

void AppendPacket(std::string& out, std::string_view payload) {
  // The length counts its own four digits: the payload "done\n" has 5 bytes, so n is 9 and "0009"
  // is written.
  std::size_t n = payload.size() + 4;
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(n >> shift) & 15];
  out += payload;
}

api::Expected<void> PacketReader::fill(std::size_t n) {
  if (inMemory_) return {};
  // Consumed bytes are dropped only once nothing is unread or more than kReadChunk lies before
  // pos_; otherwise each small packet would pay for moving the tail.
  if (pos_ > 0 && (pos_ == buf_.size() || pos_ > kReadChunk)) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  while (buf_.size() - pos_ < n) {
    // The string grows by what each read delivers; room for a chunk is reserved, never
    // filled in advance.
    const std::size_t have = buf_.size();
    api::Expected<std::size_t> got = 0;
    buf_.resize_and_overwrite(have + kReadChunk, [&](char* p, std::size_t) {
      got = read_(p + have, kReadChunk);
      // On a failed read the size falls back to `have`, so the bytes that came earlier stay
      // intact.
      return have + (got ? std::min(*got, kReadChunk) : 0);
    });
    if (!got) return api::Fail(got.error());
    if (*got == 0) break;
  }
  return {};
}

api::Expected<PacketReader::Packet> PacketReader::Next() {
  if (auto ok = fill(4); !ok) return api::Fail(ok.error());
  std::string_view avail = unread();
  if (avail.empty()) return Packet{Kind::End, {}};
  if (avail.size() < 4) return api::Fail("bad pkt-line: stream ends inside a length");
  std::size_t len = 0;
  for (int i = 0; i < 4; ++i) {
    int v = api::HexDigitValue(avail[static_cast<std::size_t>(i)]);
    if (v < 0) return api::Fail("bad pkt-line: invalid length");
    len = len << 4 | static_cast<std::size_t>(v);
  }
  // A length of 4 goes on below as a data packet with an empty payload; smaller values are markers
  // made of the four digits alone.
  if (len < 4) {
    advance(4);
    switch (len) {
      case 0:
        return Packet{Kind::Flush, {}};
      case 1:
        return Packet{Kind::Delim, {}};
      case 2:
        return Packet{Kind::ResponseEnd, {}};
      default:
        return api::Fail("bad pkt-line: invalid length");
    }
  }
  if (len > kMaxPacketSize) return api::Fail("bad pkt-line: packet too long");
  if (auto ok = fill(len); !ok) return api::Fail(ok.error());
  avail = unread();
  if (avail.size() < len) return api::Fail("bad pkt-line: stream ends inside a packet");
  // The payload stays valid until the next call, which is the first to move the buffer.
  std::string_view payload = avail.substr(4, len - 4);
  advance(len);
  return Packet{Kind::Data, payload};
}

api::Expected<PacketReader::Packet> PacketReader::NextLine() {
  auto p = Next();
  if (!p || p->Type != Kind::Data) return p;
  if (!p->Payload.empty() && p->Payload.back() == '\n') p->Payload.remove_suffix(1);
  if (p->Payload.starts_with("ERR ")) {
    return api::Fail("remote error: " + PeerText(p->Payload.substr(4)));
  }
  return p;
}

api::Expected<void> PacketReader::ReadRest(std::string& out, std::size_t limit) {
  while (true) {
    std::string_view avail = unread();
    // The inner min keeps the subtraction from wrapping when `out` already holds more than
    // `limit`.
    if (avail.size() > limit - std::min(limit, out.size())) return api::Fail("download too large");
    out.append(avail);
    advance(avail.size());
    if (inMemory_) return {};
    buf_.clear();
    pos_ = 0;
    if (auto ok = fill(1); !ok) return api::Fail(ok.error());
    if (buf_.empty()) return {};
  }
}

}  // namespace licensedb::internal::git
