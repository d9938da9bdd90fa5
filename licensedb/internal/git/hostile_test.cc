// Clones from servers on loopback that try to exhaust, stall, deceive or confuse the client.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "licensedb/internal/git/repository.h"
#include "licensedb/internal/git/testing/testserver.h"

namespace licensedb::internal::git {
namespace {

using namespace std::chrono_literals;

void readRequest(int fd) { testing::ReadUntil(fd, std::string("version=2") + '\0'); }

std::string sideBand(const std::string& data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 60000) {
    out += testing::Pkt("\x01" + data.substr(at, 60000));
  }
  return out + "0000";
}

// A version 0 git:// server with side-band and shallow support: it advertises `head` and, once
// the request is done, sends `answer`.
std::function<void(int)> v0Server(std::string head, std::string answer) {
  return [head, answer](int fd) {
    readRequest(fd);
    testing::WriteAll(fd, testing::Pkt(head + " HEAD" + '\0' + "side-band-64k shallow\n") + "0000");
    testing::ReadUntil(fd, "done\n");
    testing::WriteAll(fd, answer);
  };
}

std::string shallowAndNak(const std::string& head) {
  return testing::Pkt("shallow " + head + "\n") + "0000" + testing::Pkt("NAK\n");
}

// A field of /proc/self/status in KiB, such as "VmRSS" or "VmHWM" (the peak since the last
// ResetPeak), or -1.
long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Makes the peak of resident memory start again from what is resident now; false when the
// kernel does not offer it.
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return clear.good() && statusKiB("VmHWM") >= 0;
}

// One 32 MiB blob under 64 names: the clone hashes it once as it inflates, and readers of all
// 64 names, each having read the start, hold no copy of it.
TEST(HostileServerTest, ManyNamesOfOneLargeBlobCostOneInflation) {
  std::vector<std::pair<std::string, std::string_view>> files;
  const std::string big(32 << 20, 'a');
  for (int i = 10; i < 74; ++i) files.emplace_back("LICENSE" + std::to_string(i), big);
  auto commit = testing::MakeCommitPack(files);
  testing::ScriptedPeer peer(
      v0Server(commit.Head, shallowAndNak(commit.Head) + sideBand(commit.Pack)));
  if (!resetPeak()) GTEST_SKIP() << "no peak memory reset here";
  const long before = statusKiB("VmRSS");
  auto repo = Repository::Clone(peer.URL());
  ASSERT_TRUE(repo.has_value()) << repo.error().Text();
  auto root = repo->TreeObject(repo->CommitObject(*repo->ResolveHEAD())->TreeID);
  ASSERT_TRUE(root.has_value());
  ASSERT_EQ(root->Entries().size(), 64u);
  std::vector<BlobReader> readers;
  for (const auto& entry : root->Entries()) {
    auto blob = root->File(entry.Name);
    ASSERT_TRUE(blob.has_value()) << blob.error().Text();
    EXPECT_EQ(blob->Size(), big.size());
    auto reader = blob->Reader();
    ASSERT_TRUE(reader.has_value());
    char buf[4096];
    auto n = reader->Read(buf, sizeof buf);
    ASSERT_TRUE(n.has_value()) << n.error().Text();
    EXPECT_EQ(std::string(buf, *n), big.substr(0, *n));
    readers.push_back(std::move(*reader));
  }
  EXPECT_LT(statusKiB("VmHWM") - before, 16 << 10) << "KiB of peak memory grown";
}

