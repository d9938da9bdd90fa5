// HTTPSession: a conversation with an upload-pack over the smart HTTP transport, the
// advertisement and each request a POST or GET of their own on one kept connection. Each response
// body is held once: packets are read straight out of it, and the pack is gathered into the front
// of the same buffer, which then becomes the pack. Belongs to one thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "licensedb/api/error.h"
#include "licensedb/internal/git/pktline.h"
#include "licensedb/internal/git/protocol.h"
#include "licensedb/internal/git/session.h"
#include "licensedb/internal/git/transport.h"

namespace licensedb::internal::git {

class HTTPSession final : public Session {
 public:
  HTTPSession(std::string url, const FetchOptions& options)
      : base_(std::move(url)), options_(options) {}

  // The repository URL, after the redirects of the advertisement.
  const std::string& Base() const { return base_; }
  // Whether the server answered the last request with a whole response, whatever it said.
  bool Answered() const { return answered_; }
  // Bounds the requests from here on by `deadlines` and `allowance` more bytes in all.
  void Rebound(const Deadlines& deadlines, std::size_t allowance) {
    options_.Timeouts = deadlines;
    options_.MaxDownload = downloaded_ + allowance;
  }
  std::size_t Downloaded() const override { return downloaded_; }

  // GETs the advertisement, which may open with a service line; later requests go where its
  // redirects led. Errors: the transport's, a status other than 200, a server that is not a
  // smart one.
  api::Expected<PacketReader*> Advertisement() override;
  // POSTs `request`; the reader reads the response body. Errors: the transport's, a status other
  // than 200, a response of another content type.
  api::Expected<PacketReader*> Request(const std::string& request) override;
  // The pack in the last response's body, gathered in place.
  api::Expected<void> ReadPack(PacketReader& reader, bool sideBand, std::string& pack,
                               std::size_t limit) override;

 private:
  std::string base_;
  FetchOptions options_;
  std::size_t downloaded_ = 0;
  std::string body_;  // the last response, which reader_ reads
  std::optional<PacketReader> reader_;
  bool answered_ = false;
  HTTPClient client_;  // one connection for the whole conversation, where the server keeps it
};

}  // namespace licensedb::internal::git
