/*
 * Fetches over smart HTTP as a GET of the ref advertisement followed by POSTs to the URL that GET
 * settled on. Each successful reply is moved into `body_`, and `reader_` parses it in place, so a
 * returned reader is good only until the next request or an in-place `ReadPack` replaces that
 * buffer. `ReadPack` then turns the same buffer into the pack instead of building a second one.
 * `downloaded_` carries the bytes received so far, so that one download limit spans the requests.
 */
#include "licensedb/internal/git/http_session.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "licensedb/internal/git/peertext.h"

namespace licensedb::internal::git {

namespace {

constexpr std::string_view kServiceLine = "# service=git-upload-pack";

// Refuses every status but 200, saying what the usual ones mean.
api::Expected<void> checkStatus(const HTTPResponse& resp) {
  if (resp.Status == 200) return {};
  std::string status = "HTTP status " + std::to_string(resp.Status);
  if (resp.Status == 401 || resp.Status == 403) status += " (authentication required)";
  if (resp.Status == 404) status += " (repository not found)";
  return api::Fail(status);
}

}  // namespace

api::Expected<PacketReader*> HTTPSession::Advertisement() {
  auto resp = client_.Request(base_ + "/info/refs?service=git-upload-pack", nullptr,
                              {"Git-Protocol: version=2", "Pragma: no-cache"}, options_.Timeouts,
                              options_.MaxDownload);
  if (!resp) return api::Fail(resp.error());
  downloaded_ += resp->Body.size();
  if (auto ok = checkStatus(*resp); !ok) return api::Fail(ok.error());
  if (!resp->ContentType.starts_with("application/x-git-upload-pack-advertisement")) {
    return api::Fail("not a smart Git HTTP server (content type \"" + PeerText(resp->ContentType) +
                     "\")");
  }
  // Later requests go where the redirects led.
  constexpr std::string_view suffix = "/info/refs?service=git-upload-pack";
  // A final URL ending in "/new.git/info/refs?service=git-upload-pack" leaves a base ending in
  // "/new.git"; any other ending keeps the old base.
  if (std::string_view(resp->URL).ends_with(suffix)) {
    base_ = resp->URL.substr(0, resp->URL.size() - suffix.size());
  }
  body_ = std::move(resp->Body);
  // The advertisement may open with "# service=git-upload-pack" (its line feed optional, as
  // for any text packet) and a flush packet.
  std::size_t start = 0;
  // Looks ahead on a reader of its own: when the first packet is not the service line, `start`
  // stays 0 and the real reader still sees that packet.
  PacketReader probe{std::string_view(body_)};
  if (auto first = probe.NextLine();
      first && first->Type == PacketReader::Kind::Data && first->Payload == kServiceLine) {
    auto flush = probe.Next();
    if (!flush || flush->Type != PacketReader::Kind::Flush) {
      return api::Fail(ProtocolError("no flush after the service line"));
    }
    // With its line feed the service line takes 4 + 26 bytes and the flush 4, so the refs start at
    // 34.
    start = probe.Consumed();
  }
  reader_.emplace(std::string_view(body_).substr(start));
  return &*reader_;
}

api::Expected<PacketReader*> HTTPSession::Request(const std::string& request) {
  // The reader views `body_`, so it goes first; the swap then frees the old buffer, which clear()
  // could keep allocated during the download.
  reader_.reset();
  std::string().swap(body_);
  answered_ = false;
  auto resp = client_.Request(
      base_ + "/git-upload-pack", &request,
      {"Git-Protocol: version=2", "Content-Type: application/x-git-upload-pack-request",
       "Accept: application/x-git-upload-pack-result"},
      options_.Timeouts, options_.MaxDownload - downloaded_);
  if (!resp) return api::Fail(resp.error());
  // Set for any HTTP response, even one rejected below; a failed transfer leaves it false.
  answered_ = true;
  if (auto ok = checkStatus(*resp); !ok) return api::Fail(ok.error());
  if (!resp->ContentType.starts_with("application/x-git-upload-pack-result")) {
    return api::Fail(
        ProtocolError("unexpected content type \"" + PeerText(resp->ContentType) + "\""));
  }
  downloaded_ += resp->Body.size();
  body_ = std::move(resp->Body);
  reader_.emplace(std::string_view(body_));
  return &*reader_;
}

api::Expected<void> HTTPSession::ReadPack(PacketReader& reader, bool sideBand, std::string& pack,
                                          std::size_t limit) {
  // Only a reader over `body_` can be gathered in place.
  if (!reader_ || &reader != &*reader_) return Session::ReadPack(reader, sideBand, pack, limit);
  const std::size_t start = reader.Consumed();
  std::size_t end = body_.size();
  if (sideBand) {
    // Every band-1 payload lies after the bytes already gathered (each packet has a header
    // of five bytes), so moving it forward never overwrites what is still to be read.
    end = 0;
    bool any = false;
    auto ok = ReadSideBand(
        reader,
        [&](std::string_view data) -> api::Expected<void> {
          // Two packets with 100 payload bytes each, from offset 0, hold them at 5 and 110; they
          // move to 0 and 100. The first move overlaps itself, hence memmove.
          std::memmove(body_.data() + end, data.data(), data.size());
          end += data.size();
          return {};
        },
        any);
    if (!ok) return ok;
  } else {
    std::memmove(body_.data(), body_.data() + start, end - start);
    end -= start;
  }
  // From here the caller's `reader` is dangling and must not be used again.
  reader_.reset();
  body_.resize(end);
  pack = std::move(body_);
  body_.clear();
  return {};
}

}  // namespace licensedb::internal::git