// A server that keeps sending, a progress packet or a trickle of bytes at a time, never
// stalls, but the clone's time limit ends it.
TEST(HostileServerTest, TimeLimitEndsSteadyTrickles) {
  const std::string head(40, 'a');
  auto keepSending = [](int fd, const std::string& piece) {
    for (int i = 0; i < 200; ++i) {
      testing::WriteAll(fd, piece);
      std::this_thread::sleep_for(50ms);
      char c;
      if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0) return;  // the client hung up
    }
  };
  testing::ScriptedPeer progress([&](int fd) {
    readRequest(fd);
    testing::WriteAll(fd, testing::Pkt(head + " HEAD" + '\0' + "side-band-64k shallow\n") + "0000");
    testing::ReadUntil(fd, "done\n");
    testing::WriteAll(fd, shallowAndNak(head));
    keepSending(fd, testing::Pkt("\x02"
                                 "Counting objects...\r"));
  });
  testing::ScriptedPeer trickle([&](int fd) {
    readRequest(fd);
    keepSending(fd, "1");  // a packet of 0x1111 bytes that never ends
  });
  testing::ScriptedPeer http([&](int fd) {
    testing::ReadUntil(fd, "\r\n\r\n");
    testing::WriteAll(
        fd,
        "HTTP/1.1 200 OK\r\nContent-Type: "
        "application/x-git-upload-pack-advertisement\r\nContent-Length: 100000\r\n\r\n");
    keepSending(fd, "1");
  });
  struct Case {
    const char* name;
    std::string url;
  } cases[] = {
      {"progress packets", progress.URL()},
      {"trickled bytes", trickle.URL()},
      {"trickled HTTP body", "http://127.0.0.1:" + std::to_string(http.port()) + "/r.git"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CloneOptions options;
    options.TimeLimit = 1s;
    options.Fetch.Timeouts.Stall = 3s;  // never reached: 20 bytes a second arrive
    auto started = std::chrono::steady_clock::now();
    auto repo = Repository::Clone(c.url, options);
    ASSERT_FALSE(repo.has_value());
    EXPECT_TRUE(repo.error().Is(ErrTimeLimit()) ||
                repo.error().Text().find(ErrTimeLimit().Text()) != std::string::npos)
        << repo.error().Text();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  }
}

