/*
 * Hands out lines from a descriptor through one fixed buffer. Open takes standard input or opens
 * the named file, and refuses a directory; Next then searches the unread bytes between begin_ and
 * end_ for a newline and calls fill when there is none. atEnd_ is set at the end of the input and
 * on a read error alike, so only ReadError() tells the two apart once Next returns nothing.
 */
#include "cmd/verdaxis/argfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "licensedb/api/log.h"

namespace verdaxis::cli {

using licensedb::api::Error;
using licensedb::api::Fail;

namespace {
constexpr std::size_t kChunk = 64 * 1024;
// Next calls fill with at most kMaxArgumentLine bytes unread, so once these are moved to the front
// at least kChunk bytes are free. A read of zero bytes would return 0 and pass for the end of the
// file.
constexpr std::size_t kBufferSize = kMaxArgumentLine + kChunk;
}  // namespace

licensedb::api::Expected<ArgumentFile> ArgumentFile::Open(const std::string& name) {
  int fd = STDIN_FILENO;
  bool owned = false;
  if (name != "-") {
    // A NUL byte would cut the name short: no file has such a name.
    if (name.find('\0') != std::string::npos) return Fail(Error::FromErrno("open " + name, ENOENT));
    do {
      fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail(Error::FromErrno("open " + name, errno));
    owned = true;
  }
  struct stat st;
  // Opening a directory with O_RDONLY succeeds and only read would fail, so it is caught here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (owned) ::close(fd);
    return Fail(Error::FromErrno("read " + name, EISDIR));
  }
  return ArgumentFile(fd, owned, name);
}

ArgumentFile::ArgumentFile(int fd, bool owned, std::string name)
    : fd_(fd), owned_(owned), name_(std::move(name)), buffer_(new char[kBufferSize]) {}

ArgumentFile::ArgumentFile(ArgumentFile&& other) noexcept
    : fd_(other.fd_),
      owned_(other.owned_),
      name_(std::move(other.name_)),
      buffer_(std::move(other.buffer_)),
      begin_(other.begin_),
      end_(other.end_),
      line_(other.line_),
      atEnd_(other.atEnd_),
      error_(std::move(other.error_)) {
  // The descriptor now belongs to the new object; otherwise both destructors would close it.
  other.owned_ = false;
  other.atEnd_ = true;
}

ArgumentFile::~ArgumentFile() {
  if (owned_) ::close(fd_);
}

bool ArgumentFile::fill() {
  if (atEnd_) return false;
  if (begin_ > 0) {  // keep the unread bytes at the front
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (true) {
    ssize_t n = ::read(fd_, buffer_.get() + end_, kBufferSize - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = Error::FromErrno("read " + name_, errno);
    atEnd_ = true;
    return false;
  }
}

void ArgumentFile::warnTooLong() const {
  licensedb::api::Warning("--args-from " + name_ + ": line " + std::to_string(line_) +
                          " is longer than " + std::to_string(kMaxArgumentLine) +
                          " bytes; skipped");
}

std::optional<std::string> ArgumentFile::Next() {
  bool skipping = false;  // inside a line too long to take, already warned about
  while (true) {
    const char* from = buffer_.get() + begin_;
    const std::size_t unread = end_ - begin_;
    const char* newline = static_cast<const char*>(std::memchr(from, '\n', unread));
    if (newline == nullptr && !atEnd_) {
      if (unread > kMaxArgumentLine) {
        // The line is too long already: drop what is read of it and look for its end.
        if (!skipping) {
          // Counted now, because the tail is dropped below without counting.
          ++line_;
          warnTooLong();
          skipping = true;
        }
        begin_ = end_;
      }
      // The result can be ignored: at the end, the next pass sees atEnd_ and takes what is left as
      // the last line.
      fill();
      continue;
    }
    if (newline == nullptr && unread == 0) return std::nullopt;
    std::size_t length = newline != nullptr ? static_cast<std::size_t>(newline - from) : unread;
    begin_ += length + (newline != nullptr ? 1 : 0);
    if (skipping) {  // the tail of the long line
      skipping = false;
      continue;
    }
    ++line_;
    // A long line may also arrive whole with its newline. A "\r" still counts here: 65536 bytes
    // and a "\r" are skipped.
    if (length > kMaxArgumentLine) {
      warnTooLong();
      continue;
    }
    if (length > 0 && from[length - 1] == '\r') --length;
    if (length == 0) continue;
    return std::string(from, length);
  }
}

}  // namespace verdaxis::cli
