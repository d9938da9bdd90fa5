// Project arguments read from a file or standard input one line at a time, as they are needed,
// so that a list of millions of projects is never held whole. Not thread-safe: one caller at a
// time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "licensedb/api/error.h"

namespace verdaxis::cli {

// The longest line taken as an argument; a longer one is skipped with a warning.
inline constexpr std::size_t kMaxArgumentLine = 64 * 1024;

class ArgumentFile {
 public:
  // Opens `name` for reading, "-" being standard input. Fails with "open NAME: <reason>", or
  // "read NAME: is a directory", so that a bad name is told before any analysis starts.
  static licensedb::api::Expected<ArgumentFile> Open(const std::string& name);

  ArgumentFile(ArgumentFile&& other) noexcept;
  ArgumentFile& operator=(ArgumentFile&&) = delete;
  ~ArgumentFile();

  // The next argument, or nothing at the end of the file. A line ends at "\n", with a "\r"
  // before it dropped; empty lines are skipped; a last line without "\n" is taken. A read error
  // ends the file early and is kept in ReadError().
  std::optional<std::string> Next();

  // The error that ended the reading early, if any: "read NAME: <reason>".
  const std::optional<licensedb::api::Error>& ReadError() const { return error_; }

 private:
  ArgumentFile(int fd, bool owned, std::string name);
  // Reads more of the file into buffer_; false at its end or on an error.
  bool fill();
  void warnTooLong() const;

  int fd_;
  bool owned_;  // whether the descriptor is closed with this object (not standard input)
  std::string name_;
  // Left unfilled until read into: a short list touches only the memory its bytes take.
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // the unread bytes of buffer_
  std::size_t line_ = 0;             // lines read so far, for warnings
  bool atEnd_ = false;
  std::optional<licensedb::api::Error> error_;
};

}  // namespace verdaxis::cli
