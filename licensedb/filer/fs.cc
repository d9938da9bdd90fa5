// The directory filer: a read-only view of a local directory.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <utility>

#include "licensedb/filer/filer.h"
#include "licensedb/filer/fs_internal.h"

namespace licensedb::filer {

bool validPath(std::string_view path) {
  if (path == ".") return true;
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (true) {
    size_t end = path.find('/', start);
    std::string_view elem =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (elem.empty() || elem == "." || elem == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

const api::Error& ErrNotADirectory() {
  static const api::Error err = api::Error::Sentinel("not a directory");
  return err;
}

namespace {

// Closes a descriptor when it goes out of scope.
class FD {
 public:
  explicit FD(int fd) : fd_(fd) {}
  FD(const FD&) = delete;
  FD& operator=(const FD&) = delete;
  ~FD() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Reads the first `limit` bytes of `fd`. The size from fstat only sizes the first buffer, and never
// past the limit: the file can change, and a sparse or lying file must not make memory grow.
// A file too large for memory is an error of this file alone.
api::Expected<Content> readPrefix(int fd, const std::string& path, off_t sizeHint,
                                  size_t limit) try {
  constexpr size_t kFirstBuffer = 4096;
  auto readSome = [&](char* buf, size_t n) -> api::Expected<size_t> {
    while (true) {
      ssize_t got = ::read(fd, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return api::Fail(api::Error::FromErrno("read " + path, errno));
    }
  };
  std::string data;
  data.resize(std::min(limit, sizeHint > 0 ? static_cast<size_t>(sizeHint) : kFirstBuffer));
  size_t used = 0;
  while (used < limit) {
    if (used == data.size()) data.resize(std::min(limit, std::max(data.size() * 2, kFirstBuffer)));
    auto n = readSome(data.data() + used, data.size() - used);
    if (!n) return api::Fail(n.error());
    if (*n == 0) {
      data.resize(used);
      return Content{std::move(data), false};
    }
    used += *n;
  }
  // The limit is reached: one more byte tells whether the file goes on.
  char probe;
  auto more = readSome(&probe, 1);
  if (!more) return api::Fail(more.error());
  return Content{std::move(data), *more > 0};
} catch (const std::bad_alloc&) {
  return api::Fail(api::Error::FromErrno("read " + path, ENOMEM));
} catch (const std::length_error&) {
  return api::Fail(api::Error::FromErrno("read " + path, ENOMEM));
}

class fsFiler final : public Filer {
 public:
  explicit fsFiler(std::string root) : root_(std::move(root)) {}

  using Filer::ReadFile;

  void Close() override {}
  bool PathsAreAlwaysSlash() const override { return true; }

  api::Expected<std::vector<File>> ReadDir(const std::string& path) const override {
    const std::string name = path.empty() ? "." : path;
    auto entries = list(name);
    if (!entries)
      return api::Fail(api::Error::Wrap("cannot read directory " + name, entries.error()));
    return entries;
  }

  api::Expected<Content> ReadFile(const std::string& path, size_t limit) const override {
    auto content = read(path, limit);
    if (!content) return api::Fail(api::Error::Wrap("cannot read file " + path, content.error()));
    return content;
  }

 private:
  std::string join(const std::string& path) const {
    return path == "." ? root_ : root_ + "/" + path;
  }

  api::Expected<Content> read(const std::string& path, size_t limit) const {
    if (!validPath(path)) return api::Fail(api::Error::FromErrno("open " + path, EINVAL));
    // O_NONBLOCK keeps a FIFO from blocking the open; the checks below run on the opened
    // descriptor, so nothing can swap the file between check and read.
    FD fd(::open(join(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return api::Fail(api::Error::FromErrno("open " + path, errno));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return api::Fail(api::Error::FromErrno("stat " + path, errno));
    if (S_ISDIR(st.st_mode)) return api::Fail(api::Error::FromErrno("read " + path, EISDIR));
    // A FIFO, socket or device could block forever or never end: it is no project file.
    if (!S_ISREG(st.st_mode)) return api::Fail(api::Error("read " + path + ": not a regular file"));
    return readPrefix(fd.get(), path, st.st_size, limit);
  }

  api::Expected<std::vector<File>> list(const std::string& path) const {
    if (!validPath(path)) return api::Fail(api::Error::FromErrno("open " + path, EINVAL));
    FD fd(::open(join(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_DIRECTORY));
    if (fd.get() < 0) return api::Fail(api::Error::FromErrno("open " + path, errno));
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return api::Fail(api::Error::FromErrno("open " + path, errno));
    fd.release();  // owned by dir now
    std::vector<File> files;
    int err = 0;
    while (true) {
      errno = 0;
      const dirent* ent = ::readdir(dir);
      if (ent == nullptr) {
        err = errno;
        break;
      }
      std::string name = ent->d_name;
      if (name == "." || name == "..") continue;
      bool isDir = ent->d_type == DT_DIR;
      if (ent->d_type == DT_UNKNOWN) {
        // Some file systems leave the type out; ask for the entry itself, links not followed.
        struct stat st;
        isDir = ::fstatat(::dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode);
      }
      files.push_back(File{std::move(name), isDir});
    }
    ::closedir(dir);
    if (err != 0) return api::Fail(api::Error::FromErrno("readdirent " + path, err));
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.Name < b.Name; });
    return files;
  }

  std::string root_;
};

}  // namespace

api::Expected<std::unique_ptr<Filer>> FromDirectory(const std::string& path) {
  struct stat st;
  if (path.find('\0') != std::string::npos) {
    return api::Fail(api::Error::Wrap("cannot create Filer from " + path,
                                      api::Error::FromErrno("stat " + path, EINVAL)));
  }
  if (::stat(path.c_str(), &st) != 0) {
    return api::Fail(api::Error::Wrap("cannot create Filer from " + path,
                                      api::Error::FromErrno("stat " + path, errno)));
  }
  if (!S_ISDIR(st.st_mode)) return api::Fail(ErrNotADirectory());
  return std::make_unique<fsFiler>(path);
}

}  // namespace licensedb::filer
