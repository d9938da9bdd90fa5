// Filer: uniform, read-only access to one project's files, on disk or in a Git repository.
// Paths are relative to the project root with "/" between elements; a source is used by one task at
// a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "licensedb/api/error.h"

namespace licensedb::filer {

// One directory entry.
struct File {
  std::string Name;  // the entry's own name, no directory part
  bool IsDir = false;

  bool operator==(const File&) const = default;
};

class Filer {
 public:
  virtual ~Filer() = default;

  // Releases the source; it is not used afterwards.
  virtual void Close() = 0;
  // Whether the source's paths always use "/". Nothing in the system asks.
  virtual bool PathsAreAlwaysSlash() const = 0;
  // The entries of the directory at `path` (sorted by name on disk, in the tree's stored order in
  // Git); the empty path names the root.
  // Errors: "cannot read directory %s: <cause>", with "." for the root.
  virtual api::Expected<std::vector<File>> ReadDir(const std::string& path) const = 0;
  // The whole content of the file at `path`, as bytes. Errors: "cannot read file %s: <cause>".
  virtual api::Expected<std::string> ReadFile(const std::string& path) const = 0;
};

// A directory source rooted at `path` (relative to the working directory or absolute).
// Errors: "cannot create Filer from %s: <cause>" when the status query fails; "not a directory".
api::Expected<std::unique_ptr<Filer>> FromDirectory(const std::string& path);

// A source over a shallow clone of the Git repository at `url`.
// Errors: "could not clone repo from %s: <cause>", with `url` as given.
api::Expected<std::unique_ptr<Filer>> FromGitURL(const std::string& url);

// The plain error FromDirectory returns for a path that is not a directory.
const api::Error& ErrNotADirectory();  // "not a directory"

}  // namespace licensedb::filer
