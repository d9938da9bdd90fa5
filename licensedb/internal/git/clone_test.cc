#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "licensedb/internal/git/repository.h"
#include "licensedb/internal/git/testing/testserver.h"

namespace licensedb::internal::git {
namespace {

using namespace std::chrono_literals;

// Repositories served by the tests: "project" on branch "trunk" with three commits, and an
// empty one.
class CloneTest : public ::testing::Test {
 protected:
  // This runs once for the suite, so the repositories are shared. Tests that need a variant copy
  // project.git under another name and leave the original as it is, because the object counts and
  // ids below depend on it.
  static void SetUpTestSuite() {
    dir_ = new testing::ScratchDir();
    // LICENSE changes between the first and second commits, and the third leaves it alone. The
    // files in similar/ share 300 lines and differ in the last, which makes them good candidates
    // for deltas.
    testing::MakeRepository(
        dir_->path(), "project", "trunk",
        "echo 'first' > LICENSE && git add -A && git commit -qm one && "
        "echo 'MIT License' > LICENSE && mkdir docs && echo text > docs/README && "
        "git add -A && git commit -qm two && "
        "echo 'three' > NEWS && mkdir similar && for i in 1 2 3 4 5 6 7 8; do "
        "seq 1 300 > similar/$i && echo $i >> similar/$i; done && "
        "git add -A && git commit -qm three");
    testing::Sh(dir_->path(), "git init -q --bare empty.git");
    // The first 40 characters are the hex SHA-1 id; cutting there drops the newline that git
    // prints.
    head_ = testing::Sh(dir_->path() + "/project.git", "git rev-parse trunk").substr(0, 40);
    parent_ = testing::Sh(dir_->path() + "/project.git", "git rev-parse trunk~1").substr(0, 40);
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::string base() { return dir_->path(); }
  // Checks what a depth-1 clone of "project" must hold.
  static void expectProject(const Repository& repo, std::size_t objects = 15) {
    auto head = repo.ResolveHEAD();
    ASSERT_TRUE(head.has_value()) << head.error().Text();
    EXPECT_EQ(Hex(*head), head_);
    auto branch = repo.ResolveReference("refs/heads/trunk");
    ASSERT_TRUE(branch.has_value()) << branch.error().Text();
    EXPECT_EQ(*branch, *head);
    auto commit = repo.CommitObject(*head);
    ASSERT_TRUE(commit.has_value()) << commit.error().Text();
    auto tree = repo.TreeObject(commit->TreeID);
    ASSERT_TRUE(tree.has_value());
    auto license = tree->File("LICENSE");
    ASSERT_TRUE(license.has_value());
    EXPECT_EQ(*license->Contents(), "MIT License\n");
    // Depth 1: the parent commit was not fetched.
    auto parent = repo.CommitObject(*ParseHex(parent_));
    ASSERT_FALSE(parent.has_value());
    EXPECT_TRUE(parent.error().Is(ErrObjectNotFound()));
    // Files alike enough for the server to send most of them as deltas.
    for (int i = 1; i <= 8; ++i) {
      auto similar = tree->File("similar/" + std::to_string(i));
      ASSERT_TRUE(similar.has_value());
      EXPECT_EQ(*similar->Contents(), testing::Sh(base(), "seq 1 300; echo " + std::to_string(i)));
    }
    // One commit, three trees, three blobs and the eight alike, or what a filtered clone has
    // fetched of them.
    EXPECT_EQ(repo.ObjectCount(), objects);
  }

  // gtest makes a new fixture object for each test, so what SetUpTestSuite prepares has to be
  // static to outlive them.
  static testing::ScratchDir* dir_;
  static std::string head_, parent_;
};
testing::ScratchDir* CloneTest::dir_ = nullptr;
std::string CloneTest::head_, CloneTest::parent_;

TEST_F(CloneTest, ClonesOverEveryTransportAndVersion) {
  // Passing false gives a server that answers in protocol version 0, as the expected versions in
  // the table show.
  testing::GitDaemon daemon2(base()), daemon0(base(), false);
  testing::HTTPBackend http2(base()), http0(base(), false);
  struct Case {
    std::string url;
    int version;
  } cases[] = {
      {daemon2.URL("project.git"), 2},
      {daemon0.URL("project.git"), 0},
      {http2.URL("project.git"), 2},
      {http0.URL("project.git"), 0},
      {http2.URL("redirect/project.git/"), 2},
      {"file://" + base() + "/project.git", 2},
      {base() + "/project.git", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto repo = Repository::Clone(c.url);
    ASSERT_TRUE(repo.has_value()) << repo.error().Text();
    EXPECT_EQ(repo->ProtocolVersion(), c.version);
    expectProject(*repo);
  }
}

// From a server that filters, the clone holds the commit and its root tree (with either tree
// filter) or every tree (without blobs); whatever else is read is fetched then, over every
// transport, and the repository reads as a whole clone does.
TEST_F(CloneTest, FilteredCloneFetchesWhatIsRead) {
  testing::Sh(base(),
              "rm -rf filtered.git && cp -r project.git filtered.git && "
              "git -C filtered.git config uploadpack.allowFilter true");
  testing::GitDaemon daemon(base());
  testing::HTTPBackend http(base());
  struct Case {
    std::string url;
    std::string_view filter;
    // With kFilterBlobs the clone has the commit and three trees, 4 objects, and reading LICENSE
    // and the eight similar files makes 13. With the other filters it starts at 2 and gains the
    // similar/ tree and the same nine blobs, making 12. The difference is the docs/ tree, which is
    // not read.
    std::size_t cloned, read;  // objects right after the clone, and once the files are read
  } cases[] = {
      // The commit and root; then LICENSE, similar/ and its files (not docs/ nor NEWS).
      {daemon.URL("filtered.git"), kFilterRoot, 2, 12},
      {http.URL("filtered.git"), kFilterRoot, 2, 12},
      {http.URL("redirect/filtered.git"), kFilterRoot, 2, 12},
      {"file://" + base() + "/filtered.git", kFilterRoot, 2, 12},
      {daemon.URL("filtered.git"), kFilterTrees, 2, 12},
      {http.URL("filtered.git"), kFilterTrees, 2, 12},
      {http.URL("filtered.git"), kFilterBlobs, 4, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + std::string(c.filter));
    CloneOptions options;
    options.Fetch.Filter = c.filter;
    auto repo = Repository::Clone(c.url, options);
    ASSERT_TRUE(repo.has_value()) << repo.error().Text();
    EXPECT_TRUE(repo->Partial());
    EXPECT_EQ(repo->ObjectCount(), c.cloned);
    expectProject(*repo, c.read);
  }
}

// A filtered clone read file by file fetches each file alone up to a bound, then the whole
// pack once, and reads the rest from it.
TEST(FilteredCloneBoundTest, ManyLaterFetchesEndInTheWholePack) {
  testing::ScratchDir dir;
  // Ten files beyond the bound leave several reads that must be answered from the whole pack
  // without another request.
  const std::size_t files = kMaxLaterFetches + 10;
  testing::MakeRepository(dir.path(), "many", "main",
                          "for i in $(seq 1 " + std::to_string(files) +
                              "); do echo $i > f$i; done && git add -A && git commit -qm many");
  testing::HTTPBackend http(dir.path(), true, {{"uploadpack.allowFilter", "true"}});
  // No options are passed, yet the clone is expected to be partial, so a filter is asked for by
  // default. The repositories that do not allow filters, such as project.git, come whole instead.
  auto repo = Repository::Clone(http.URL("many.git"));
  ASSERT_TRUE(repo.has_value()) << repo.error().Text();
  auto root = repo->TreeObject(repo->CommitObject(*repo->ResolveHEAD())->TreeID);
  ASSERT_TRUE(root.has_value()) << root.error().Text();
  // The baseline is taken after the root tree has been read, so the difference below counts just
  // the requests made for files.
  const std::size_t cloned = http.Requests();
  for (std::size_t i = 1; i <= files; ++i) {
    const std::string name = "f" + std::to_string(i);
    EXPECT_EQ(root->File(name)->Contents().value_or(""), std::to_string(i) + "\n") << name;
    // The clone is still partial after read number kMaxLaterFetches. The next read brings the
    // whole pack, and from then on nothing is missing.
    EXPECT_EQ(repo->Partial(), i <= kMaxLaterFetches) << name;
  }
  // One request for each single fetch, and one more for the whole pack.
  EXPECT_EQ(http.Requests() - cloned, kMaxLaterFetches + 1);
  // Each file holds its own number, so no two share a blob; the other two objects are the commit
  // and its root tree.
  EXPECT_EQ(repo->ObjectCount(), files + 2);
}

TEST_F(CloneTest, FailuresNameTheirCause) {
  testing::GitDaemon daemon(base()), daemon0(base(), false);
  testing::HTTPBackend http(base()), http0(base(), false);
  // The closed port makes connecting itself fail, before any protocol is spoken.
  const std::string closedPort = "127.0.0.1:" + std::to_string(testing::FreePort());
  // The base directory exists but is no repository, so its error differs from that of a missing
  // path. For the closed port over http just the address is matched. The last host begins with
  // '-', which ssh would take for an option, so it has to be refused by name.
  struct Case {
    std::string url;
    std::string error;  // a part of the error text
  } cases[] = {
      {daemon.URL("empty.git"), "remote repository is empty"},
      {daemon0.URL("empty.git"), "remote repository is empty"},
      {http.URL("empty.git"), "remote repository is empty"},
      {http0.URL("empty.git"), "remote repository is empty"},
      {"file://" + base() + "/empty.git", "remote repository is empty"},
      {daemon.URL("missing.git"), "remote error: no such repository: /missing.git"},
      {http.URL("missing.git"), "HTTP status 404 (repository not found)"},
      {"file://" + base() + "/missing.git", "missing.git: no such file or directory"},
      {"file://" + base(), "does not appear to be a git repository"},
      {base() + "/missing.git", "missing.git: no such file or directory"},
      {"git://" + closedPort + "/project.git", "connection refused"},
      {"http://" + closedPort + "/project.git", "127.0.0.1"},
      {"gopher://example.com/x", "unsupported scheme gopher"},
      {"ssh://-oProxyCommand=touch%20x/repo", "host begins with '-'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto repo = Repository::Clone(c.url);
    ASSERT_FALSE(repo.has_value());
    EXPECT_NE(repo.error().Text().find(c.error), std::string::npos) << repo.error().Text();
  }
}

// No sshd runs here: an "ssh" ahead in PATH runs the remote command with sh, as the remote
// login shell would, so the quoting of the path meets a real shell and a real upload-pack.
TEST_F(CloneTest, SSHRunsUploadPackThroughSsh) {
  testing::ScratchDir bin;
  {
    // The inner block closes the stream, so the script is flushed and no longer open for writing
    // when it is run.
    std::ofstream script(bin.path() + "/ssh");
    // The loop leaves the last argument, the remote command, in "last". Each argument is then
    // appended on a line of its own to a file named args beside the script, and the command runs
    // in a new shell.
    script << "#!/bin/sh\nfor a; do last=$a; done\nprintf '%s\\n' \"$@\" >> \"$(dirname "
              "\"$0\")/args\"\n"
              "exec sh -c \"$last\"\n";
  }
  std::filesystem::permissions(bin.path() + "/ssh", std::filesystem::perms::owner_all);
  // The quote, the space and the '!' in the name make the clone fail unless the path is quoted
  // properly for the remote shell.
  testing::Sh(base(), "cp -r project.git \"it's here!.git\"");
  const std::string oldPath = ::getenv("PATH");
  ::setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
  // The same repository is named in both forms: a URL with user and port, and the short host:path.
  // Both results are checked after PATH is restored, because a failing ASSERT returns at once and
  // would leave the changed PATH to later tests.
  auto url = Repository::Clone("ssh://me@localhost:2222" + base() + "/it's here!.git");
  auto scp = Repository::Clone("localhost:" + base() + "/it's here!.git");
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(url.has_value()) << url.error().Text();
  expectProject(*url);
  ASSERT_TRUE(scp.has_value()) << scp.error().Text();
  expectProject(*scp);
  // The file holds the arguments of both clones, since the script appends.
  std::ifstream argsFile(bin.path() + "/args");
  std::string args((std::istreambuf_iterator<char>(argsFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(args.find("BatchMode=yes\n"), std::string::npos) << args;
  // The port must arrive as two separate arguments directly before the user and host, which the
  // line breaks show.
  EXPECT_NE(args.find("-p\n2222\nme@localhost\n"), std::string::npos) << args;
}

// Redirects lead to http and https only.
TEST_F(CloneTest, RedirectToAnotherSchemeIsRefused) {
  testing::ScriptedPeer peer([](int fd) {
    // The blank line ends the request's headers, so the reply goes out after the client has
    // finished asking.
    testing::ReadUntil(fd, "\r\n\r\n");
    testing::WriteAll(fd,
                      "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\n"
                      "Content-Length: 0\r\nConnection: close\r\n\r\n");
  });
  auto repo = Repository::Clone("http://127.0.0.1:" + std::to_string(peer.port()) + "/r.git");
  ASSERT_FALSE(repo.has_value());
  // The address of the request does not contain "file", so a match means that the error names the
  // refused scheme.
  EXPECT_NE(repo.error().Text().find("file"), std::string::npos) << repo.error().Text();
}

// Reads the git:// request packet, which ends with the version parameter.
void readRequest(int fd) { testing::ReadUntil(fd, std::string("version=2") + '\0'); }

// Runs `script` once the request has arrived, so that closing does not reset the connection.
std::function<void(int)> afterRequest(std::function<void(int)> script) {
  // The script is captured by value, since the returned function is called after the parameter is
  // gone.
  return [script](int fd) {
    readRequest(fd);
    script(fd);
  };
}

TEST(HostilePeerTest, HTTPServersThatAreNotSmartGitServers) {
  // The head holds the status and, where needed, further header lines, joined by CRLF. Both
  // strings are copied into the inner function because it runs later, in the peer.
  auto reply = [](std::string head, std::string body) {
    return [head, body](int fd) {
      testing::ReadUntil(fd, "\r\n\r\n");
      testing::WriteAll(fd, "HTTP/1.1 " + head +
                                "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body);
    };
  };
  // The first case has a plausible list of refs but the wrong content type. The last has the right
  // type, but its body of two characters is too short for the four-digit length that begins a
  // pkt-line.
  struct Case {
    const char* name;
    std::function<void(int)> script;
    std::string error;
  } cases[] = {
      {"dumb server", reply("200 OK\r\nContent-Type: text/plain", "abc\trefs/heads/main\n"),
       "not a smart Git HTTP server"},
      {"login wall", reply("401 Unauthorized", ""), "HTTP status 401 (authentication required)"},
      {"bad advertisement",
       reply("200 OK\r\nContent-Type: application/x-git-upload-pack-advertisement", "00"),
       "bad pkt-line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedPeer peer(c.script);
    auto repo = Repository::Clone("http://127.0.0.1:" + std::to_string(peer.port()) + "/r.git");
    ASSERT_FALSE(repo.has_value());
    EXPECT_NE(repo.error().Text().find(c.error), std::string::npos) << repo.error().Text();
  }
}

// A v0 server that answers with `response` once the request ends.
std::function<void(int)> v0Peer(std::string response, std::string caps = "side-band-64k shallow") {
  return [response, caps](int fd) {
    readRequest(fd);
    // The advertisement has a single ref, HEAD, at an id of forty 'a's. The capabilities follow a
    // NUL in that first line, and "0000" ends the list. With no version line ahead of it, the
    // client takes this for version 0.
    std::string ad = testing::Pkt(std::string(40, 'a') + " HEAD" + '\0' + caps + "\n") + "0000";
    testing::WriteAll(fd, ad);
    testing::ReadUntil(fd, "done\n");
    testing::WriteAll(fd, response);
  };
}

std::string sideBand(const std::string& data) {
  std::string out;
  // The data is cut into packets of at most 1000 bytes, each led by channel byte 1, which carries
  // the pack. For example, 2500 bytes become packets of 1000, 1000 and 500, followed by the
  // closing "0000".
  for (std::size_t at = 0; at < data.size(); at += 1000) {
    out += testing::Pkt("\x01" + data.substr(at, 1000));
  }
  return out + "0000";
}

TEST(HostilePeerTest, BrokenAnswersFailCleanly) {
  // The shallow line repeats the id that v0Peer advertises, as the answer to a depth-1 request
  // does.
  const std::string shallow = testing::Pkt("shallow " + std::string(40, 'a') + "\n") + "0000";
  const std::string nak = testing::Pkt("NAK\n");
  // This pack is well formed but holds one blob and no commit, so it also serves for the case
  // where the wanted commit is absent.
  const std::string pack = testing::MakePack({testing::PackEntry(3, "hello")});
  std::string corrupt = pack;
  // The pack header takes bytes 0 to 11 and the entry's own header byte 12, so this flips a bit in
  // the compressed data. The checksum at the end is left as it was and no longer matches.
  corrupt[13] ^= 1;
  // A pack with a good checksum whose delta reads past the end of its base.
  const std::string blob = testing::PackEntry(3, "base");
  // Type 6 is a delta whose base is found by its distance back in the pack. The base entry comes
  // directly before it, so the distance is that entry's size, small enough for one byte. The
  // header declares 4 bytes of base and 8 of result. The instruction 0x91 copies with one offset
  // byte, 2, and one size byte, 8, and so asks for bytes 2 to 9 of a 4-byte base.
  const std::string outside = testing::MakePack(
      {blob, testing::PackEntry(6, testing::DeltaHeader(4, 8) + std::string("\x91\x02\x08", 3),
                                std::string(1, static_cast<char>(blob.size())))});
  // The framing cases break the four hex digits that give a packet's length. "zzzz" is not hex,
  // "ffff" is 65535 and above the permitted size, and "0040" promises 64 bytes where 13 are sent.
  // The v0Peer cases get past the advertisement, except the sha256 one, whose capability alone
  // must stop the client.
  struct Case {
    const char* name;
    std::function<void(int)> script;
    std::string error;
  } cases[] = {
      {"closes at once", afterRequest([](int) {}), "remote closed the connection"},
      {"bad length", afterRequest([](int fd) { testing::WriteAll(fd, "zzzzjunk"); }),
       "bad pkt-line: invalid length"},
      {"length too long",
       afterRequest([](int fd) { testing::WriteAll(fd, "ffff" + std::string(100, 'x')); }),
       "bad pkt-line: packet too long"},
      {"cut inside a packet", afterRequest([](int fd) { testing::WriteAll(fd, "0040version 2"); }),
       "bad pkt-line: stream ends inside a packet"},
      {"ERR line",
       afterRequest([](int fd) { testing::WriteAll(fd, testing::Pkt("ERR go away\n")); }),
       "remote error: go away"},
      {"truncated pack", v0Peer(shallow + nak + sideBand(pack.substr(0, pack.size() / 2))),
       "corrupt pack"},
      {"corrupted pack", v0Peer(shallow + nak + sideBand(corrupt)),
       "corrupt pack: checksum mismatch"},
      {"delta outside its base", v0Peer(shallow + nak + sideBand(outside)),
       "corrupt pack: delta copy outside its base"},
      {"pack without the wanted commit", v0Peer(shallow + nak + sideBand(pack)),
       "the pack lacks the commit HEAD names"},
      {"error band", v0Peer(shallow + nak + testing::Pkt("\x03no pack for you\n")),
       "remote error: no pack for you"},
      {"bad band", v0Peer(shallow + nak + testing::Pkt("\x07x")),
       "protocol error: bad side-band channel"},
      {"no NAK", v0Peer(shallow + testing::Pkt("hello\n")), "protocol error: expected NAK"},
      {"sha256 server", v0Peer("", "object-format=sha256"), "unsupported object format sha256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedPeer peer(c.script);
    auto repo = Repository::Clone(peer.URL());
    ASSERT_FALSE(repo.has_value());
    EXPECT_NE(repo.error().Text().find(c.error), std::string::npos) << repo.error().Text();
  }
}

// Servers of older kinds: no side-band (the pack comes raw until the connection closes), the
// small side-band, no shallow support (no deepen sent, no shallow list answered), "version 1".
TEST(OldServerTest, PackArrivesHoweverTheServerFramesIt) {
  // The three objects are built by hand, from the blob up, because each id is the hash of content
  // that includes the id below it.
  const std::string blob = "MIT License\n";
  const ObjectID blobID = HashObject(ObjectType::Blob, blob);
  std::string tree = "100644 LICENSE";
  tree += '\0';
  // A tree entry holds the 20 raw bytes of the id, not its hex form, after the mode, the name and
  // a NUL.
  tree.append(reinterpret_cast<const char*>(blobID.data()), blobID.size());
  const std::string commit = "tree " + Hex(HashObject(ObjectType::Tree, tree)) + "\n\nm\n";
  const std::string head = Hex(HashObject(ObjectType::Commit, commit));
  // Pack types 1, 2 and 3 are commit, tree and blob.
  const std::string pack = testing::MakePack(
      {testing::PackEntry(1, commit), testing::PackEntry(2, tree), testing::PackEntry(3, blob)});
  struct Case {
    const char* name;
    std::string caps;
    bool version1;
  } cases[] = {
      {"raw pack", "shallow", false},
      {"small side-band", "side-band shallow", false},
      {"no shallow", "side-band-64k", false},
      {"version 1", "side-band-64k shallow symref=HEAD:refs/heads/dev", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The search also matches "side-band-64k", so both sizes of side-band get packets and just the
    // first case sends the pack raw.
    const bool banded = c.caps.find("side-band") != std::string::npos;
    const bool shallow = c.caps.find("shallow") != std::string::npos;
    std::string request;
    // The script captures by reference and stores the request before it answers. Clone cannot
    // succeed without that answer, so the request is filled in by the time it is checked below.
    testing::ScriptedPeer peer([&](int fd) {
      readRequest(fd);
      std::string ad = c.version1 ? testing::Pkt("version 1\n") : "";
      ad += testing::Pkt(head + " HEAD" + '\0' + c.caps + "\n");
      ad += testing::Pkt(head + " refs/heads/dev\n") + "0000";
      testing::WriteAll(fd, ad);
      request = testing::ReadUntil(fd, "done\n");
      // A server without "shallow" must not send this list, because the client did not ask for a
      // depth and expects NAK first.
      std::string answer = shallow ? testing::Pkt("shallow " + head + "\n") + "0000" : "";
      answer += testing::Pkt("NAK\n");
      answer += banded ? sideBand(pack) : pack;
      testing::WriteAll(fd, answer);
    });
    auto repo = Repository::Clone(peer.URL());
    ASSERT_TRUE(repo.has_value()) << repo.error().Text();
    // Version 1 is version 0 with one extra line in front, and the repository reports both as 0.
    EXPECT_EQ(repo->ProtocolVersion(), 0);
    EXPECT_EQ(request.find("deepen 1") != std::string::npos, shallow) << request;
    auto id = repo->ResolveHEAD();
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(Hex(*id), head);
    // This is the one case whose capabilities say which branch HEAD points to.
    if (c.version1) {
      EXPECT_TRUE(repo->ResolveReference("refs/heads/dev").has_value());
    }
    auto root = repo->TreeObject(repo->CommitObject(*id)->TreeID);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->File("LICENSE")->Contents().value_or(""), blob);
  }
}

// Version 2 servers differ in the features they list for fetch; deepen goes only to those
// that list "shallow", wherever it stands.
TEST(OldServerTest, VersionTwoFetchFeatures) {
  const std::string blob = "text\n";
  const ObjectID blobID = HashObject(ObjectType::Blob, blob);
  std::string tree = "100644 README";
  tree += '\0';
  tree.append(reinterpret_cast<const char*>(blobID.data()), blobID.size());
  const std::string commit = "tree " + Hex(HashObject(ObjectType::Tree, tree)) + "\n\nm\n";
  const std::string head = Hex(HashObject(ObjectType::Commit, commit));
  const std::string pack = testing::MakePack(
      {testing::PackEntry(1, commit), testing::PackEntry(2, tree), testing::PackEntry(3, blob)});
  // The list puts "shallow" alone, last among others, absent, and absent with no list at all, so
  // matching just the first feature would fail the second case.
  struct Case {
    std::string fetch;
    bool deepen;
  } cases[] = {
      {"fetch=shallow", true},
      {"fetch=filter wait-for-done shallow", true},
      {"fetch=filter", false},
      {"fetch", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fetch);
    std::string request;
    testing::ScriptedPeer peer([&](int fd) {
      readRequest(fd);
      testing::WriteAll(fd, testing::Pkt("version 2\n") + testing::Pkt("agent=git/2\n") +
                                testing::Pkt("ls-refs=unborn\n") + testing::Pkt(c.fetch + "\n") +
                                testing::Pkt("object-format=sha1\n") + "0000");
      // Version 2 takes two further requests on the connection: one for the refs, whose last line
      // must be this prefix, and then the fetch. Each wait ends at the closing "0000" of its
      // request.
      testing::ReadUntil(fd, "ref-prefix HEAD\n0000");
      // The branch is not listed on its own. It is known just as the target of HEAD, and the
      // ResolveReference check below depends on that.
      testing::WriteAll(fd, testing::Pkt(head + " HEAD symref-target:refs/heads/x\n") + "0000");
      request = testing::ReadUntil(fd, "done\n0000");
      // The shallow section is closed by the delimiter "0001", not by "0000", because the packfile
      // section follows in the same answer.
      std::string answer = c.deepen ? testing::Pkt("shallow-info\n") +
                                          testing::Pkt("shallow " + head + "\n") + "0001"
                                    : "";
      // The packet on channel 2 is progress text. It comes ahead of the pack data and must not end
      // up in the pack.
      testing::WriteAll(fd, answer + testing::Pkt("packfile\n") + testing::Pkt("\x02progress\n") +
                                sideBand(pack));
    });
    auto repo = Repository::Clone(peer.URL());
    ASSERT_TRUE(repo.has_value()) << repo.error().Text();
    EXPECT_EQ(repo->ProtocolVersion(), 2);
    EXPECT_EQ(request.find("deepen 1") != std::string::npos, c.deepen) << request;
    EXPECT_NE(request.find("want " + head), std::string::npos) << request;
    auto id = repo->ResolveReference("refs/heads/x");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(Hex(*id), head);
  }
}

TEST(HostilePeerTest, StalledPeerIsGivenUp) {
  // The peer goes silent in the middle of its advertisement, after the version line and before the
  // closing "0000".
  testing::ScriptedPeer git([](int fd) {
    readRequest(fd);
    testing::WriteAll(fd, testing::Pkt("version 2\n"));
    // Waiting here keeps the connection open, so the client meets silence. Returning would close
    // it and give a different error.
    testing::ReadUntil(fd, "nothing the client sends");  // returns when the client hangs up
  });
  testing::ScriptedPeer http([](int fd) {
    testing::ReadUntil(fd, "\r\n\r\n");
    // The reply promises 1000 bytes and sends 3, so the stall falls inside the body of a response
    // that began well.
    testing::WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nabc");
    testing::ReadUntil(fd, "nothing the client sends");
  });
  struct Case {
    std::string url, error;
  } cases[] = {
      {git.URL(), "peer stalled"},
      {"http://127.0.0.1:" + std::to_string(http.port()) + "/r.git", "peer stalled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    CloneOptions options;
    options.Fetch.Timeouts.Stall = 1s;
    auto started = std::chrono::steady_clock::now();
    auto repo = Repository::Clone(c.url, options);
    ASSERT_FALSE(repo.has_value());
    EXPECT_NE(repo.error().Text().find(c.error), std::string::npos) << repo.error().Text();
    // A second of silence, checked about once a second.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
  }
}

TEST(HostilePeerTest, DownloadIsBounded) {
  std::string shallow = testing::Pkt("shallow " + std::string(40, 'a') + "\n") + "0000";
  // The peer sends 50000 bytes of pack data against a limit of 20000. The bytes are no valid pack
  // either, so the expected text also shows that the limit is reported rather than a corrupt pack.
  testing::ScriptedPeer peer(
      v0Peer(shallow + testing::Pkt("NAK\n") + sideBand(std::string(50000, 'p'))));
  CloneOptions options;
  options.Fetch.MaxDownload = 20000;
  auto repo = Repository::Clone(peer.URL(), options);
  ASSERT_FALSE(repo.has_value());
  EXPECT_NE(repo.error().Text().find("download too large"), std::string::npos)
      << repo.error().Text();
}

}  // namespace
}  // namespace licensedb::internal::git
