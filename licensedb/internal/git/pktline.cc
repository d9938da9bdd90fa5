#include "licensedb/internal/git/pktline.h"

#include <algorithm>

namespace licensedb::internal::git {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::size_t kReadChunk = 64 * 1024;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void AppendPacket(std::string& out, std::string_view payload) {
  std::size_t n = payload.size() + 4;
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(n >> shift) & 15];
  out += payload;
}

api::Expected<void> PacketReader::fill(std::size_t n) {
  if (pos_ > 0 && (pos_ == buf_.size() || pos_ > kReadChunk)) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  while (buf_.size() - pos_ < n) {
    std::size_t have = buf_.size();
    buf_.resize(have + kReadChunk);
    auto got = read_(buf_.data() + have, kReadChunk);
    if (!got) {
      buf_.resize(have);
      return api::Fail(got.error());
    }
    buf_.resize(have + *got);
    if (*got == 0) break;
  }
  return {};
}

api::Expected<PacketReader::Packet> PacketReader::Next() {
  if (auto ok = fill(4); !ok) return api::Fail(ok.error());
  std::size_t avail = buf_.size() - pos_;
  if (avail == 0) return Packet{Kind::End, {}};
  if (avail < 4) return api::Fail("bad pkt-line: stream ends inside a length");
  std::size_t len = 0;
  for (int i = 0; i < 4; ++i) {
    int v = hexValue(buf_[pos_ + i]);
    if (v < 0) return api::Fail("bad pkt-line: invalid length");
    len = len << 4 | static_cast<std::size_t>(v);
  }
  if (len < 4) {
    pos_ += 4;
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
  if (buf_.size() - pos_ < len) return api::Fail("bad pkt-line: stream ends inside a packet");
  packet_.assign(buf_, pos_ + 4, len - 4);
  pos_ += len;
  return Packet{Kind::Data, packet_};
}

api::Expected<PacketReader::Packet> PacketReader::NextLine() {
  auto p = Next();
  if (!p || p->Type != Kind::Data) return p;
  if (!p->Payload.empty() && p->Payload.back() == '\n') p->Payload.remove_suffix(1);
  if (p->Payload.starts_with("ERR ")) {
    return api::Fail("remote error: " + std::string(p->Payload.substr(4)));
  }
  return p;
}

api::Expected<void> PacketReader::ReadRest(std::string& out, std::size_t limit) {
  while (true) {
    std::size_t avail = buf_.size() - pos_;
    if (avail > limit - std::min(limit, out.size())) return api::Fail("download too large");
    out.append(buf_, pos_, avail);
    buf_.clear();
    pos_ = 0;
    if (auto ok = fill(1); !ok) return api::Fail(ok.error());
    if (buf_.empty()) return {};
  }
}

}  // namespace licensedb::internal::git
