// Test helpers: fixture repositories made with the git command, and servers on loopback that a
// test starts itself (git daemon, git http-backend behind a small CGI server, a scripted peer).
// Each object belongs to the test that made it; servers answer on their own threads.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace licensedb::internal::git::testing {

// A scratch directory removed with its content on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs `script` with /bin/sh in `dir`, with a fixed author and no user or system Git
// configuration; returns its standard output. Throws std::runtime_error on a non-zero status.
std::string Sh(const std::string& dir, const std::string& script);

// Creates a bare repository `base`/`name`.git from `script`, run in a fresh work tree on branch
// `branch`; the bare repository's HEAD names that branch. Returns the bare repository's path.
std::string MakeRepository(const std::string& base, const std::string& name,
                           const std::string& branch, const std::string& script);

// A port on 127.0.0.1 that was free a moment ago.
int FreePort();

// Configuration of a server's git commands, such as {"uploadpack.allowFilter", "true"}.
using ServerConfig = std::vector<std::pair<std::string, std::string>>;

// git daemon serving every repository under `base`. With `v2` false it runs upload-pack with
// GIT_PROTOCOL removed, so that it answers as a server without protocol version 2 would.
class GitDaemon {
 public:
  GitDaemon(const std::string& base, bool v2 = true, const ServerConfig& config = {});
  GitDaemon(const GitDaemon&) = delete;
  GitDaemon& operator=(const GitDaemon&) = delete;
  ~GitDaemon();
  int port() const { return port_; }
  std::string URL(const std::string& repo) const;

 private:
  ScratchDir wrapper_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// An HTTP/1.1 server that runs git http-backend as a CGI program for every request under
// `base`, keeping each connection open for the client's next request unless it asks otherwise.
// Requests under "/redirect/" are answered with a 301 to the same path without that prefix. With
// `v2` false the Git-Protocol header is not passed on. A GET of "/.served" answers with the
// requests served and the bytes of their responses so far, as "REQUESTS BYTES".
class HTTPBackend {
 public:
  HTTPBackend(const std::string& base, bool v2 = true, const ServerConfig& config = {});
  HTTPBackend(const HTTPBackend&) = delete;
  HTTPBackend& operator=(const HTTPBackend&) = delete;
  ~HTTPBackend();
  int port() const { return port_; }
  std::string URL(const std::string& path) const;
  // Git requests answered so far, and the bytes of their responses.
  std::size_t Requests() const { return requests_.load(); }
  std::size_t BytesSent() const { return bytes_.load(); }
  // Connections accepted so far.
  std::size_t Connections() const { return connections_.load(); }

 private:
  void serve();
  bool handle(int fd);  // answers one request; whether the connection stays open

  std::string base_;
  bool v2_;
  std::vector<std::string> configEnv_;
  std::atomic<std::size_t> requests_{0}, bytes_{0}, connections_{0};
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A TCP listener on 127.0.0.1 whose connections are handed, one at a time, to `script`.
// For peers that break the protocol, which no real server would do.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::function<void(int fd)> script);
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;
  ~ScriptedPeer();
  int port() const { return port_; }
  std::string URL() const { return "git://127.0.0.1:" + std::to_string(port_) + "/repo"; }

 private:
  std::function<void(int)> script_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A TCP listener on 127.0.0.1 that never accepts: connections complete in the kernel's backlog
// and then hear nothing, as from a server that has stalled.
class SilentPeer {
 public:
  SilentPeer();
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;
  ~SilentPeer();
  int port() const { return port_; }
  std::string URL() const { return "git://127.0.0.1:" + std::to_string(port_) + "/repo"; }

 private:
  int listen_ = -1;
  int port_ = 0;
};

// A version 2 git:// server that filters, serving one commit whose README.md names `names` files,
// d1/LICENSE to dN/LICENSE, each in a directory of its own and each `license` followed by its
// number, so that a filtered clone fetches each directory's tree and then its file, one by one.
// The reference list, the clone and the fetch of the README are answered as such a server answers
// them; every other fetch by id (a later fetch) as `later` says. Serves a connection at a time.
class NamingPeer {
 public:
  enum class Later {
    Serve,       // the objects asked for
    Silent,      // nothing at all, until the client hangs up
    Trickle,     // the start of a pack, then a byte every 100 ms that never ends it
    Stall,       // the start of a pack, then nothing
    Junk,        // the objects asked for and three trees of `junkSize` bytes that nothing names
    JunkDeltas,  // the objects asked for, a tree of `junkSize` bytes and two deltas on it
  };
  NamingPeer(int names, std::string license, Later later, std::size_t junkSize = 0);
  NamingPeer(const NamingPeer&) = delete;
  NamingPeer& operator=(const NamingPeer&) = delete;
  ~NamingPeer();
  std::string URL() const { return peer_->URL(); }
  // Later fetches asked for so far, the README's not counted.
  int LaterFetches() const { return later_.load(); }

 private:
  struct Repo;
  void serve(int fd);
  std::string junkEntry();

  std::unique_ptr<Repo> repo_;
  Later mode_;
  std::atomic<int> later_{0};
  std::unique_ptr<ScriptedPeer> peer_;  // last: it serves until destroyed
};

// Socket helpers for scripts: reads until `marker` has arrived (or the peer closes, five seconds
// pass or `stop` is set) and returns what was read; writes everything.
std::string ReadUntil(int fd, const std::string& marker, const std::atomic<bool>* stop = nullptr);
void WriteAll(int fd, const std::string& data);
// One pkt-line.
std::string Pkt(const std::string& payload);

// One pack entry: the type and size header, `extra` (a delta's base offset or id) and `data`
// deflated.
std::string PackEntry(int type, const std::string& data, const std::string& extra = "");
// A pack of `entries` with a header announcing `count` objects (by default as many as given)
// and a correct trailing checksum.
std::string MakePack(const std::vector<std::string>& entries, int count = -1, int version = 2);
// Delta instructions: the two sizes, then `ops` as given.
std::string DeltaHeader(std::size_t baseSize, std::size_t resultSize);

// A pack of one commit whose root tree holds `files` (name, content; stored in the order
// given, which must be Git's), each distinct content once as a blob, and the commit's id.
struct CommitPack {
  std::string Pack;
  std::string Head;  // forty hexadecimal digits
};
CommitPack MakeCommitPack(const std::vector<std::pair<std::string, std::string_view>>& files);

}  // namespace licensedb::internal::git::testing
