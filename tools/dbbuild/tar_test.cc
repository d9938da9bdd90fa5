/*
 * Checks TarReader against small archives built in memory. readAll drives a reader to its end or
 * first error and gathers the entries, the error text and whether data fell short of its stated
 * size; the tests compare that result for whole, shortened and damaged archives. Archives are cut
 * and altered at fixed byte offsets, so the tests depend on the 512-byte block layout.
 */
#include "tools/dbbuild/tar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "tools/dbbuild/testing/tar_fixture.h"

namespace verdaxis::tools::dbbuild {
namespace {

using ::testing::HasSubstr;
using testing::makeTar;
using testing::tarHeader;

struct Read {
  std::vector<std::pair<std::string, std::string>> entries;
  std::string error;  // empty when the archive ended cleanly
  bool truncated = false;
};

Read readAll(std::string_view archive) {
  Read read;
  TarReader reader(archive);
  // The bound turns a reader that fails to advance into a test failure instead of an endless loop;
  // the archives here hold far fewer than 100 entries.
  for (int guard = 0; guard < 100; ++guard) {
    auto next = reader.Next();
    if (!next) {
      read.error = next.error().Text();
      return read;
    }
    if (!next->has_value()) return read;
    const TarEntry& e = **next;
    read.truncated = read.truncated || e.data.size() < e.size;
    read.entries.emplace_back(e.name, std::string(e.data));
  }
  ADD_FAILURE() << "reader did not end";
  return read;
}

TEST(TarReaderTest, ReadsEntriesInOrder) {
  // 1300 bytes take three blocks, the last with 236 bytes of padding, while the empty "./" entry
  // has no data block and the next header follows it at once.
  const std::string big(1300, 'x');
  const Read read = readAll(makeTar({{"./", ""}, {"./MIT.txt", "MIT text\n"}, {"./B.txt", big}}));
  EXPECT_EQ(read.error, "");
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(read.entries, (Entries{{"./", ""}, {"./MIT.txt", "MIT text\n"}, {"./B.txt", big}}));
}

TEST(TarReaderTest, JoinsPrefixAndName) {
  std::string archive = tarHeader("file.txt", 2, "some/dir") + "ab";
  // Two data bytes and 510 NULs fill one block; 1024 more make the two zero blocks.
  archive.append(510 + 1024, '\0');
  const Read read = readAll(archive);
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].first, "some/dir/file.txt");
}

TEST(TarReaderTest, EndsCleanly) {
  const std::string one = makeTar({{"./a.txt", "a"}});
  // The whole archive is 2048 bytes: header, one data block, two zero blocks. Cutting at 1024 or
  // 1536 leaves none or one of the zero blocks.
  const std::string noZeroBlocks = one.substr(0, 1024);
  const std::string oneZeroBlock = one.substr(0, 1536);
  for (const std::string& archive : {one, noZeroBlocks, oneZeroBlock, std::string()}) {
    const Read read = readAll(archive);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.entries.size(), archive.empty() ? 0u : 1u);
  }
}

TEST(TarReaderTest, DataPastTheEndIsTruncatedNotOverread) {
  std::string archive = tarHeader("./a.txt", 5000) + std::string(100, 'y');
  const Read read = readAll(archive);
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_TRUE(read.truncated);
  EXPECT_EQ(read.entries[0].second, std::string(100, 'y'));
}

TEST(TarReaderTest, RejectsMalformedHeaders) {
  const std::string good = tarHeader("./a.txt", 1);
  // Leaves the stored checksum as it was, so the changed bytes no longer match it.
  auto corrupt = [&](size_t at, std::string_view bytes) {
    std::string h = good;
    h.replace(at, bytes.size(), bytes);
    return h + std::string(512, 'a') + std::string(1024, '\0');
  };
  auto resum = [](std::string h) {  // recompute the checksum after a change
    std::memset(&h[148], ' ', 8);
    unsigned sum = 0;
    for (size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(h[i]);
    char field[8];
    std::snprintf(field, sizeof field, "%06o", sum);
    std::memcpy(&h[148], field, 7);
    return h;
  };
  std::string badSize = good;
  // 9 is no octal digit, so the size parse stops with no digits read. The case recomputes the sum
  // because Next checks it before the size.
  badSize.replace(124, 3, "9xx");
  std::string notUstar = good;
  notUstar.replace(257, 5, "gnutr");
  struct Case {
    std::string name;
    std::string archive;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"checksum", corrupt(0, "./b"), "checksum mismatch"},
      {"size field", resum(badSize) + std::string(1536, '\0'), "bad size field"},
      {"magic", resum(notUstar) + std::string(1536, '\0'), "not a ustar archive"},
      {"partial block", good.substr(0, 300), "unexpected end"},
      {"zero block before a header", std::string(512, '\0') + good + std::string(1536, '\0'),
       "invalid tar header"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(readAll(c.archive).error, HasSubstr(c.want)) << c.name;
  }
}

}  // namespace
}  // namespace verdaxis::tools::dbbuild
