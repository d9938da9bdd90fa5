/*
 * Runs ArgumentFile against real files in a temporary directory and against a pipe put in place of
 * standard input. The file cases compare the whole list of arguments and then check that no read
 * error is kept, since Next returns nothing after an error as well as at the end. The pipe case
 * shows that a line is handed out before the rest is written.
 */
#include "cmd/verdaxis/argfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace verdaxis::cli {
namespace {

class ArgumentFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a string it can change.
    std::string tmpl = (std::filesystem::temp_directory_path() / "verdaxis_args_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Each call overwrites the same file. The stream is a temporary, so the content is flushed and
  // closed before the path is returned.
  std::string Write(const std::string& content) {
    std::string path = (dir_ / "list").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }

  static std::vector<std::string> All(ArgumentFile& file) {
    std::vector<std::string> args;
    while (auto arg = file.Next()) args.push_back(*arg);
    return args;
  }

  std::filesystem::path dir_;
};

TEST_F(ArgumentFileTest, LinesAsArguments) {
  // 65,536 bytes are taken and 65,537 are not. huge has 196,613 bytes, more than the 131,072 of
  // the buffer, so it has to be dropped in pieces.
  const std::string longest(kMaxArgumentLine, 'a'), tooLong(kMaxArgumentLine + 1, 'b');
  const std::string huge(3 * kMaxArgumentLine + 5, 'c');
  const struct {
    std::string content;
    std::vector<std::string> args;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\nlast", {"a", "last"}},  // a last line without a newline is taken
      {"\n\na\n\n\nb\n\n", {"a", "b"}},
      {"a\r\nb\r\n\r\n", {"a", "b"}},  // CRLF line ends
      {" x \n\t\n-f\n--\n", {" x ", "\t", "-f", "--"}},
      {"", {}},
      {std::string("n\0ul\n", 5), {std::string("n\0ul", 4)}},
      {longest + "\nz", {longest, "z"}},
      {tooLong + "\ny\n", {"y"}},
      {"x\n" + huge + "\n" + huge + "\nw", {"x", "w"}},
      {"x\n" + huge, {"x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 20));
    auto file = ArgumentFile::Open(Write(c.content));
    ASSERT_TRUE(file.has_value()) << file.error().Text();
    EXPECT_EQ(All(*file), c.args);
    EXPECT_FALSE(file->ReadError().has_value());
    EXPECT_FALSE(file->Next().has_value());  // the end stays the end
  }
}

TEST_F(ArgumentFileTest, UnreadableFilesFailToOpen) {
  auto missing = ArgumentFile::Open((dir_ / "missing").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(),
            "open " + (dir_ / "missing").string() + ": no such file or directory");
  auto directory = ArgumentFile::Open(dir_.string());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().Text(), "read " + dir_.string() + ": is a directory");
}

// Arguments are read as they are needed: the first line is there while the writer has not
// written the rest yet.
TEST_F(ArgumentFileTest, ReadsAsNeededFromStandardInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int saved = dup(STDIN_FILENO);
  ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
  close(fds[0]);
  // The write end stays open, so a Next that waited for a full buffer or for the end would hang.
  ASSERT_EQ(write(fds[1], "first\n", 6), 6);
  {
    auto file = ArgumentFile::Open("-");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->Next(), "first");
    std::thread writer([&] {
      EXPECT_EQ(write(fds[1], "second\nthird", 12), 12);
      // Without this close the Next for "third", which has no newline, would go on waiting for the
      // end.
      close(fds[1]);
    });
    EXPECT_EQ(file->Next(), "second");
    EXPECT_EQ(file->Next(), "third");
    EXPECT_EQ(file->Next(), std::nullopt);
    writer.join();
  }
  // Standard input is not closed with the file.
  EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);
  // Gives later tests in this process the real standard input back.
  dup2(saved, STDIN_FILENO);
  close(saved);
}

}  // namespace
}  // namespace verdaxis::cli
