// realworld_forms DIR: writes every real-world license file form (realworld_forms.h) into DIR, one
// file NAME.txt a form and one a concatenation, for benchmark scripts that need them on disk.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "licensedb/internal/db/testing/realworld_forms.h"

int main(int argc, char** argv) {
  namespace realworld = licensedb::internal::db::testing::realworld;
  if (argc != 2) {
    std::fprintf(stderr, "usage: realworld_forms DIR\n");
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  const realworld::Generated& g = realworld::Generate();
  int written = 0;
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream out(dir / (name + ".txt"), std::ios::binary);
    out << text;
    if (!out) {
      std::fprintf(stderr, "%s: cannot write %s.txt\n", argv[1], name.c_str());
      return false;
    }
    ++written;
    return true;
  };
  for (const realworld::Form& f : g.forms) {
    if (!write(f.name, f.text)) return 1;
  }
  for (const realworld::Concatenation& c : g.concatenations) {
    if (!write(c.name, c.text)) return 1;
  }
  std::printf("%d files\n", written);
  return 0;
}
