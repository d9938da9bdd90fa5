// The license texts of a .tar.gz archive on disk, as tools/assets/data holds them ("./ID.txt",
// "./deprecated_ID.txt"). Reads only the named file; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "licensedb/api/error.h"

namespace verdaxis::tools::templates {

struct ArchiveText {
  std::string key;  // the entry's name without "./" and ".txt": "MIT", "deprecated_GPL-2.0"
  std::string id;   // the identifier whose XML describes it: the key without "deprecated_"
  std::string raw;  // the text as stored
};

// The .txt entries of the archive at `path`, in archive order; other entries are skipped.
// Errors: the file cannot be read, is not gzip, holds a malformed or truncated archive.
licensedb::api::Expected<std::vector<ArchiveText>> ReadTextArchive(const std::string& path);

}  // namespace verdaxis::tools::templates
