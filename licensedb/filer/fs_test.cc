/*
 * Runs the directory filer against real temporary trees, and checks the path rules on their own
 * from a table. The filer tests fill a temporary directory, open it with FromDirectory, then
 * compare listings, contents and exact error texts. Those texts come in layers: ReadDir or
 * ReadFile puts its prefix before the message of the step that failed. The last tests pass errors
 * from ReadFile to IsMissing, which tells a file that is not there from one that cannot be read.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "licensedb/filer/filer.h"
#include "licensedb/filer/fs_internal.h"
#include "licensedb/filer/testing/temp_dir.h"

namespace licensedb::filer {
namespace {

TEST(ValidPath, Table) {
  struct Case {
    std::string path;
    bool valid;
  };
  // Elements are compared whole with "." and "..", so "a..b" and "..." pass. The last path is
  // built with an explicit length, since a plain literal would end at its NUL and become the valid
  // "a".
  const Case cases[] = {
      {".", true},       {"LICENSE", true},    {"a/b/c", true},
      {".hidden", true}, {"a..b", true},       {"...", true},
      {"", false},       {"/LICENSE", false},  {"LICENSE/", false},
      {"a//b", false},   {"./LICENSE", false}, {"a/./b", false},
      {"../x", false},   {"a/..", false},      {"..", false},
      {"/", false},      {"./", false},        {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(validPath(c.path), c.valid) << c.path;
}

TEST(FromDirectory, Errors) {
  testing::TempDir dir;
  dir.write("file", "x");
  auto onFile = FromDirectory(dir.at("file"));
  ASSERT_FALSE(onFile);
  EXPECT_EQ(onFile.error().Text(), "not a directory");
  // The sentinel comes back bare, without the "cannot create Filer" wrapping, so it has no cause.
  EXPECT_EQ(onFile.error().Cause(), nullptr);

  auto missing = FromDirectory(dir.at("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "cannot create Filer from " + dir.at("missing") + ": stat " +
                                        dir.at("missing") + ": no such file or directory");
  // The errno stays reachable through the wrapping error.
  EXPECT_EQ(missing.error().Errno(), ENOENT);
}

TEST(FromDirectory, FollowsLinkToDirectory) {
  testing::TempDir dir;
  dir.write("real/LICENSE", "text");
  dir.symlink("real", "link");
  // FromDirectory uses stat, which follows links; the filer keeps the link's own path as its root,
  // so later opens go through the link.
  auto filer = FromDirectory(dir.at("link"));
  ASSERT_TRUE(filer) << filer.error().Text();
  auto content = (*filer)->ReadFile("LICENSE");
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, "text");
}

TEST(ReadDir, SortedByBytesWithEntryTypes) {
  testing::TempDir dir;
  dir.write("b", "");
  dir.write("B", "");
  dir.write(".hidden", "");
  dir.write("\xc3\xa9", "");  // sorts after every ASCII name
  dir.mkdir("sub");
  dir.write("sub/inner", "");
  dir.symlink("sub", "dirlink");
  dir.symlink("b", "filelink");
  auto filer = FromDirectory(dir.path());
  ASSERT_TRUE(filer);
  auto root = (*filer)->ReadDir("");
  ASSERT_TRUE(root) << root.error().Text();
  // Names compare as unsigned bytes: '.' (0x2e), 'B' (0x42), 'b' (0x62), then 0xc3. Both links
  // have false because the entry's type is that of the link, not of its target.
  const std::vector<File> want = {
      {".hidden", false},  {"B", false},  {"b", false},        {"dirlink", false},
      {"filelink", false}, {"sub", true}, {"\xc3\xa9", false},
  };
  EXPECT_EQ(*root, want);
  // ReadDir turns "" into ".", so both give the root. Names are relative to the listed directory:
  // "inner", not "sub/inner".
  EXPECT_EQ(*(*filer)->ReadDir("."), want);
  EXPECT_EQ(*(*filer)->ReadDir("sub"), (std::vector<File>{{"inner", false}}));
  // A linked directory is listed as a file but can still be listed through its name.
  EXPECT_EQ(*(*filer)->ReadDir("dirlink"), (std::vector<File>{{"inner", false}}));
}

TEST(ReadDir, Errors) {
  testing::TempDir dir;
  dir.write("file", "x");
  dir.fifo("fifo");
  auto filer = FromDirectory(dir.path());
  ASSERT_TRUE(filer);
  struct Case {
    std::string path;
    std::string text;
  };
  // "file" and "fifo" fail in open itself, through O_DIRECTORY; the last two paths are refused by
  // validPath before any system call.
  const Case cases[] = {
      {"missing", "cannot read directory missing: open missing: no such file or directory"},
      {"file", "cannot read directory file: open file: not a directory"},
      {"fifo", "cannot read directory fifo: open fifo: not a directory"},
      {"/", "cannot read directory /: open /: invalid argument"},
      {"../" + dir.path(),
       "cannot read directory ../" + dir.path() + ": open ../" + dir.path() + ": invalid argument"},
  };
  for (const auto& c : cases) {
    auto got = (*filer)->ReadDir(c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().Text(), c.text);
  }
  // The root is named "." in the error when it has gone.
  testing::TempDir gone;
  auto stale = FromDirectory(gone.path());
  ASSERT_TRUE(stale);
  // The filer holds a path and no open descriptor, so the removal shows at the next open.
  std::filesystem::remove_all(gone.path());
  auto got = (*stale)->ReadDir("");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "cannot read directory .: open .: no such file or directory");
}

TEST(ReadFile, ContentAndErrors) {
  testing::TempDir dir;
  std::string big(1 << 20, 'x');
  // A NUL inside the data shows that content is carried by length, not ended at the first NUL.
  big[12345] = '\0';
  dir.write("big", big);
  dir.write("empty", "");
  dir.write("sub/file", "inner");
  dir.symlink("sub/file", "link");
  // The link points to itself, so open gives up with ELOOP.
  dir.symlink("loop", "loop");
  auto filer = FromDirectory(dir.path());
  ASSERT_TRUE(filer);
  EXPECT_EQ(*(*filer)->ReadFile("big"), big);
  EXPECT_EQ(*(*filer)->ReadFile("empty"), "");
  EXPECT_EQ(*(*filer)->ReadFile("sub/file"), "inner");
  EXPECT_EQ(*(*filer)->ReadFile("link"), "inner");

  struct Case {
    std::string path;
    std::string text;
  };
  // Unlike ReadDir, ReadFile does not take "" for the root. "sub" and "." open without error,
  // since a directory can be opened for reading, and are refused after fstat; hence "read" and not
  // "open" in their texts.
  const Case cases[] = {
      {"", "cannot read file : open : invalid argument"},
      {"/big", "cannot read file /big: open /big: invalid argument"},
      {"sub/../big", "cannot read file sub/../big: open sub/../big: invalid argument"},
      {"sub//file", "cannot read file sub//file: open sub//file: invalid argument"},
      {"missing", "cannot read file missing: open missing: no such file or directory"},
      {"sub", "cannot read file sub: read sub: is a directory"},
      {"loop", "cannot read file loop: open loop: too many levels of symbolic links"},
      {".", "cannot read file .: read .: is a directory"},
  };
  for (const auto& c : cases) {
    auto got = (*filer)->ReadFile(c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().Text(), c.text);
  }
}

// Special files would block or never end: they are refused, not read.
TEST(ReadFile, RefusesSpecialFiles) {
  testing::TempDir dir;
  // Nothing has the FIFO open for writing, so without O_NONBLOCK the open would hang this test.
  dir.fifo("fifo");
  dir.symlink("/dev/zero", "zero");
  dir.symlink("/dev/null", "null");
  auto filer = FromDirectory(dir.path());
  ASSERT_TRUE(filer);
  for (std::string name : {"fifo", "zero", "null"}) {
    auto got = (*filer)->ReadFile(name);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().Text(),
              "cannot read file " + name + ": read " + name + ": not a regular file");
  }
}

TEST(ReadFile, BoundedPrefix) {
  testing::TempDir dir;
  std::string text;
  // Running numbers make the text differ along its length, so a misplaced or repeated chunk would
  // show. The loop may overshoot 10000 bytes; the substr below cuts the file to exactly that.
  for (int i = 0; text.size() < 10000; ++i) text += std::to_string(i) + ' ';
  dir.write("text", text.substr(0, 10000));
  dir.write("empty", "");
  auto filer = FromDirectory(dir.path());
  ASSERT_TRUE(filer);
  struct Case {
    std::string path;
    size_t limit;
    size_t size;
    bool cut;
  };
  // With limit 10000 the loop fills up and the one-byte probe finds the end, so nothing is cut;
  // with 9999 the probe gets a byte, so cut is true. With limit 0 the loop never runs and the
  // probe alone tells "text" from "empty".
  const Case cases[] = {
      {"text", 20000, 10000, false}, {"text", 10000, 10000, false}, {"text", 9999, 9999, true},
      {"text", 1, 1, true},          {"text", 0, 0, true},          {"empty", 0, 0, false},
      {"empty", 10, 0, false},
  };
  for (const auto& c : cases) {
    auto got = (*filer)->ReadFile(c.path, c.limit);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->Data, text.substr(0, c.size)) << c.path << " " << c.limit;
    EXPECT_EQ(got->Cut, c.cut) << c.path << " " << c.limit;
  }
}

// A file that claims far more than memory holds is read up to the bound, not refused or
// allocated for.
TEST(ReadFile, HugeSparseFileIsCutAtTheDefaultBound) {
  testing::TempDir dir;
  dir.write("LICENSE", "MIT License\n");
  // Extends the file to 64 GiB as a hole that reads as zeros. The shift is done in off_t because
  // it would overflow an int.
  ASSERT_EQ(::truncate(dir.at("LICENSE").c_str(), off_t{64} << 30), 0);
  auto filer = FromDirectory(dir.path());
  ASSERT_TRUE(filer);
  auto got = (*filer)->ReadFile("LICENSE", kReadLimit);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->Data.size(), kReadLimit);
  EXPECT_TRUE(got->Data.starts_with("MIT License\n\0"));
  EXPECT_TRUE(got->Cut);
  // The form without a limit stops at the same bound, but its result has no Cut flag.
  auto plain = (*filer)->ReadFile("LICENSE");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, got->Data);
}

TEST(IsMissing, SortsReadFailures) {
  testing::TempDir dir;
  dir.write("sub/file", "x");
  dir.fifo("fifo");
  dir.symlink("nowhere", "dangling");
  dir.symlink("sub", "dirlink");
  dir.symlink("loop", "loop");
  dir.symlink("/dev/null", "device");
  auto filer = FromDirectory(dir.path());
  ASSERT_TRUE(filer);
  struct Case {
    std::string path;
    bool missing;
  };
  // Missing covers more than ENOENT: a file used as a directory, a directory itself or through a
  // link, a path that validPath refuses, and a name too long for the file system. Special files
  // and a link loop count as present but unreadable.
  const Case cases[] = {
      {"absent", true},  {"sub/file/x", true}, {"sub", true},     {"dangling", true},
      {"dirlink", true}, {"../x", true},       {"", true},        {std::string(300, 'n'), true},
      {"fifo", false},   {"loop", false},      {"device", false},
  };
  for (const auto& c : cases) {
    auto got = (*filer)->ReadFile(c.path, kReadLimit);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(IsMissing(got.error()), c.missing) << got.error().Text();
  }
}

TEST(IsMissing, FileWithoutReadPermissionIsThere) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its mode";
  testing::TempDir dir;
  dir.write("locked", "x");
  ASSERT_EQ(::chmod(dir.at("locked").c_str(), 0), 0);
  auto filer = FromDirectory(dir.path());
  ASSERT_TRUE(filer);
  auto locked = (*filer)->ReadFile("locked", kReadLimit);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().Text(), "cannot read file locked: open locked: permission denied");
  // EACCES means that the file exists, so it must not pass for a missing one.
  EXPECT_FALSE(IsMissing(locked.error()));
}

}  // namespace
}  // namespace licensedb::filer
