// Filer: uniform, read-only access to one project's files, on disk or in a Git repository.
// Paths are relative to the project root with "/" between elements; a filer is used by one task at
// a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "licensedb/api/error.h"
#include "licensedb/api/export.h"

namespace licensedb::filer {

// The most bytes read of one file when the caller names no bound: far above the largest license
// and notice files (the longest SPDX text is 46 KB), so that only files that are no license text
// are cut, and small enough that a run's memory follows the bytes it reads, not what files claim.
inline constexpr std::size_t kReadLimit = std::size_t{1} << 20;

// The start of a file, as a bounded read returns it.
struct Content {
  std::string Data;  // at most the bound of the read
  bool Cut = false;  // the file holds more than Data

  bool operator==(const Content&) const = default;
};

// One directory entry.
struct File {
  std::string Name;  // the entry's own name, no directory part
  bool IsDir = false;

  bool operator==(const File&) const = default;
};

class VERDAXIS_EXPORT Filer {
 public:
  virtual ~Filer() = default;

  // Releases the filer; it is not used afterwards.
  virtual void Close() = 0;
  // Whether the filer's paths always use "/". Nothing in the system asks.
  virtual bool PathsAreAlwaysSlash() const = 0;
  // The entries of the directory at `path` (sorted by name on disk, in the tree's stored order in
  // Git); the empty path names the root.
  // Errors: "cannot read directory %s: <cause>", with "." for the root.
  virtual api::Expected<std::vector<File>> ReadDir(const std::string& path) const = 0;
  // The first `limit` bytes of the file at `path`, and whether it holds more. Memory never grows
  // beyond the limit, whatever size the file declares. Errors: "cannot read file %s: <cause>"
  // (and, in Git, "cannot find file %s: <cause>").
  virtual api::Expected<Content> ReadFile(const std::string& path, std::size_t limit) const = 0;
  // The first kReadLimit bytes of the file at `path`, whether or not it holds more.
  api::Expected<std::string> ReadFile(const std::string& path) const {
    auto content = ReadFile(path, kReadLimit);
    if (!content) return api::Fail(content.error());
    return std::move(content->Data);
  }
};

// `data` cut to its first `limit` bytes: for filers that hold their files in memory.
inline Content Prefix(std::string data, std::size_t limit) {
  if (data.size() <= limit) return Content{std::move(data), false};
  data.resize(limit);
  return Content{std::move(data), true};
}

// Whether a failed read found nothing to read at the path (no such entry, an invalid path, a
// directory, a link that leads nowhere). Any other failure means a file is there that could not be
// read: a special file, no permission, a link loop, a read error, no memory.
VERDAXIS_EXPORT bool IsMissing(const api::Error& readError);

// A directory filer rooted at `path` (relative to the working directory or absolute).
// Errors: "cannot create Filer from %s: <cause>" when the status query fails; "not a directory".
VERDAXIS_EXPORT api::Expected<std::unique_ptr<Filer>> FromDirectory(const std::string& path);

// A filer over a shallow clone of the Git repository at `url`.
// Errors: "could not clone repo from %s: <cause>", with `url` as given.
VERDAXIS_EXPORT api::Expected<std::unique_ptr<Filer>> FromGitURL(const std::string& url);

// The plain error FromDirectory returns for a path that is not a directory.
VERDAXIS_EXPORT const api::Error& ErrNotADirectory();  // "not a directory"

}  // namespace licensedb::filer
