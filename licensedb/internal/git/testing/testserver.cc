/*
 * Runs git servers and scripted peers on loopback for tests, and builds the repositories, packs
 * and pkt-lines they serve. GitDaemon runs the real daemon as a child process, while HTTPBackend
 * parses HTTP itself and starts a CGI child for a repository request. ScriptedPeer hands accepted
 * connections to a function on its one thread, and NamingPeer uses it to speak protocol version 2
 * from objects held in memory. The classes that own a thread stop it through a flag, which the
 * loops on that thread have to keep polling, and close the listening socket only after the join.
 */
#include "licensedb/internal/git/testing/testserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "licensedb/internal/git/object.h"

namespace licensedb::internal::git::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Environment for every git command of the fixtures: no user or system configuration, and
// fixed identities and dates so that runs agree.
const char* const kFixtureEnv[] = {
    "GIT_CONFIG_NOSYSTEM=1",
    "GIT_CONFIG_GLOBAL=/dev/null",
    "GIT_AUTHOR_NAME=Fixture",
    "GIT_AUTHOR_EMAIL=fixture@example.com",
    "GIT_COMMITTER_NAME=Fixture",
    "GIT_COMMITTER_EMAIL=fixture@example.com",
    "GIT_AUTHOR_DATE=1700000000 +0000",
    "GIT_COMMITTER_DATE=1700000000 +0000",
};

// The servers' children get this list as their whole environment, so nothing else set for the test
// leaks into them. PATH is passed on because git has to find its own programs; the HOME that does
// not exist keeps per-user files out.
std::vector<std::string> baseEnv() {
  std::vector<std::string> env;
  for (const char* v : kFixtureEnv) env.emplace_back(v);
  if (const char* path = ::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  env.emplace_back("HOME=/nonexistent");
  return env;
}

// The environment variables that give git commands `config`.
std::vector<std::string> configEnv(const ServerConfig& config) {
  if (config.empty()) return {};
  // Git reads the count first and then pairs numbered from 0, so a single setting gives
  // GIT_CONFIG_COUNT=1, GIT_CONFIG_KEY_0 and GIT_CONFIG_VALUE_0.
  std::vector<std::string> env = {"GIT_CONFIG_COUNT=" + std::to_string(config.size())};
  for (std::size_t i = 0; i < config.size(); ++i) {
    env.push_back("GIT_CONFIG_KEY_" + std::to_string(i) + "=" + config[i].first);
    env.push_back("GIT_CONFIG_VALUE_" + std::to_string(i) + "=" + config[i].second);
  }
  return env;
}

// Builds the null-terminated array that execve takes. The pointers lead into `strings`, which must
// stay alive and unchanged until the exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Port 0 lets the kernel pick a free port, which boundPort then reads back. SOCK_CLOEXEC keeps the
// listening socket out of the git children, which could otherwise hold the port open after the
// test closes it.
int listenLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  return fd;
}

int boundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// A probe is a real connection that is closed at once, so the server being probed sees a client
// that sends nothing.
bool canConnect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A connection accepted within 50 ms, with 5 s time-outs on its reads and writes; -1 if none.
int acceptOne(int listenFd) {
  pollfd p{listenFd, POLLIN, 0};
  // The short wait hands control back to the callers' loops, which look at their stop flag between
  // calls. Without it a destructor's join would block until some client happened to connect.
  if (::poll(&p, 1, 50) <= 0) return -1;
  int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

// Accepts connections until `stop` is set, handing each to `handle`.
void acceptLoop(int listenFd, const std::atomic<bool>& stop,
                const std::function<void(int)>& handle) {
  while (!stop.load()) {
    int fd = acceptOne(listenFd);
    if (fd < 0) continue;
    // Runs on the accepting thread, so a second client waits in the listen queue until this
    // returns. The descriptor is closed here, and `handle` must leave it open.
    handle(fd);
    ::close(fd);
  }
}

std::string lower(std::string s) {
  // The parameter is unsigned because std::tolower is undefined for negative values other than
  // EOF, which a plain char above 127 can be.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "verdaxis-git-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X's in place, so `tmpl` holds the real path
  // afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal instead of throwing, which a destructor must
  // not do.
  std::filesystem::remove_all(path_, ec);
}

// Returns what the script wrote to standard output; its standard error goes wherever the test's
// goes. Unlike baseEnv, this adds the fixture variables to the environment the test already has.
// `dir` is put between single quotes and so may not contain one.
std::string Sh(const std::string& dir, const std::string& script) {
  std::string cmd = "cd '" + dir + "' && export";
  for (const char* v : kFixtureEnv) {
    std::string var(v);
    auto eq = var.find('=');
    cmd += " " + var.substr(0, eq) + "='" + var.substr(eq + 1) + "'";
  }
  // The parentheses make the whole script depend on the cd. Without them, the second command of
  // "a; b" would run even when the cd had failed.
  cmd += " && ( " + script + " )";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("popen failed");
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = ::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  // The status is that of the script's last command, so a script that must stop at an earlier
  // failure joins its commands with &&.
  if (status != 0) throw std::runtime_error("fixture command failed: " + script);
  return out;
}

// Builds the history in a working repository, then keeps only a bare clone of it. With base
// "/tmp/x" and name "lib", the script runs in /tmp/x/lib.work and the result is /tmp/x/lib.git.
// `name` and `branch` reach the shell unquoted and must be plain words.
std::string MakeRepository(const std::string& base, const std::string& name,
                           const std::string& branch, const std::string& script) {
  std::string work = name + ".work";
  Sh(base, "git init -q -b " + branch + " " + work);
  Sh(base + "/" + work, script);
  Sh(base, "git clone -q --bare " + work + " " + name + ".git && rm -rf " + work);
  return base + "/" + name + ".git";
}

// The socket is closed before the number is returned, since git daemon has to bind the port
// itself.
int FreePort() {
  int fd = listenLoopback(0);
  int port = boundPort(fd);
  ::close(fd);
  return port;
}

GitDaemon::GitDaemon(const std::string& base, bool v2, const ServerConfig& config)
    : port_(FreePort()) {
  std::vector<std::string> env = baseEnv();
  for (auto& v : configEnv(config)) env.push_back(std::move(v));
  if (!v2) {
    // upload-pack learns the version from GIT_PROTOCOL, which the daemon sets from the
    // client's request; a "git" ahead in PATH drops it.
    std::string script = wrapper_.path() + "/git";
    // The script calls git by its full path, because a lookup through PATH would find the script
    // again. The temporary stream closes at the end of this statement, so the file is complete
    // before anything runs it.
    std::ofstream(script) << "#!/bin/sh\nunset GIT_PROTOCOL\nexec /usr/bin/git \"$@\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    for (auto& v : env) {
      if (v.starts_with("PATH=")) v = "PATH=" + wrapper_.path() + ":" + v.substr(5);
    }
  }
  std::vector<std::string> args = {"/usr/lib/git-core/git-daemon",
                                   "--export-all",
                                   "--reuseaddr",
                                   "--listen=127.0.0.1",
                                   "--port=" + std::to_string(port_),
                                   "--base-path=" + base,
                                   "--informative-errors"};
  // Both arrays are ready before the fork so that the child need not allocate: a lock that another
  // thread held at the fork would stay locked in the child for good.
  auto argv = pointers(args);
  auto envp = pointers(env);
  pid_ = ::fork();
  if (pid_ == 0) {
    // The daemon must answer SIGTERM even when the caller blocks it, and goes with a test that
    // dies without its destructors; it holds none of the test's output, so that the test
    // runner never waits on an orphaned daemon.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The constructor returns once the port accepts a connection, so a test can use URL straight
  // away. It tries about every 10 ms and gives up after 10 s.
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!canConnect(port_)) {
    if (Clock::now() > deadline) throw std::runtime_error("git daemon did not start");
    ::usleep(10'000);
  }
}

GitDaemon::~GitDaemon() {
  // A failed fork leaves -1 here, and kill with -1 would signal every process the user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string GitDaemon::URL(const std::string& repo) const {
  return "git://127.0.0.1:" + std::to_string(port_) + "/" + repo;
}

HTTPBackend::HTTPBackend(const std::string& base, bool v2, const ServerConfig& config)
    : base_(base),
      v2_(v2),
      configEnv_(configEnv(config)),
      listen_(listenLoopback(0)),
      port_(boundPort(listen_)) {
  // Started in the body, when the members that serve reads are set. port_ is read from the socket
  // in listen_, so listen_ has to be declared before it.
  thread_ = std::thread([this] { serve(); });
}

HTTPBackend::~HTTPBackend() {
  // The order matters: the flag ends the accept loop, the join waits for serve and through it for
  // the connection threads, and only then is no thread left that could use listen_ or this object.
  stop_ = true;
  thread_.join();
  ::close(listen_);
}

std::string HTTPBackend::URL(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

// Each connection has a thread of its own, which answers its requests one after another for as
// long as the client keeps it open.
void HTTPBackend::serve() {
  std::vector<std::thread> connections;
  while (!stop_.load()) {
    int fd = acceptOne(listen_);
    if (fd < 0) continue;
    ++connections_;
    // `fd` is captured by value because the loop reuses the name for the next client. The
    // connection's thread owns the descriptor and closes it once handle returns false.
    connections.emplace_back([this, fd] {
      while (handle(fd)) {
      }
      ::close(fd);
    });
  }
  // The connection threads use this object, so serve may not return before they end. Finished ones
  // stay in the vector until this point.
  for (std::thread& t : connections) t.join();
}

// Answers the next request on a connection; an idle client's connection ends after 5 s, or when
// the server stops.
bool HTTPBackend::handle(int fd) {
  std::string req = ReadUntil(fd, "\r\n\r\n", &stop_);
  auto headEnd = req.find("\r\n\r\n");
  // ReadUntil returns what it has on a hang-up, a time-out or a stop, so a missing blank line
  // means there is no request to answer. Bytes past the blank line are the start of the body and
  // are kept below.
  if (headEnd == std::string::npos) return false;
  std::string head = req.substr(0, headEnd);
  std::string body = req.substr(headEnd + 4);
  std::string method, target;
  std::map<std::string, std::string> headers;
  {
    auto eol = head.find("\r\n");
    std::string line = head.substr(0, eol);
    auto sp1 = line.find(' '), sp2 = line.rfind(' ');
    method = line.substr(0, sp1);
    target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // `at` rests on the line break before a header, so the header starts two bytes on. The last
    // header has no break after it, as the head was cut there; `next` is then npos and ends the
    // loop. Names are stored in lower case, and a repeated header replaces the earlier one.
    for (std::size_t at = eol; at != std::string::npos && at < head.size();) {
      std::size_t start = at + 2;
      auto next = head.find("\r\n", start);
      std::string h =
          head.substr(start, next == std::string::npos ? std::string::npos : next - start);
      if (auto colon = h.find(':'); colon != std::string::npos) {
        std::string value = h.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        headers[lower(h.substr(0, colon))] = value;
      }
      at = next;
    }
  }
  std::size_t length = headers.count("content-length") ? std::stoul(headers["content-length"]) : 0;
  // Part of the body may have come with the head, so only the rest is read. Without a
  // Content-Length the loop does not run. A client that stalls for 5 s hits the socket's time-out
  // and loses the connection.
  while (body.size() < length) {
    char buf[65536];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    body.append(buf, static_cast<std::size_t>(n));
  }
  // HTTP/1.1 keeps the connection unless the client says otherwise.
  const bool keep = head.substr(0, head.find("\r\n")).ends_with("HTTP/1.1") &&
                    lower(headers["connection"]) != "close";
  // Dropping 9 characters removes "/redirect" but keeps the next slash, so "/redirect/a.git" leads
  // to "/a.git" on this same server.
  if (target.starts_with("/redirect/")) {
    WriteAll(fd, "HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:" +
                     std::to_string(port_) + target.substr(9) +
                     "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return false;
  }
  // Reports the two counters without changing them. They cover only the responses relayed from the
  // backend further down, so redirects and the 500 answer are left out as well.
  if (method == "GET" && target == "/.served") {
    const std::string counts = std::to_string(requests_) + " " + std::to_string(bytes_);
    WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(counts.size()) +
                     "\r\nConnection: close\r\n\r\n" + counts);
    return false;
  }
  std::string path = target.substr(0, target.find('?'));
  std::string query =
      target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
  std::vector<std::string> env = baseEnv();
  // The backend joins GIT_PROJECT_ROOT and PATH_INFO to find the repository. GIT_HTTP_EXPORT_ALL
  // lets it serve repositories that carry no export marker file.
  env.push_back("GATEWAY_INTERFACE=CGI/1.1");
  env.push_back("SERVER_PROTOCOL=HTTP/1.1");
  env.push_back("REQUEST_METHOD=" + method);
  env.push_back("PATH_INFO=" + path);
  env.push_back("QUERY_STRING=" + query);
  env.push_back("REMOTE_ADDR=127.0.0.1");
  env.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
  env.push_back("CONTENT_TYPE=" + headers["content-type"]);
  env.push_back("GIT_PROJECT_ROOT=" + base_);
  env.push_back("GIT_HTTP_EXPORT_ALL=1");
  for (const auto& v : configEnv_) env.push_back(v);
  // The client's protocol header is the only way the backend learns that version 2 is wanted;
  // leaving it out makes the backend answer in the older form.
  if (v2_ && headers.count("git-protocol"))
    env.push_back("HTTP_GIT_PROTOCOL=" + headers["git-protocol"]);
  std::vector<std::string> args = {"/usr/lib/git-core/git-http-backend"};
  auto argv = pointers(args);
  auto envp = pointers(env);
  int in[2], out[2];
  // Requests are handled on several threads, and a child forked by another one would inherit these
  // pipes without O_CLOEXEC. Its copy of the write end would keep this backend from seeing the end
  // of its input. The dup2 calls in the child give copies that survive the exec.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::signal(SIGPIPE, SIG_IGN);
  // WriteAll falls back to write for a pipe, where MSG_NOSIGNAL does not apply. With SIGPIPE
  // ignored, a child that exits early makes the write fail instead of killing the test. The
  // setting holds for the whole process.
  WriteAll(in[1], body);
  ::close(in[1]);
  std::string cgi;
  char buf[65536];
  // Reads until the child closes its output. This ends only because the parent has closed its own
  // copy of out[1] above.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    cgi.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  // The head may end in either kind of blank line, and the body may hold the other kind, so the
  // earlier one wins. In "A: b\n\nx\r\n\r\n" they stand at 4 and 7, and the split is at 4 with a
  // separator of 2.
  std::size_t sep = cgi.find("\r\n\r\n"), sepLen = 4;
  if (auto lf = cgi.find("\n\n");
      lf != std::string::npos && (sep == std::string::npos || lf < sep)) {
    sep = lf;
    sepLen = 2;
  }
  if (sep == std::string::npos) {
    WriteAll(fd, "HTTP/1.1 500 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return false;
  }
  std::string status = "200 OK", outHeaders;
  std::string cgiHead = cgi.substr(0, sep);
  // CGI passes the status as a header: "Status: 404 Not Found" becomes the line "HTTP/1.1 404 Not
  // Found", and without one the answer is 200 OK. Other headers are copied with their line ends
  // made CRLF.
  for (std::size_t at = 0; at < cgiHead.size();) {
    auto eol = cgiHead.find('\n', at);
    std::string line = cgiHead.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lower(line).starts_with("status:")) {
      status = line.substr(7);
      status.erase(0, status.find_first_not_of(' '));
    } else if (!line.empty()) {
      outHeaders += line + "\r\n";
    }
    if (eol == std::string::npos) break;
    at = eol + 1;
  }
  std::string content = cgi.substr(sep + sepLen);
  // On a connection that stays open, the client can tell where the response ends only by this
  // Content-Length.
  std::string response = "HTTP/1.1 " + status + "\r\n" + outHeaders +
                         "Content-Length: " + std::to_string(content.size()) + "\r\n" +
                         (keep ? "" : "Connection: close\r\n") + "\r\n";
  response += content;
  // Counted before the write, so that a client which has read this response and then asks for
  // /.served finds it included. The byte count takes in the response's head.
  ++requests_;
  bytes_ += response.size();
  WriteAll(fd, response);
  return keep;
}

ScriptedPeer::ScriptedPeer(std::function<void(int fd)> script)
    : script_(std::move(script)), listen_(listenLoopback(0)), port_(boundPort(listen_)) {
  thread_ = std::thread([this] { acceptLoop(listen_, stop_, script_); });
}

// The join also waits for a script that is still running, so a script has to return by itself for
// the test to end.
ScriptedPeer::~ScriptedPeer() {
  stop_ = true;
  thread_.join();
  ::close(listen_);
}

// Listens but does not accept. The kernel still completes the handshake from the listen queue, so
// a client connects and then waits for an answer that does not come.
SilentPeer::SilentPeer() : listen_(listenLoopback(0)), port_(boundPort(listen_)) {}
SilentPeer::~SilentPeer() { ::close(listen_); }

// Returns everything received, with or without the marker and possibly with bytes beyond it, so
// the caller has to look for the marker itself. Polling in steps of 100 ms lets the stop flag and
// the 5 s deadline be noticed on an idle connection.
std::string ReadUntil(int fd, const std::string& marker, const std::atomic<bool>* stop) {
  std::string got;
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (got.find(marker) == std::string::npos && Clock::now() < deadline) {
    if (stop != nullptr && stop->load()) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

void WriteAll(int fd, const std::string& data) {
  std::size_t at = 0;
  while (at < data.size()) {
    // send may take only part of the data, hence the loop. It fails with ENOTSOCK on a pipe, such
    // as a CGI child's input, and write then does the work. Other failures end the function
    // without a report, as a peer that hangs up is normal here.
    ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, data.data() + at, data.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// The length counts its own four digits: "ls-refs\n" has 8 bytes and goes out as "000c" and the
// text. An empty payload gives "0004", which is not a flush. Four digits leave room for at most
// 65531 bytes of payload.
std::string Pkt(const std::string& payload) {
  char len[5];
  std::snprintf(len, sizeof len, "%04zx", payload.size() + 4);
  return len + payload;
}

namespace {

// Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes ac 02. The
// do loop makes 0 come out as one zero byte.
void appendVarint(std::string& out, std::size_t v) {
  do {
    unsigned char b = v & 0x7f;
    v >>= 7;
    if (v) b |= 0x80;
    out += static_cast<char>(b);
  } while (v);
}

// The type and size header of a pack entry.
std::string entryHeader(int type, std::size_t size) {
  // The first byte holds the type above the low four bits of the size, and later bytes hold seven
  // bits each. Type 3 with size 300 gives bc 12: 300 is 18 * 16 + 12, and the high bit of the
  // first byte says that another follows.
  std::string out;
  unsigned char b = static_cast<unsigned char>(type << 4 | (size & 15));
  size >>= 4;
  if (size) b |= 0x80;
  out += static_cast<char>(b);
  while (size) {
    b = size & 0x7f;
    size >>= 7;
    if (size) b |= 0x80;
    out += static_cast<char>(b);
  }
  return out;
}

}  // namespace

// The header gives the size before compression. `extra` stands uncompressed between the header and
// the deflated data, which is where a delta names its base.
std::string PackEntry(int type, const std::string& data, const std::string& extra) {
  std::string out = entryHeader(type, data.size()) + extra;
  uLongf len = compressBound(static_cast<uLong>(data.size()));
  std::string z(len, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  z.resize(len);
  return out + z;
}

std::string MakePack(const std::vector<std::string>& entries, int count, int version) {
  std::string pack = "PACK";
  auto be32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) pack += static_cast<char>((v >> shift) & 0xff);
  };
  be32(static_cast<std::uint32_t>(version));
  // A negative `count` means the real number of entries; another value is written as given, so a
  // test can declare a count that the entries do not match.
  be32(static_cast<std::uint32_t>(count < 0 ? static_cast<int>(entries.size()) : count));
  for (const auto& e : entries) pack += e;
  // The trailer is the SHA-1 of everything before it, so it has to be computed last, and it
  // matches even when the header's count is false.
  SHA1 sha;
  sha.Update(pack);
  ObjectID sum = sha.Final();
  pack.append(reinterpret_cast<const char*>(sum.data()), sum.size());
  return pack;
}

CommitPack MakeCommitPack(const std::vector<std::pair<std::string, std::string_view>>& files) {
  std::vector<std::string> entries;
  std::vector<ObjectID> blobs;
  std::string tree;
  for (const auto& [name, content] : files) {
    ObjectID id = HashObject(ObjectType::Blob, content);
    // Files with equal content share one blob in the pack, while the tree still lists each name.
    // The tree keeps the order of `files`, so the caller passes them sorted by name as git expects
    // of a tree.
    if (std::find(blobs.begin(), blobs.end(), id) == blobs.end()) {
      blobs.push_back(id);
      entries.push_back(PackEntry(3, std::string(content)));
    }
    tree += "100644 " + name;
    tree += '\0';
    tree.append(reinterpret_cast<const char*>(id.data()), id.size());
  }
  const std::string commit = "tree " + Hex(HashObject(ObjectType::Tree, tree)) + "\n\nm\n";
  entries.insert(entries.begin(), {PackEntry(1, commit), PackEntry(2, tree)});
  return {MakePack(entries), Hex(HashObject(ObjectType::Commit, commit))};
}

std::string DeltaHeader(std::size_t baseSize, std::size_t resultSize) {
  std::string out;
  appendVarint(out, baseSize);
  appendVarint(out, resultSize);
  return out;
}

namespace {

// The next pkt-line of a connection into `payload`: its length, 0 for a flush, 1 for a delimiter,
// -1 when the client hangs up or sends no pkt-line within 5 s.
int readPacket(int fd, std::string& payload) {
  auto readExactly = [fd](char* buf, std::size_t n) {
    for (std::size_t at = 0; at < n;) {
      const ssize_t got = ::recv(fd, buf + at, n - at, 0);
      if (got <= 0) return false;
      at += static_cast<std::size_t>(got);
    }
    return true;
  };
  char head[5] = {};
  if (!readExactly(head, 4)) return -1;
  char* end = nullptr;
  const long n = std::strtol(head, &end, 16);
  // Catches a length that is not four hex digits, such as "00zz", where strtol stops early.
  if (end != head + 4) return -1;
  if (n < 4) return static_cast<int>(n);
  payload.assign(static_cast<std::size_t>(n - 4), '\0');
  if (!readExactly(payload.data(), payload.size())) return -1;
  return static_cast<int>(n);
}

// One command: its lines up to the flush, line feeds dropped; nothing when the client hangs up.
std::optional<std::vector<std::string>> readCommand(int fd) {
  std::vector<std::string> lines;
  for (std::string payload;;) {
    const int n = readPacket(fd, payload);
    if (n < 0) return std::nullopt;
    if (n == 0) return lines;
    // Skips the delimiter between the capabilities and the arguments, so both end up in one list.
    // A flush with nothing before it gives an empty list, which serve takes as the end of the
    // conversation.
    if (n < 4) continue;
    if (payload.ends_with('\n')) payload.pop_back();
    lines.push_back(payload);
  }
}

// Waits until the client hangs up, or 30 s pass, sending `drip` every 100 ms meanwhile.
void holdUntilHangup(int fd, const std::string& drip) {
  for (int i = 0; i < 300; ++i) {
    pollfd p{fd, POLLIN, 0};
    // A readable socket that yields no byte has been closed by the client. A byte that does arrive
    // is dropped.
    if (::poll(&p, 1, 100) > 0) {
      char c;
      if (::recv(fd, &c, 1, MSG_DONTWAIT) <= 0) return;
    }
    if (!drip.empty()) WriteAll(fd, drip);
  }
}

// A pack as a version 2 fetch response sends it: the section line, then side-band packets.
std::string packfileSection(const std::string& pack) {
  std::string out = Pkt("packfile\n");
  // 65000 bytes, the band byte and the length make 65005, below the 65520 that a pkt-line may
  // have. A pack of 130001 bytes goes out as packets of 65000, 65000 and 1.
  for (std::size_t at = 0; at < pack.size(); at += 65000) {
    out += Pkt("\x01" + pack.substr(at, 65000));
  }
  return out + "0000";
}

std::string be32(std::uint32_t v) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
  return out;
}

// An OFS_DELTA's distance to its base, in the pack's encoding.
std::string ofsDistance(std::size_t n) {
  // Seven bits a byte, highest first, with one subtracted at each continuation so that no distance
  // has two encodings. 300 gives 81 2c, read back as (1 + 1) * 128 + 44.
  std::string out(1, static_cast<char>(n & 0x7f));
  while (n >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | ((--n) & 0x7f)));
  return out;
}

}  // namespace

struct NamingPeer::Repo {
  struct Object {
    int Type;
    std::string Data;
  };
  std::map<ObjectID, Object> Objects;
  ObjectID Head{}, Root{}, Readme{};
  // Junk trees are zeros up to their last four bytes, a serial number: deflated once up to there,
  // from a copy of that deflate state after.
  std::size_t JunkSize = 0;
  std::string JunkPrefix;
  z_stream JunkState{};
  std::uint32_t Serial = 0;

  ~Repo() {
    if (JunkSize > 0) deflateEnd(&JunkState);
  }
  // Equal objects are stored once under their id. The type number is used both for the hash and in
  // the pack entry header, so ObjectType has to have the pack format's values.
  ObjectID add(int type, std::string data) {
    const ObjectID id = HashObject(static_cast<ObjectType>(type), data);
    Objects.try_emplace(id, Object{type, std::move(data)});
    return id;
  }
};

NamingPeer::NamingPeer(int names, std::string license, Later later, std::size_t junkSize)
    : repo_(std::make_unique<Repo>()), mode_(later) {
  Repo& r = *repo_;
  std::string readme = "# project\n\nThe terms are in";
  std::vector<std::pair<std::string, std::string>> root;  // name, entry; sorted below
  // The number at the end of each license makes the blobs, and so the directory trees, differ. For
  // two names the readme lists "d1/LICENSE, d2/LICENSE."
  for (int i = 1; i <= names; ++i) {
    readme += (i == 1 ? " d" : ", d") + std::to_string(i) + "/LICENSE";
    const ObjectID blob = r.add(3, license + "\n" + std::to_string(i) + "\n");
    std::string tree = "100644 LICENSE";
    tree += '\0';
    tree.append(reinterpret_cast<const char*>(blob.data()), blob.size());
    const ObjectID dir = r.add(2, tree);
    const std::string name = "d" + std::to_string(i);
    // The sort key ends in a slash because git orders directories as if their names did; the entry
    // itself has none.
    root.emplace_back(name + "/", "40000 " + name + '\0' +
                                      std::string(reinterpret_cast<const char*>(dir.data()), 20));
  }
  r.Readme = r.add(3, readme + ".\n");
  root.emplace_back("README.md",
                    std::string("100644 README.md") + '\0' +
                        std::string(reinterpret_cast<const char*>(r.Readme.data()), 20));
  std::sort(root.begin(), root.end());
  std::string tree;
  for (const auto& [key, entry] : root) tree += entry;
  r.Root = r.add(2, tree);
  r.Head = r.add(1, "tree " + Hex(r.Root) + "\n\nm\n");
  if (junkSize > 0) {
    // At least 8 bytes, so that taking off the four of the serial number leaves some zeros and
    // cannot wrap.
    r.JunkSize = std::max<std::size_t>(junkSize, 8);
    if (deflateInit(&r.JunkState, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
    const std::string zeros(1 << 20, '\0');
    char out[1 << 16];
    // Feeds the zeros in pieces of at most 1 MiB: a size of 3 MiB takes two full ones and one of
    // 1048572 bytes. Output that zlib still holds back stays in JunkState, so JunkPrefix alone is
    // no complete stream.
    for (std::size_t left = r.JunkSize - 4; left > 0;) {
      const std::size_t n = std::min(left, zeros.size());
      r.JunkState.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      r.JunkState.avail_in = static_cast<uInt>(n);
      while (r.JunkState.avail_in > 0) {
        r.JunkState.next_out = reinterpret_cast<Bytef*>(out);
        r.JunkState.avail_out = sizeof out;
        deflate(&r.JunkState, Z_NO_FLUSH);
        r.JunkPrefix.append(out, sizeof out - r.JunkState.avail_out);
      }
      left -= n;
    }
  }
  // Started last, since a client may connect at once and serve reads the finished repository from
  // the peer's thread.
  peer_ = std::make_unique<ScriptedPeer>([this](int fd) { serve(fd); });
}

NamingPeer::~NamingPeer() = default;

std::string NamingPeer::junkEntry() {
  Repo& r = *repo_;
  z_stream z{};
  // The copy carries the state reached after the zeros and leaves JunkState ready for the next
  // entry, so a junk tree costs only the deflating of its last four bytes. The new serial number
  // gives each tree its own id.
  if (deflateCopy(&z, &r.JunkState) != Z_OK) throw std::runtime_error("deflateCopy failed");
  std::string last = be32(++r.Serial);
  std::string out = entryHeader(2, r.JunkSize) + r.JunkPrefix;
  char buf[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(last.data());
  z.avail_in = static_cast<uInt>(last.size());
  int rc = Z_OK;
  // deflate returns Z_OK while it needs more room for output and Z_STREAM_END when done.
  // JunkPrefix and these bytes together form one zlib stream that inflates to JunkSize bytes.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = deflate(&z, Z_FINISH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  deflateEnd(&z);
  return out;
}

void NamingPeer::serve(int fd) {
  Repo& r = *repo_;
  std::string request;
  // The first pkt-line is the client's opening request; it has to be there, but its content does
  // not change the answer.
  if (readPacket(fd, request) < 4) return;
  WriteAll(fd, Pkt("version 2\n") + Pkt("agent=git/2\n") + Pkt("ls-refs\n") +
                   Pkt("fetch=shallow filter\n") + Pkt("object-format=sha1\n") + "0000");
  while (true) {
    auto command = readCommand(fd);
    if (!command || command->empty()) return;
    if ((*command)[0] == "command=ls-refs") {
      WriteAll(fd, Pkt(Hex(r.Head) + " HEAD symref-target:refs/heads/main\n") + "0000");
      continue;
    }
    std::vector<ObjectID> wants;
    std::string filter;
    for (const auto& line : *command) {
      if (line.starts_with("want ")) {
        if (auto id = ParseHex(line.substr(5))) wants.push_back(*id);
      } else if (line.starts_with("filter ")) {
        filter = line.substr(7);
      }
    }
    std::vector<std::string> entries;
    auto entryOf = [&](const ObjectID& id) {
      const Repo::Object& o = r.Objects.at(id);
      return PackEntry(o.Type, o.Data);
    };
    if (wants == std::vector<ObjectID>{r.Head}) {
      // The clone, or the whole pack of the commit.
      if (filter.empty()) {
        for (const auto& [id, object] : r.Objects) entries.push_back(entryOf(id));
      } else {
        // A filtered clone gets the commit, and for "tree:1" the root tree too; the client has to
        // ask for the rest by id.
        entries.push_back(entryOf(r.Head));
        if (filter == "tree:1") entries.push_back(entryOf(r.Root));
      }
      WriteAll(fd, Pkt("shallow-info\n") + Pkt("shallow " + Hex(r.Head) + "\n") + "0001" +
                       packfileSection(MakePack(entries)));
      continue;
    }
    const bool readme = wants == std::vector<ObjectID>{r.Readme};
    // A request for the readme alone is served properly in every mode and not counted. The client
    // can thus learn the license paths before the configured behaviour begins.
    const Later mode = readme ? Later::Serve : mode_;
    if (!readme) ++later_;
    // Announces a packet of 65520 bytes but sends only the first four of its pack data. Trickle
    // adds about one byte every 100 ms for 30 s at most, far too few to complete it.
    const std::string start = Pkt("packfile\n") + "fff0\x01" + "PACK";
    switch (mode) {
      case Later::Silent:
        holdUntilHangup(fd, "");
        return;
      case Later::Trickle:
        WriteAll(fd, start);
        holdUntilHangup(fd, "x");
        return;
      case Later::Stall:
        WriteAll(fd, start);
        holdUntilHangup(fd, "");
        return;
      case Later::Serve:
      case Later::Junk:
      case Later::JunkDeltas:
        break;
    }
    for (const auto& id : wants) {
      // Ids this repository does not hold are skipped, because entryOf would throw for them.
      if (r.Objects.count(id)) entries.push_back(entryOf(id));
    }
    if (mode == Later::Junk) {
      for (int i = 0; i < 3; ++i) entries.push_back(junkEntry());
    } else if (mode == Later::JunkDeltas) {
      // Each delta copies all of the base but its last four bytes, then writes a serial of its
      // own there.
      const std::string base = junkEntry();
      std::string delta = DeltaHeader(r.JunkSize, r.JunkSize);
      for (std::size_t at = 0; at < r.JunkSize - 4;) {
        // The byte 0xff is a copy instruction with all four offset and all three size bytes
        // present, lowest first. One copy reaches at most 0xffffff bytes, so 20000000 bytes take
        // two, of 16777215 and 3222785.
        const std::size_t n = std::min<std::size_t>(r.JunkSize - 4 - at, 0xffffff);
        delta += '\xff';
        for (int b = 0; b < 4; ++b) delta += static_cast<char>((at >> (8 * b)) & 0xff);
        for (int b = 0; b < 3; ++b) delta += static_cast<char>((n >> (8 * b)) & 0xff);
        at += n;
      }
      // The byte 4 inserts the four bytes after it, which completes the declared result size. A
      // distance runs back from the start of the delta's entry to the start of its base, so base,
      // first and second must stay adjacent and in this order in the pack.
      const std::string first =
          PackEntry(6, delta + '\x04' + be32(++r.Serial), ofsDistance(base.size()));
      const std::string second =
          PackEntry(6, delta + '\x04' + be32(++r.Serial), ofsDistance(base.size() + first.size()));
      entries.insert(entries.end(), {base, first, second});
    }
    WriteAll(fd, packfileSection(MakePack(entries)));
    return;  // a fetch by id ends the conversation
  }
}

}  // namespace licensedb::internal::git::testing
