/*
 * Unwraps the side-band framing of a fetch response and collects the pack it carries. ReadPack
 * picks raw or framed input; for framed input it runs ReadSideBand with a sink that appends to the
 * caller's string and holds it to a size limit. An error from the reader, the sink or the server
 * ends the loop at once, and bytes appended before it stay in the string.
 */
#include "licensedb/internal/git/session.h"

#include <algorithm>

#include "licensedb/internal/git/peertext.h"

namespace licensedb::internal::git {

api::Error ProtocolError(const std::string& what) { return api::Error("protocol error: " + what); }

api::Expected<void> ReadSideBand(PacketReader& reader,
                                 const std::function<api::Expected<void>(std::string_view)>& sink,
                                 bool& any) {
  while (true) {
    auto p = reader.Next();
    if (!p) return api::Fail(p.error());
    if (p->Type == PacketReader::Kind::Flush || p->Type == PacketReader::Kind::ResponseEnd) {
      return {};
    }
    if (p->Type == PacketReader::Kind::End) {
      if (!any) return api::Fail("remote closed the connection before sending a pack");
      return {};  // the pack's own checksum tells whether it is whole
    }
    if (p->Type != PacketReader::Kind::Data || p->Payload.empty()) {
      return api::Fail(ProtocolError("bad side-band packet"));
    }
    // The first payload byte is the channel; the check above has ruled out an empty payload.
    std::string_view data = p->Payload.substr(1);
    switch (p->Payload[0]) {
      case 1:
        if (auto ok = sink(data); !ok) return ok;
        any = any || !data.empty();
        break;
      case 2:
        break;  // progress messages
      case 3: {
        while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.remove_suffix(1);
        return api::Fail("remote error: " + PeerText(data));
      }
      default:
        return api::Fail(ProtocolError("bad side-band channel"));
    }
  }
}

api::Expected<void> Session::ReadPack(PacketReader& reader, bool sideBand, std::string& pack,
                                      std::size_t limit) {
  if (!sideBand) return reader.ReadRest(pack, limit);
  bool any = false;
  return ReadSideBand(
      reader,
      [&](std::string_view data) -> api::Expected<void> {
        // Written so that the subtraction cannot wrap: with a limit of 10 and 8 bytes held, 3 more
        // fail as 3 > 2.
        if (data.size() > limit - std::min(limit, pack.size())) {
          return api::Fail("download too large");
        }
        pack.append(data);
        return {};
      },
      any);
}

}  // namespace licensedb::internal::git
