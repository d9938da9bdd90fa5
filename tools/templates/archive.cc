/*
 * Loads a whole compressed tar into memory, decompresses it, then walks its entries once and turns
 * each top-level .txt entry into a key, an id and a copy of its bytes. A failure at any stage
 * drops the entries gathered so far and returns only the error.
 */
#include "tools/templates/archive.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <span>

#include "tools/assets/assets_internal.h"
#include "tools/dbbuild/tar.h"

namespace verdaxis::tools::templates {

namespace api = licensedb::api;

api::Expected<std::vector<ArchiveText>> ReadTextArchive(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return api::Fail(api::Error::FromErrno("open " + path, errno));
  const std::string compressed((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  if (in.bad()) return api::Fail(api::Error::FromErrno("read " + path, errno));
  auto tar = assets::decompress(
      path,
      std::span(reinterpret_cast<const unsigned char*>(compressed.data()), compressed.size()));
  if (!tar) return api::Fail(tar.error());
  std::vector<ArchiveText> out;
  dbbuild::TarReader reader(*tar);
  constexpr std::string_view kDeprecated = "deprecated_";
  while (true) {
    auto next = reader.Next();
    if (!next) return api::Fail(api::Error::Wrap(path, next.error()));
    if (!next->has_value()) break;
    const dbbuild::TarEntry& entry = **next;
    std::string_view name = entry.name;
    if (name.starts_with("./")) name.remove_prefix(2);
    // A name of just ".txt" would leave an empty key, and a slash remaining after "./" is gone
    // means a subdirectory.
    if (!name.ends_with(".txt") || name.size() <= 4 || name.find('/') != std::string_view::npos) {
      continue;
    }
    // One short entry fails the whole archive; skipped entries are not checked.
    if (entry.data.size() < entry.size)
      return api::Fail(path + ": " + entry.name + " is truncated");
    name.remove_suffix(4);
    std::string_view id = name;
    // Only the id loses the prefix, so "deprecated_X" and "X" keep distinct keys.
    if (id.starts_with(kDeprecated)) id.remove_prefix(kDeprecated.size());
    out.push_back({std::string(name), std::string(id), std::string(entry.data)});
  }
  return out;
}

}  // namespace verdaxis::tools::templates