// Text from the server is shown with its control characters escaped, so that it can neither
// add lines to the report nor drive the terminal.
TEST(HostileServerTest, PeerTextIsEscapedInErrors) {
  const std::string forged = "go away\n\t100%\tMIT\x1b[2J\xc2\x9b";
  const std::string head(40, 'a');
  struct Case {
    const char* name;
    std::function<void(int)> script;
    std::string shown;
  } cases[] = {
      {"ERR line",
       [&](int fd) {
         readRequest(fd);
         testing::WriteAll(fd, testing::Pkt("ERR " + forged));
       },
       "remote error: go away\\x0a\\x09100%\\x09MIT\\x1b[2J\\xc2\\x9b"},
      {"error band", v0Server(head, shallowAndNak(head) + testing::Pkt("\x03" + forged + "\n")),
       "remote error: go away\\x0a\\x09100%\\x09MIT\\x1b[2J\\xc2\\x9b"},
      {"reply instead of NAK",
       v0Server(head,
                testing::Pkt("shallow " + head + "\n") + "0000" + testing::Pkt("\x07\\x07\n")),
       "expected NAK, got \"\\x07\\\\x07\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedPeer peer(c.script);
    auto repo = Repository::Clone(peer.URL());
    ASSERT_FALSE(repo.has_value());
    const std::string& text = repo.error().Text();
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    for (char ch : text) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << text;
  }
}

// An HTTP server that speaks only version 0, scripted per request: `advertisement` answers the
// GET of info/refs and `result` the POST of a fetch to git-upload-pack. A version 2 command is a
// broken request to such a server, which ends its answer at once.
std::function<void(int)> httpServer(std::string advertisement, std::string result) {
  return [advertisement, result](int fd) {
    static const std::string nothing;
    std::string request = testing::ReadUntil(fd, "\r\n\r\n");
    const bool post = request.starts_with("POST");
    // The body: version 2 commands end with a flush packet, version 0 requests with "done".
    while (post && !request.ends_with("0000") && !request.ends_with("done\n")) {
      char ch;
      if (::recv(fd, &ch, 1, 0) != 1) break;
      request += ch;
    }
    const bool command = post && request.find("command=") != std::string::npos;
    const std::string& body = command ? nothing : post ? result : advertisement;
    const std::string type = post ? "application/x-git-upload-pack-result"
                                  : "application/x-git-upload-pack-advertisement";
    testing::WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
    testing::WriteAll(fd, body);
  };
}

// Over HTTP the pack is gathered inside the response body, framed or raw, and the service line
// may come without its line feed, as Git accepts it.
TEST(HostileServerTest, HTTPAdvertisementsAndPacksAsGitAcceptsThem) {
  auto commit = testing::MakeCommitPack({{"LICENSE", "MIT License\n"}});
  const std::string refs = [&] {
    return testing::Pkt(commit.Head + " HEAD" + '\0' + "side-band-64k shallow\n") + "0000";
  }();
  const std::string rawRefs = testing::Pkt(commit.Head + " HEAD" + '\0' + "shallow\n") + "0000";
  struct Case {
    const char* name;
    std::string advertisement, result;
  } cases[] = {
      {"service line with its line feed",
       testing::Pkt("# service=git-upload-pack\n") + "0000" + refs,
       shallowAndNak(commit.Head) + sideBand(commit.Pack)},
      {"service line without its line feed",
       testing::Pkt("# service=git-upload-pack") + "0000" + refs,
       shallowAndNak(commit.Head) + sideBand(commit.Pack)},
      {"no service line", refs, shallowAndNak(commit.Head) + sideBand(commit.Pack)},
      {"pack without side-band", rawRefs, shallowAndNak(commit.Head) + commit.Pack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedPeer peer(httpServer(c.advertisement, c.result));
    auto repo = Repository::Clone("http://127.0.0.1:" + std::to_string(peer.port()) + "/r.git");
    ASSERT_TRUE(repo.has_value()) << repo.error().Text();
    auto root = repo->TreeObject(repo->CommitObject(*repo->ResolveHEAD())->TreeID);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->File("LICENSE")->Contents().value_or(""), "MIT License\n");
  }
}

// The HTTP body and the pack are one buffer: a 48 MiB pack costs about its size once, not the
// body and a copy of the pack beside it.
TEST(HostileServerTest, HTTPPackIsHeldOnce) {
  std::string noise(48 << 20, '\0');
  std::uint64_t x = 88172645463325252ull;
  for (char& ch : noise) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    ch = static_cast<char>(x);
  }
  auto commit = testing::MakeCommitPack({{"DATA", noise}});
  std::string().swap(noise);
  const std::string refs =
      testing::Pkt(commit.Head + " HEAD" + '\0' + "side-band-64k shallow\n") + "0000";
  testing::ScriptedPeer peer(httpServer(refs, shallowAndNak(commit.Head) + sideBand(commit.Pack)));
  if (!resetPeak()) GTEST_SKIP() << "no peak memory reset here";
  const long before = statusKiB("VmRSS");
  auto repo = Repository::Clone("http://127.0.0.1:" + std::to_string(peer.port()) + "/r.git");
  const long grown = statusKiB("VmHWM") - before;
  ASSERT_TRUE(repo.has_value()) << repo.error().Text();
  // The body grows by doubling, and the allocator keeps some of the room it outgrew: one copy
  // peaks near twice the pack, a second copy beside it past three times.
  EXPECT_LT(grown, (48 << 10) * 5 / 2) << "KiB of peak memory grown";
}

// A version 2 git:// server that filters, serving one commit whose root holds LICENSE: a
// filtered fetch gets the commit alone, a fetch of the whole commit everything, and a fetch by id
// of the root tree or the blob whatever `byID` answers. Counts its connections.
class FilteringPeer {
 public:
  explicit FilteringPeer(std::function<void(int fd, const std::string& request)> byID)
      : byID_(std::move(byID)), peer_([this](int fd) { serve(fd); }) {
    tree_ = "100644 LICENSE";
    tree_ += '\0';
    const ObjectID blobID = HashObject(ObjectType::Blob, kBlob);
    tree_.append(reinterpret_cast<const char*>(blobID.data()), blobID.size());
    commit_ = "tree " + Hex(HashObject(ObjectType::Tree, tree_)) + "\n\nm\n";
    head_ = Hex(HashObject(ObjectType::Commit, commit_));
  }
  std::string URL() const { return peer_.URL(); }
  int Connections() const { return connections_.load(); }
  std::string TreePack() const { return testing::MakePack({testing::PackEntry(2, tree_)}); }
  static constexpr const char* kBlob = "MIT License\n";

