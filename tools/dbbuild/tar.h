// A reader of POSIX ustar archives held in memory: entry names (with the prefix field), sizes
// and data, never reading past the archive. A reader is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "licensedb/api/error.h"

namespace verdaxis::tools::dbbuild {

namespace api = licensedb::api;

struct TarEntry {
  std::string name;       // prefix field, "/", name field; just the name field without a prefix
  uint64_t size = 0;      // the size given by the header
  std::string_view data;  // the entry's bytes; shorter than size when the archive is truncated
};

class TarReader {
 public:
  // Reads `archive`, which must outlive the reader and the entries it returns.
  explicit TarReader(std::string_view archive) : archive_(archive) {}

  // The next entry, std::nullopt at the end of the archive (two zero blocks, or the end of the
  // data at a block boundary), or an error for a malformed header. After an entry whose data is
  // truncated, or after an error, the reader is at its end.
  api::Expected<std::optional<TarEntry>> Next();

 private:
  std::string_view archive_;
  size_t pos_ = 0;
  bool done_ = false;
};

}  // namespace verdaxis::tools::dbbuild
