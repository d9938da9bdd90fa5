// Session: how one conversation with an upload-pack is carried, over a connection or as HTTP
// requests, with the side-band framing that every carrier reads the same way. A session belongs
// to one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "licensedb/api/error.h"
#include "licensedb/internal/git/pktline.h"

namespace licensedb::internal::git {

// The error of a peer that breaks the protocol: "protocol error: " and `what`.
api::Error ProtocolError(const std::string& what);

// Reads side-band packets up to a flush, handing band 1 to `sink` and setting `any` once band 1
// held data. Errors: the sink's, the server's band-3 message, a bad packet or channel, and a
// connection closed before any of the pack came.
api::Expected<void> ReadSideBand(PacketReader& reader,
                                 const std::function<api::Expected<void>(std::string_view)>& sink,
                                 bool& any);

// How one conversation with an upload-pack is carried: the first reader holds the server's
// advertisement; each request returns the reader of its response.
class Session {
 public:
  virtual ~Session() = default;
  virtual api::Expected<PacketReader*> Advertisement() = 0;
  virtual api::Expected<PacketReader*> Request(const std::string& request) = 0;
  // Reads the pack that follows in `reader`, side-band framed or raw to the end, into `pack`.
  virtual api::Expected<void> ReadPack(PacketReader& reader, bool sideBand, std::string& pack,
                                       std::size_t limit);
  // Adds whatever the server process reported to an error.
  virtual api::Error Explain(api::Error e) { return e; }
  // The bytes received so far.
  virtual std::size_t Downloaded() const = 0;
};

}  // namespace licensedb::internal::git