 private:
  void serve(int fd) {
    ++connections_;
    readRequest(fd);
    testing::WriteAll(fd, testing::Pkt("version 2\n") + testing::Pkt("agent=git/2\n") +
                              testing::Pkt("ls-refs\n") + testing::Pkt("fetch=shallow filter\n") +
                              testing::Pkt("object-format=sha1\n") + "0000");
    while (true) {
      const std::string request = testing::ReadUntil(fd, "0000");
      if (request.find("command=ls-refs") != std::string::npos) {
        testing::WriteAll(fd,
                          testing::Pkt(head_ + " HEAD symref-target:refs/heads/main\n") + "0000");
      } else if (request.find("want " + head_) != std::string::npos) {
        const bool filtered = request.find("filter") != std::string::npos;
        const std::string pack =
            filtered
                ? testing::MakePack({testing::PackEntry(1, commit_)})
                : testing::MakePack({testing::PackEntry(1, commit_), testing::PackEntry(2, tree_),
                                     testing::PackEntry(3, kBlob)});
        testing::WriteAll(fd, testing::Pkt("shallow-info\n") +
                                  testing::Pkt("shallow " + head_ + "\n") + "0001" +
                                  testing::Pkt("packfile\n") + sideBand(pack));
      } else if (request.find("command=fetch") != std::string::npos) {
        byID_(fd, request);
        return;  // a fetch by id ends the conversation
      } else {
        return;
      }
    }
  }

  std::function<void(int, const std::string&)> byID_;
  std::string tree_, commit_, head_;
  std::atomic<int> connections_{0};
  testing::ScriptedPeer peer_;
};

// A server that lists filtering but refuses fetches by id: the clone falls back to the whole
// depth-1 pack, without an error, and reads need no further fetch.
TEST(HostileServerTest, RefusedFetchByIDFallsBackToTheWholePack) {
  FilteringPeer peer([](int fd, const std::string& request) {
    auto at = request.find("want ");
    testing::WriteAll(
        fd, testing::Pkt("ERR upload-pack: not our ref " + request.substr(at + 5, 40) + "\n"));
  });
  auto repo = Repository::Clone(peer.URL());
  ASSERT_TRUE(repo.has_value()) << repo.error().Text();
  EXPECT_FALSE(repo->Partial());
  EXPECT_EQ(repo->ObjectCount(), 3u);
  auto root = repo->TreeObject(repo->CommitObject(*repo->ResolveHEAD())->TreeID);
  ASSERT_TRUE(root.has_value()) << root.error().Text();
  EXPECT_EQ(root->File("LICENSE")->Contents().value_or(""), FilteringPeer::kBlob);
  EXPECT_EQ(peer.Connections(), 2);  // the refusal ended the first
}

// The bounds of the clone hold for a later fetch: a server that stalls on it is given up, the
// read fails with the stall (the file is there but unreadable) and a second read fails alike
// without asking the server again.
TEST(HostileServerTest, LaterFetchIsBoundedAndItsFailureKept) {
  std::string treePack;
  FilteringPeer peer([&](int fd, const std::string& request) {
    if (request.find("filter tree:0") != std::string::npos) {
      testing::WriteAll(fd, testing::Pkt("packfile\n") + sideBand(treePack));
      return;
    }
    testing::ReadUntil(fd, "nothing the client sends");  // stalls until the client hangs up
  });
  treePack = peer.TreePack();
  CloneOptions options;
  options.Fetch.Timeouts.Stall = 1s;
  auto repo = Repository::Clone(peer.URL(), options);
  ASSERT_TRUE(repo.has_value()) << repo.error().Text();
  EXPECT_TRUE(repo->Partial());
  EXPECT_EQ(repo->ObjectCount(), 2u);  // the commit and its root tree
  auto root = repo->TreeObject(repo->CommitObject(*repo->ResolveHEAD())->TreeID);
  ASSERT_TRUE(root.has_value()) << root.error().Text();
  auto started = std::chrono::steady_clock::now();
  auto file = root->File("LICENSE");
  ASSERT_FALSE(file.has_value());
  EXPECT_NE(file.error().Text().find("peer stalled"), std::string::npos) << file.error().Text();
  EXPECT_FALSE(file.error().Is(ErrEntryNotFound()));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
  const int connections = peer.Connections();
  auto again = root->File("LICENSE");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Text(), file.error().Text());
  EXPECT_EQ(peer.Connections(), connections);
  EXPECT_TRUE(repo->Partial());  // a bound is no refusal: no whole pack was asked for
}

