// The ustar reader on any bytes: every entry's data lies inside the archive, no longer than its
// header says, and the reader ends after as many entries as the archive has blocks.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "tools/dbbuild/tar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view archive = verdaxis::fuzz::AsText(data, size);
  verdaxis::tools::dbbuild::TarReader reader(archive);
  for (std::size_t entries = 0;; ++entries) {
    verdaxis::fuzz::Check(entries <= size / 512, "no more entries than header blocks");
    auto next = reader.Next();
    if (!next || !*next) {
      // The end stays the end.
      auto again = reader.Next();
      verdaxis::fuzz::Check(again && !*again, "the reader stays at its end");
      return 0;
    }
    const auto& entry = **next;
    verdaxis::fuzz::Check(entry.data.size() <= entry.size, "data no longer than its size");
    verdaxis::fuzz::Check(entry.data.empty() || (entry.data.data() >= archive.data() &&
                                                 entry.data.data() + entry.data.size() <=
                                                     archive.data() + archive.size()),
                          "data inside the archive");
  }
}
