// The README query over a project held in memory. The input is NUL-separated: the README text,
// then up to eight files, each its path, a line feed and its content. Every confidence must be a
// known license's, finite and above 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "fuzz/check.h"
#include "licensedb/internal/investigation.h"
#include "licensedb/internal/shared_database.h"

namespace internal = licensedb::internal;

namespace {

constexpr std::size_t kMaxInput = 20 << 10;

class MapFiler final : public licensedb::filer::Filer {
 public:
  explicit MapFiler(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  void Close() override {}
  bool PathsAreAlwaysSlash() const override { return true; }
  licensedb::api::Expected<std::vector<licensedb::filer::File>> ReadDir(
      const std::string& path) const override {
    std::vector<licensedb::filer::File> entries;
    const std::string prefix = path.empty() ? "" : path + "/";
    for (const auto& [name, content] : files_) {
      if (!name.starts_with(prefix)) continue;
      const std::string rest = name.substr(prefix.size());
      const std::size_t slash = rest.find('/');
      entries.push_back({rest.substr(0, slash), slash != std::string::npos});
    }
    return entries;
  }
  using licensedb::filer::Filer::ReadFile;
  licensedb::api::Expected<licensedb::filer::Content> ReadFile(const std::string& path,
                                                               std::size_t limit) const override {
    auto it = files_.find(path);
    if (it == files_.end()) {
      return licensedb::api::Fail("cannot read file " + path + ": file not found");
    }
    return licensedb::filer::Prefix(it->second, limit);
  }

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const auto pieces = verdaxis::fuzz::SplitAtNul(verdaxis::fuzz::AsText(data, size), 9);
  std::map<std::string, std::string> files;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::size_t nl = pieces[i].find('\n');
    if (nl == std::string_view::npos) continue;
    files.emplace(std::string(pieces[i].substr(0, nl)), std::string(pieces[i].substr(nl + 1)));
  }
  const MapFiler filer(std::move(files));
  const internal::Confidences found =
      internal::InvestigateReadmeText(std::string(pieces[0]), filer);
  const auto& db = internal::sharedDatabase();
  for (const auto& [id, confidence] : found) {
    // Text matches give the database's ids ("deprecated_" prefix kept), name and URL matches
    // those of the name table.
    const bool known = db.licenseTexts.count(id) != 0 || db.nameByID.count(id) != 0;
    if (!known) std::fprintf(stderr, "unknown license %s\n", id.c_str());
    verdaxis::fuzz::Check(known, "a confidence names a known license");
    // License names found in a README may score above 1.
    const bool inRange = std::isfinite(confidence) && confidence > 0;
    if (!inRange) std::fprintf(stderr, "%s has confidence %g\n", id.c_str(), confidence);
    verdaxis::fuzz::Check(inRange, "a confidence is finite and above 0");
  }
  return 0;
}
