#include "licensedb/filer/git.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "licensedb/internal/git/testing/testserver.h"

namespace licensedb::filer {
namespace {

namespace git = internal::git;
namespace gt = internal::git::testing;

// "project" on branch "trunk": links inside and outside the tree, a submodule, files of modes
// 100755 and 100664 (the latter only in a hand-made tree) and names whose stored order differs
// from byte order ("foo-bar", "foo.txt", then the directory "foo").
class GitFilerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new gt::ScratchDir();
    gt::MakeRepository(
        dir_->path(), "project", "trunk",
        "echo old > LICENSE.txt && git add -A && git commit -qm one && "
        "printf 'the license' > LICENSE.txt && ln -s LICENSE.txt LICENSE && "
        "mkdir docs sub foo && printf 'copying' > docs/COPYING && ln -s docs/COPYING sub/LINK && "
        "ln -s ./docs/COPYING sub/DOT && ln -s docs/./COPYING sub/INNERDOT && "
        "ln -s docs//COPYING sub/SLASHES && ln -s docs/../LICENSE.txt sub/UP && "
        "ln -s docs/../../LICENSE.txt sub/OUTUP && ln -s ../outside OUT && ln -s /etc/passwd ABS "
        "&& ln -s LICENSE CHAIN && "
        "ln -s docs DOCLINK && ln -s missing DANGLING && "
        "printf '#!/bin/sh' > run.sh && chmod +x run.sh && echo a > foo/a && echo b > foo-bar && "
        "echo t > foo.txt && git add -A && git commit -qm two && "
        "git update-index --add --cacheinfo 160000,$(git rev-parse HEAD),vendor && "
        "git commit -qm three && "
        "tree=$( (git ls-tree HEAD; printf '100664 blob %s\\tgroup.txt\\n' "
        "$(printf 'group' | git hash-object -w --stdin)) | git mktree) && "
        "git update-ref refs/heads/trunk $(git commit-tree $tree -p HEAD -m four)");
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::string url() { return "file://" + dir_->path() + "/project.git"; }

  void SetUp() override {
    auto source = FromGitURL(url());
    ASSERT_TRUE(source.has_value()) << source.error().Text();
    filer_ = std::move(*source);
  }

