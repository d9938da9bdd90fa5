// pkt-line framing of the Git wire protocol: writing packets and reading them from a byte source.
// A PacketReader belongs to one connection and one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "licensedb/api/error.h"

namespace licensedb::internal::git {

// The largest packet, length prefix included, that Git sends or accepts.
inline constexpr std::size_t kMaxPacketSize = 65520;

// One packet appended to `out`: four hex digits of length, then `payload`.
void AppendPacket(std::string& out, std::string_view payload);
inline constexpr std::string_view kFlushPacket = "0000";
inline constexpr std::string_view kDelimPacket = "0001";

// Something that fills `buf` with up to `n` bytes: the count read, 0 at the end of the stream.
using ReadFn = std::function<api::Expected<std::size_t>(char* buf, std::size_t n)>;

class PacketReader {
 public:
  enum class Kind { Data, Flush, Delim, ResponseEnd, End };
  struct Packet {
    Kind Type = Kind::End;
    std::string_view Payload;  // valid until the next call
  };

  explicit PacketReader(ReadFn read) : read_(std::move(read)) {}
  // Reads the packets of `data`, a whole stream already in memory that outlives the reader;
  // payloads point into it and nothing is copied.
  explicit PacketReader(std::string_view data) : memory_(data), inMemory_(true) {}

  // The next packet; Kind::End when the stream ends cleanly between packets. A bad length
  // prefix, an oversized packet or a stream cut inside a packet is an error.
  api::Expected<Packet> Next();
  // The next packet as a text line: a data packet without its trailing newline. A packet
  // "ERR <message>" becomes the error "remote error: <message>".
  api::Expected<Packet> NextLine();
  // Reads the rest of the stream as raw bytes, appending at most `limit` bytes to `out`.
  api::Expected<void> ReadRest(std::string& out, std::size_t limit);
  // How many bytes of the stream the packets returned so far took.
  std::size_t Consumed() const { return consumed_; }

 private:
  // Makes at least `n` unread bytes available unless the stream ends first.
  api::Expected<void> fill(std::size_t n);
  std::string_view unread() const {
    return inMemory_ ? memory_.substr(pos_) : std::string_view(buf_).substr(pos_);
  }
  void advance(std::size_t n) {
    pos_ += n;
    consumed_ += n;
  }

  ReadFn read_;
  std::string buf_;  // what arrived and is not yet consumed, from pos_ on
  std::string_view memory_;
  bool inMemory_ = false;
  std::size_t pos_ = 0;
  std::size_t consumed_ = 0;
};

}  // namespace licensedb::internal::git
