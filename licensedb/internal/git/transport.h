// Byte transports to a Git server: TCP, a child process (ssh, git-upload-pack) and HTTP(S).
// A Connection belongs to one thread; HTTPRequest may run on many threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"

namespace licensedb::internal::git {

// How long connecting may take.
inline constexpr std::chrono::seconds kConnectTimeout{30};
// A peer that sends fewer than one byte a second over this long is given up on, so that a
// stalled server cannot hold a scan forever.
inline constexpr std::chrono::seconds kStallTime{60};

struct Deadlines {
  std::chrono::milliseconds Connect = kConnectTimeout;
  std::chrono::milliseconds Stall = kStallTime;
  // When the whole clone must be over, however steadily the peer sends; none by default.
  std::chrono::steady_clock::time_point End = std::chrono::steady_clock::time_point::max();
};

// "the clone's time limit ran out", compared with Error::Is.
const api::Error& ErrTimeLimit();

// A bidirectional byte stream to a server process.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual api::Expected<void> Write(std::string_view data) = 0;
  // Up to `n` bytes into `buf`; 0 at the end of the stream. Fails when the peer stalls.
  virtual api::Expected<std::size_t> Read(char* buf, std::size_t n) = 0;
  // What the server process wrote to its standard error so far, trimmed; empty for TCP.
  virtual std::string Diagnostics() { return {}; }
};

// A TCP connection to `host`:`port`, trying each address the name resolves to.
api::Expected<std::unique_ptr<Connection>> DialTCP(const std::string& host, const std::string& port,
                                                   const Deadlines& deadlines);

// Runs `argv` (looked up in PATH, no shell) with `env` added to the environment, its standard
// input and output joined to the returned connection and its standard error kept for
// Diagnostics. The process is killed and reaped when the connection is destroyed.
api::Expected<std::unique_ptr<Connection>> Spawn(const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& env,
                                                 const Deadlines& deadlines);

struct HTTPResponse {
  long Status = 0;
  std::string ContentType;
  std::string Body;
  std::string URL;  // the URL answered, after redirects
};

// HTTP requests over libcurl, one after another, that keep their connection to the server open
// between them where the server allows it: a conversation of several requests pays for the TCP
// and TLS handshakes once. Used by one thread at a time.
class HTTPClient {
 public:
  HTTPClient() = default;
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;
  ~HTTPClient();

  // A GET (`body` null) or POST request, restricted to http and https also across redirects
  // (followed for GET only). Fails when the body would exceed `maxBody` bytes, and on
  // connection, TLS and stall failures; any HTTP status is a response.
  api::Expected<HTTPResponse> Request(const std::string& url, const std::string* body,
                                      const std::vector<std::string>& headers,
                                      const Deadlines& deadlines, std::size_t maxBody);

 private:
  void* handle_ = nullptr;  // the CURL handle, made by the first request
};

}  // namespace licensedb::internal::git
