// db_load: gets the license database once, as the program's first database request does, and
// prints the time it took and the process's peak resident memory afterwards. With --plain it
// builds the database from the embedded data files instead of reading the built-in image.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/database_internal.h"
#include "tools/dbbuild/build.h"

int main(int argc, char** argv) {
  using namespace licensedb::internal::db;
  namespace dbbuild = verdaxis::tools::dbbuild;
  const bool plain = argc > 1 && std::strcmp(argv[1], "--plain") == 0;
  const auto start = std::chrono::steady_clock::now();
  const database db = plain ? dbbuild::buildDatabase(dbbuild::embeddedAssets()) : loadLicenses();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("licenses %zu, words %zu, ready in %.1f ms, peak RSS %.1f MB\n",
              db.licenseTexts.size(), db.tokens.size(),
              std::chrono::duration<double, std::milli>(elapsed).count(),
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
