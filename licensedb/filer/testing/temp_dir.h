// TempDir: a scratch directory tree for tests, removed with everything in it on destruction.
// Not thread-safe; each test makes its own.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace licensedb::filer::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "verdaxis-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::string& path() const { return path_; }
  std::string at(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes `content` to `rel`, creating the directories on the way.
  void write(const std::string& rel, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(at(rel)).parent_path());
    std::ofstream(at(rel), std::ios::binary) << content;
  }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(at(rel)); }
  void symlink(const std::string& target, const std::string& rel) const {
    std::filesystem::create_directories(std::filesystem::path(at(rel)).parent_path());
    std::filesystem::create_symlink(target, at(rel));
  }
  void fifo(const std::string& rel) const {
    if (::mkfifo(at(rel).c_str(), 0600) != 0) std::abort();
  }

 private:
  std::string path_;
};

}  // namespace licensedb::filer::testing