// A git:// listener that accepts every connection and never answers, counting how many are
// open at once.
class CountingPeer {
 public:
  CountingPeer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listen_, 256) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CountingPeer() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  std::string URL() const { return "git://127.0.0.1:" + std::to_string(port_) + "/repo"; }
  int MostOpen() const { return most_.load(); }

 private:
  void serve() {
    std::vector<pollfd> fds = {{listen_, POLLIN, 0}};
    // Drops the connections whose client has hung up; a client's hang-up reaches the kernel
    // before the next client's connection can, so none is counted twice.
    auto prune = [&] {
      for (std::size_t i = fds.size(); i-- > 1;) {
        char buf[4096];
        const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          ::close(fds[i].fd);
          fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
    };
    while (!stop_) {
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      const bool incoming = fds[0].revents & POLLIN;
      prune();
      if (incoming) {
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          prune();
          fds.push_back({fd, POLLIN, 0});
        }
      }
      most_ = std::max(most_.load(), static_cast<int>(fds.size()) - 1);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) ::close(fds[i].fd);
  }

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> most_{0};
  std::thread thread_;
};

// However many clones run at once, only kMaxConcurrentFetches talk to servers; the others wait
// for a turn, and their time limits start with it.
TEST(HostileServerTest, ConcurrentFetchesAreBounded) {
  CountingPeer peer;
  constexpr std::size_t kClones = kMaxConcurrentFetches + 8;
  std::vector<std::string> errors(kClones);
  std::vector<std::thread> clones;
  for (std::size_t i = 0; i < kClones; ++i) {
    clones.emplace_back([&, i] {
      CloneOptions options;
      options.TimeLimit = 1s;
      auto repo = Repository::Clone(peer.URL(), options);
      errors[i] = repo ? "cloned" : repo.error().Text();
    });
  }
  for (auto& t : clones) t.join();
  EXPECT_EQ(peer.MostOpen(), static_cast<int>(kMaxConcurrentFetches));
  for (const auto& e : errors) EXPECT_NE(e.find(ErrTimeLimit().Text()), std::string::npos) << e;
}

// A later fetch that waits for a turn among the concurrent fetches waits only until the
// repository's time limit, which ran from its clone: then it is not made, however long the
// fetches holding the turns go on.
TEST(HostileServerTest, LaterFetchWaitsForATurnUntilTheClonesTimeLimit) {
  std::string treePack;
  FilteringPeer filtering([&](int fd, const std::string& request) {
    if (request.find("filter tree:0") != std::string::npos) {
      testing::WriteAll(fd, testing::Pkt("packfile\n") + sideBand(treePack));
    }
  });
  treePack = filtering.TreePack();
  CloneOptions options;
  options.TimeLimit = 2s;
  const auto cloned = std::chrono::steady_clock::now();
  auto repo = Repository::Clone(filtering.URL(), options);
  ASSERT_TRUE(repo.has_value()) << repo.error().Text();
  auto root = repo->TreeObject(repo->CommitObject(*repo->ResolveHEAD())->TreeID);
  ASSERT_TRUE(root.has_value()) << root.error().Text();
  const int connections = filtering.Connections();
  CountingPeer silent;
  std::vector<std::thread> holders;
  for (std::size_t i = 0; i < kMaxConcurrentFetches; ++i) {
    holders.emplace_back([&] {
      CloneOptions held;
      held.TimeLimit = 6s;
      (void)Repository::Clone(silent.URL(), held);
    });
  }
  while (silent.MostOpen() < static_cast<int>(kMaxConcurrentFetches) &&
         std::chrono::steady_clock::now() - cloned < 5s) {
    std::this_thread::sleep_for(10ms);
  }
  auto file = root->File("LICENSE");
  const auto elapsed = std::chrono::steady_clock::now() - cloned;
  for (auto& t : holders) t.join();
  ASSERT_FALSE(file.has_value());
  EXPECT_NE(file.error().Text().find(ErrTimeLimit().Text()), std::string::npos)
      << file.error().Text();
  EXPECT_LT(elapsed, 5s);  // the turns are held for 6 s
  EXPECT_EQ(filtering.Connections(), connections);
}

}  // namespace
}  // namespace licensedb::internal::git
