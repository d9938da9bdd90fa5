// A Git server of the fuzz targets on loopback: every connection it accepts is sent the bytes of
// the current script, then its end, whatever the client writes. One peer serves one process;
// SetScript and the client's fetch run on the fuzzing thread, the peer answers on its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz/check.h"
#include "licensedb/internal/git/pktline.h"
#include "licensedb/internal/git/protocol.h"

namespace verdaxis::fuzz {

class LoopbackPeer {
 public:
  LoopbackPeer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(listen_ >= 0, "the peer has a socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    Check(::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::listen(listen_, 16) == 0 &&
              ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) == 0,
          "the peer listens on loopback");
    port_ = ntohs(addr.sin_port);
    std::thread([this] { serve(); }).detach();
  }

  std::string Port() const { return std::to_string(port_); }

  // What the next connections are sent.
  void SetScript(std::string script) {
    std::lock_guard<std::mutex> lock(mu_);
    script_ = std::move(script);
  }

 private:
  void serve() {
    while (true) {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string script;
      {
        std::lock_guard<std::mutex> lock(mu_);
        script = script_;
      }
      for (std::size_t sent = 0; sent < script.size();) {
        const ssize_t n = ::send(fd, script.data() + sent, script.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);
      // Whatever the client asks is read and dropped until it hangs up.
      char buf[4096];
      while (::recv(fd, buf, sizeof buf, 0) > 0) {
      }
      ::close(fd);
    }
  }

  int listen_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::string script_;
};

// One fuzz input of the clone's conversation: a peer on loopback announces protocol `version`
// and sends the input; the fetch either fails or gives a pack within its limit, in the version
// announced.
inline void FetchFromScript(int version, const std::uint8_t* data, std::size_t size) {
  namespace git = licensedb::internal::git;
  static LoopbackPeer peer;
  std::string script;
  git::AppendPacket(script, "version " + std::to_string(version == 0 ? 1 : version) + "\n");
  script += AsText(data, size);
  peer.SetScript(std::move(script));
  git::Endpoint endpoint;
  endpoint.Kind = git::Transport::Git;
  endpoint.Host = "127.0.0.1";
  endpoint.Port = peer.Port();
  endpoint.Path = "/repo.git";
  git::FetchOptions options;
  options.Timeouts.Stall = std::chrono::seconds(5);
  options.MaxDownload = 1 << 20;
  auto result = git::FetchHead(endpoint, options);
  if (result) {
    Check(result->Version == version, "the version spoken is the one announced");
    Check(result->Pack.size() <= options.MaxDownload, "the pack is within limit");
  }
}

}  // namespace verdaxis::fuzz