  static gt::ScratchDir* dir_;
  std::unique_ptr<Filer> filer_;
};
gt::ScratchDir* GitFilerTest::dir_ = nullptr;

TEST_F(GitFilerTest, RootIsListedInStoredOrderWithoutTheSubmodule) {
  auto root = filer_->ReadDir("");
  ASSERT_TRUE(root.has_value()) << root.error().Text();
  std::vector<File> want = {
      {"ABS", false},     {"CHAIN", false},       {"DANGLING", false}, {"DOCLINK", false},
      {"LICENSE", false}, {"LICENSE.txt", false}, {"OUT", false},      {"docs", true},
      {"foo-bar", false}, {"foo.txt", false},     {"foo", true},       {"group.txt", false},
      {"run.sh", false},  {"sub", true},
  };
  EXPECT_EQ(*root, want);
  auto docs = filer_->ReadDir("docs");
  ASSERT_TRUE(docs.has_value());
  EXPECT_EQ(*docs, (std::vector<File>{{"COPYING", false}}));
}

TEST_F(GitFilerTest, ReadDirFailsOnWhatIsNoDirectory) {
  struct Case {
    std::string path, error;
  } cases[] = {
      {"LICENSE.txt", "cannot read directory LICENSE.txt: directory not found"},
      {"DOCLINK", "cannot read directory DOCLINK: directory not found"},
      {"vendor", "cannot read directory vendor: directory not found"},
      {"nope", "cannot read directory nope: entry not found"},
      {"docs/", "cannot read directory docs/: invalid path"},
      {"../docs", "cannot read directory ../docs: invalid path"},
  };
  for (const auto& c : cases) {
    auto got = filer_->ReadDir(c.path);
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

TEST_F(GitFilerTest, ReadFileFollowsLinksFromTheRoot) {
  struct Case {
    std::string path;
    std::string content;  // when `error` is empty
    std::string error;
  } cases[] = {
      {"LICENSE.txt", "the license", ""},
      {"LICENSE", "the license", ""},
      {"sub/LINK", "copying", ""},
      {"docs/COPYING", "copying", ""},
      {"run.sh", "#!/bin/sh", ""},
      {"group.txt", "group", ""},
      // A link to a link yields the second link's stored target.
      {"CHAIN", "LICENSE.txt", ""},
      // "." and empty elements and a ".." that stays inside resolve as in a checkout.
      {"sub/DOT", "copying", ""},
      {"sub/INNERDOT", "copying", ""},
      {"sub/SLASHES", "copying", ""},
      {"sub/UP", "the license", ""},
      {"sub/OUTUP", "", "cannot read file docs/../../LICENSE.txt: invalid path"},
      {"OUT", "", "cannot read file ../outside: invalid path"},
      {"ABS", "", "cannot read file /etc/passwd: invalid path"},
      {"DANGLING", "", "cannot read file missing: entry not found"},
      {"DOCLINK", "", "cannot read file docs: file not found"},
      {"docs", "", "cannot read file docs: file not found"},
      {"vendor", "", "cannot read file vendor: file not found"},
      {"nope", "", "cannot find file nope: entry not found"},
      {"LICENSE.txt/x", "", "cannot find file LICENSE.txt/x: entry not found"},
      {"", "", "cannot find file : invalid path"},
      {"./LICENSE.txt", "", "cannot find file ./LICENSE.txt: invalid path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = filer_->ReadFile(c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().Text();
      EXPECT_EQ(*got, c.content);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Text(), c.error);
    }
  }
}

TEST_F(GitFilerTest, ReadFileIsBoundedAndTellsMissingFromUnreadable) {
  struct Case {
    std::string path;
    size_t limit;
    Content want;
  } cases[] = {
      {"LICENSE.txt", 100, {"the license", false}},
      {"LICENSE.txt", 11, {"the license", false}},
      {"LICENSE.txt", 3, {"the", true}},
      {"LICENSE", 10, {"the licens", true}},  // the bound is on the target, not on the link
      {"group.txt", 0, {"", true}},
  };
  for (const auto& c : cases) {
    auto got = filer_->ReadFile(c.path, c.limit);
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.path << " " << c.limit;
  }
  // Links that lead nowhere or out of the tree, directories and absent paths are all missing.
  for (std::string path : {"OUT", "ABS", "DANGLING", "DOCLINK", "docs", "vendor", "nope", ""}) {
    auto got = filer_->ReadFile(path, kReadLimit);
    ASSERT_FALSE(got.has_value()) << path;
    EXPECT_TRUE(IsMissing(got.error())) << got.error().Text();
  }
  filer_->Close();
  auto closed = filer_->ReadFile("LICENSE.txt", kReadLimit);
  ASSERT_FALSE(closed.has_value());
  EXPECT_FALSE(IsMissing(closed.error()));
}

TEST_F(GitFilerTest, ClosedSourceFailsInsteadOfCrashing) {
  filer_->Close();
  EXPECT_FALSE(filer_->ReadDir("").has_value());
  EXPECT_FALSE(filer_->ReadFile("LICENSE").has_value());
}

TEST_F(GitFilerTest, CloneOverGitDaemonServesTheSameTree) {
  gt::GitDaemon daemon(dir_->path());
  auto source = FromGitURL(daemon.URL("project.git"));
  ASSERT_TRUE(source.has_value()) << source.error().Text();
  auto listing = (*source)->ReadDir("");
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(*listing, *filer_->ReadDir(""));
  EXPECT_EQ((*source)->ReadFile("sub/LINK").value_or(""), "copying");
}

TEST(FromGitURLTest, FailureNamesTheURLAsGiven) {
  gt::ScratchDir dir;
  const std::string url = "file://" + dir.path() + "/none.git";
  auto got = FromGitURL(url);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Text().starts_with("could not clone repo from " + url + ": "))
      << got.error().Text();
}

TEST(FromGitURLTest, FailureKeepsCredentialsOutOfTheMessage) {
  // No sshd runs here: this "ssh" first in PATH fails as ssh does, repeating its destination,
  // and writes every argument it was given to its standard error.
  gt::ScratchDir bin;
  gt::Sh(bin.path(),
         "printf '#!/bin/sh\\necho \"$@\" >&2\\nfor a; do last=$a; done\\n"
         "echo \"ssh: connect to host $last port 22: Connection refused\" >&2\\nexit 255\\n' "
         "> ssh && chmod +x ssh");
  const std::string oldPath = ::getenv("PATH");
  ::setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
  struct Case {
    std::string url, shown;
    std::vector<std::string> secrets;
  } cases[] = {
      // Port 1 on loopback refuses the connection.
      {"http://user:s3cret@127.0.0.1:1/repo.git",
       "http://<redacted>@127.0.0.1:1/repo.git",
       {"s3cret"}},
      // The client's own reason repeats the URL.
      {"ssh://user:s3cret@-host/repo.git", "ssh://user:<redacted>@-host/repo.git", {"s3cret"}},
      // Characters that end an authority, and the password percent-encoded.
      {"http://user:s3/cr?et@127.0.0.1:1/repo.git",
       "http://<redacted>@127.0.0.1:1/repo.git",
       {"s3/cr", "cr?et"}},
      {"https://user:s3#cret@127.0.0.1:1/repo.git",
       "https://<redacted>@127.0.0.1:1/repo.git",
       {"s3#cret", "cret@"}},
      {"http://user:s3%2Fcret@127.0.0.1:1/repo.git",
       "http://<redacted>@127.0.0.1:1/repo.git",
       {"s3%2Fcret", "s3/cret"}},
      // ssh's own messages: the password was never given to it.
      {"ssh://me:s3cret@localhost/repo.git", "ssh://me:<redacted>@localhost/repo.git", {"s3cret"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = FromGitURL(c.url);
    ASSERT_FALSE(got.has_value());
    const std::string& text = got.error().Text();
    EXPECT_TRUE(text.starts_with("could not clone repo from " + c.shown + ": ")) << text;
    for (const auto& secret : c.secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
  auto ssh = FromGitURL("ssh://me:s3cret@localhost/repo.git");
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_FALSE(ssh.has_value());
  EXPECT_NE(ssh.error().Text().find("me@localhost git-upload-pack '/repo.git'"), std::string::npos)
      << ssh.error().Text();
  EXPECT_NE(ssh.error().Text().find("Connection refused"), std::string::npos) << ssh.error().Text();
}

TEST(FromGitTest, ReferencesCommitsAndTrees) {
  const std::string blob = "content";
  const git::ObjectID blobID = git::HashObject(git::ObjectType::Blob, blob);
  std::string treeData = "100644 F";
  treeData += '\0';
  treeData.append(reinterpret_cast<const char*>(blobID.data()), blobID.size());
  const git::ObjectID treeID = git::HashObject(git::ObjectType::Tree, treeData);
  const std::string commit = "tree " + git::Hex(treeID) + "\nauthor a\n\nmsg\n";
  const git::ObjectID commitID = git::HashObject(git::ObjectType::Commit, commit);
  const std::string orphan = "tree " + std::string(40, '1') + "\n\nmsg\n";
  const git::ObjectID orphanID = git::HashObject(git::ObjectType::Commit, orphan);
  std::string pack = gt::MakePack({gt::PackEntry(1, commit), gt::PackEntry(2, treeData),
                                   gt::PackEntry(3, blob), gt::PackEntry(1, orphan)});
  std::map<std::string, git::Reference> refs = {
      {"HEAD", {"refs/heads/main", {}}},     {"refs/heads/main", {"", commitID}},
      {"refs/heads/orphan", {"", orphanID}}, {"refs/heads/ghost", {"", git::ObjectID{}}},
      {"refs/tags/tree", {"", treeID}},      {"refs/loop", {"refs/loop", {}}},
  };
  auto repo = git::Repository::FromPack(pack, refs);
  ASSERT_TRUE(repo.has_value()) << repo.error().Text();
  for (std::string name : {"", "HEAD", "refs/heads/main"}) {
    auto source = FromGit(*repo, name);
    ASSERT_TRUE(source.has_value()) << name << ": " << source.error().Text();
    EXPECT_EQ((*source)->ReadFile("F").value_or(""), "content");
  }
  struct Case {
    std::string name, error;
  } cases[] = {
      {"refs/heads/none", "could not fetch HEAD from repo: refs/heads/none: reference not found"},
      {"refs/loop", "could not fetch HEAD from repo: symbolic reference refs/loop leads too deep"},
      {"refs/heads/ghost",
       "could not fetch commit for HEAD: " + std::string(40, '0') + ": object not found"},
      {"refs/tags/tree",
       "could not fetch commit for HEAD: object " + git::Hex(treeID) + " is a tree, not a commit"},
      {"refs/heads/orphan",
       "could not fetch root for HEAD commit: " + std::string(40, '1') + ": object not found"},
  };
  for (const auto& c : cases) {
    auto got = FromGit(*repo, c.name);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

// From a server that filters, a file whose fetch fails is there but unreadable, and the other
// files are still fetched.
TEST(FilteredGitFilerTest, FileWhoseFetchFailsIsUnreadable) {
  gt::ScratchDir dir;
  const std::string repo = gt::MakeRepository(
      dir.path(), "p", "main",
      "echo 'MIT License' > LICENSE && echo other > NOTICE && git add -A && git commit -qm one");
  gt::GitDaemon daemon(dir.path(), true, {{"uploadpack.allowFilter", "true"}});
  auto source = FromGitURL(daemon.URL("p.git"));
  ASSERT_TRUE(source.has_value()) << source.error().Text();
  const std::string id = gt::Sh(repo, "git rev-parse HEAD:LICENSE").substr(0, 40);
  std::filesystem::remove(repo + "/objects/" + id.substr(0, 2) + "/" + id.substr(2));
  auto got = (*source)->ReadFile("LICENSE");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Text().starts_with("cannot read file LICENSE: cannot fetch " + id))
      << got.error().Text();
  EXPECT_FALSE(IsMissing(got.error()));
  EXPECT_EQ((*source)->ReadFile("NOTICE").value_or(""), "other\n");
}

}  // namespace
}  // namespace licensedb::filer
