// db_snapshot: builds the license database from the embedded data files (licenses.tar,
// urls.csv, names.csv) the plain way, normalising and hashing every text, and writes its image
// to the file named by the one argument. Run by the build; the image is embedded in the library.
#include <cstdio>
#include <string>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/snapshot.h"
#include "tools/dbbuild/build.h"
#include "tools/dbbuild/snapshot_writer.h"

int main(int argc, char** argv) {
  using namespace licensedb::internal::db;
  using namespace verdaxis::tools::dbbuild;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  const std::string image = serializeDatabase(buildDatabaseParts(embeddedAssets()));
  const std::string tmp = std::string(argv[1]) + ".tmp";
  std::FILE* out = std::fopen(tmp.c_str(), "wb");
  if (out == nullptr) {
    std::perror(tmp.c_str());
    return 1;
  }
  const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
  if (std::fclose(out) != 0 || !written || std::rename(tmp.c_str(), argv[1]) != 0) {
    std::perror(argv[1]);
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
