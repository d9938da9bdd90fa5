// The argument-file reader on any file: it gives exactly the lines of the file, each without a
// "\r" before its newline, leaving out empty lines and those longer than the bound.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cmd/verdaxis/argfile.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> expected;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    at = nl + 1;
    if (line.size() > verdaxis::cli::kMaxArgumentLine) continue;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) expected.push_back(line);
  }

  const int fd = memfd_create("args", MFD_CLOEXEC);
  verdaxis::fuzz::Check(fd >= 0, "memfd_create");
  verdaxis::fuzz::Check(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()),
                        "the input is written");
  auto file = verdaxis::cli::ArgumentFile::Open("/proc/self/fd/" + std::to_string(fd));
  close(fd);
  verdaxis::fuzz::Check(file.has_value(), "a readable file opens");
  std::vector<std::string> got;
  while (auto arg = file->Next()) got.push_back(*arg);
  verdaxis::fuzz::Check(got == expected, "the arguments are the file's lines");
  verdaxis::fuzz::Check(!file->Next().has_value(), "the end stays the end");
  return 0;
}
