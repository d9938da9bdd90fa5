// A Git server of the fuzz targets on loopback: every connection it accepts is sent the bytes of
// the current script, then its end, whatever the client writes. One peer serves one process;
// SetScript and the client's fetch run on the fuzzing thread, the peer answers on its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz/check.h"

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

}  // namespace verdaxis::fuzz
