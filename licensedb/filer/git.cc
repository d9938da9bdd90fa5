// The Git repository filer: listings and reads of one commit's tree in an in-memory clone.

#include "licensedb/filer/git.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "licensedb/filer/prefetch.h"
#include "licensedb/internal/git/url.h"

namespace licensedb::filer {

namespace git = internal::git;

namespace {

bool listed(std::uint32_t mode) {
  return mode == git::kModeDir || mode == git::kModeFile || mode == git::kModeGroupWritable ||
         mode == git::kModeExecutable || mode == git::kModeLink;
}

const api::Error& errClosed() {
  static const api::Error e = api::Error::Sentinel("filer is closed");
  return e;
}

// A link's target with "." and empty elements dropped and each ".." taking away the element
// before it, as the file system resolves them in a checkout. A target that would leave the tree,
// or is absolute, comes back unchanged, so that reading it fails with the target's own name.
std::string linkTarget(std::string_view written) {
  if (written.starts_with('/')) return std::string(written);
  std::string_view target = written;
  std::vector<std::string_view> parts;
  while (!target.empty()) {
    auto slash = target.find('/');
    std::string_view part = target.substr(0, slash);
    target.remove_prefix(slash == std::string_view::npos ? target.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::string(written);
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Reads the first `limit` bytes of a blob through a reader, which is closed whatever happens.
api::Expected<Content> readPrefix(const git::Blob& blob, std::size_t limit) {
  auto reader = blob.Reader();
  if (!reader) return api::Fail(reader.error());
  std::string out;
  out.reserve(std::min(blob.Size(), limit));
  char buf[64 * 1024];
  bool cut = false;
  while (true) {
    // Once at the limit, one more byte tells whether the blob goes on.
    const std::size_t want = out.size() < limit ? std::min(sizeof buf, limit - out.size()) : 1;
    auto n = reader->Read(buf, want);
    if (!n) {
      (void)reader->Close();
      return api::Fail(n.error());
    }
    if (*n == 0) break;
    if (out.size() == limit) {
      cut = true;
      break;
    }
    out.append(buf, *n);
  }
  (void)reader->Close();  // a failure to close changes nothing that was read
  return Content{std::move(out), cut};
}

// A link's content is a path: no longer than a path can be.
constexpr std::size_t kLinkTargetLimit = 4096;

class gitFiler final : public Filer, public Prefetcher {
 public:
  explicit gitFiler(git::Tree root) : root_(std::move(root)) {}

  using Filer::ReadFile;

  void Close() override { root_.reset(); }
  bool PathsAreAlwaysSlash() const override { return true; }

  api::Expected<std::vector<File>> ReadDir(const std::string& path) const override {
    if (!root_) return api::Fail(api::Error::Wrap("cannot read directory " + path, errClosed()));
    std::optional<git::Tree> sub;
    if (!path.empty()) {
      auto tree = root_->Subtree(path);
      if (!tree) return api::Fail(api::Error::Wrap("cannot read directory " + path, tree.error()));
      sub = std::move(*tree);
    }
    const git::Tree& dir = sub ? *sub : *root_;
    std::vector<File> files;
    files.reserve(dir.Entries().size());
    for (const auto& entry : dir.Entries()) {
      if (listed(entry.Mode)) files.push_back(File{entry.Name, entry.Mode == git::kModeDir});
    }
    return files;
  }

  api::Expected<Content> ReadFile(const std::string& path, std::size_t limit) const override {
    if (!root_) return api::Fail(api::Error::Wrap("cannot read file " + path, errClosed()));
    auto entry = root_->FindEntry(path);
    if (!entry) return api::Fail(api::Error::Wrap("cannot find file " + path, entry.error()));
    std::string target = path;
    if (entry->Mode == git::kModeLink) {
      // The link's content is its target, taken from the root and not resolved further.
      auto link = root_->File(path);
      if (!link) return api::Fail(api::Error::Wrap("cannot find file " + path, link.error()));
      auto content = readPrefix(*link, kLinkTargetLimit);
      if (!content) return api::Fail(api::Error::Wrap("cannot read file " + path, content.error()));
      if (content->Cut) return api::Fail("cannot read file " + path + ": link target too long");
      target = linkTarget(content->Data);
      if (target.empty()) target = std::move(content->Data);
    }
    auto file = root_->File(target);
    if (!file) return api::Fail(api::Error::Wrap("cannot read file " + target, file.error()));
    auto data = readPrefix(*file, limit);
    if (!data) return api::Fail(api::Error::Wrap("cannot read file " + target, data.error()));
    return data;
  }

  // One request for every listed path's object that a filtered clone left out.
  void Prefetch(const std::vector<std::string>& paths) const override {
    if (!root_) return;
    std::vector<git::TreeEntry> entries;
    entries.reserve(paths.size());
    for (const auto& path : paths) {
      if (auto entry = root_->FindEntry(path)) entries.push_back(std::move(*entry));
    }
    (void)root_->Prefetch(entries);  // a failure is the reads' to report
  }

 private:
  std::optional<git::Tree> root_;
};

}  // namespace

api::Expected<std::unique_ptr<Filer>> FromGit(const git::Repository& repository,
                                              const std::string& name) {
  auto head = name.empty() ? repository.ResolveHEAD() : repository.ResolveReference(name);
  if (!head) return api::Fail(api::Error::Wrap("could not fetch HEAD from repo", head.error()));
  auto commit = repository.CommitObject(*head);
  if (!commit) {
    return api::Fail(api::Error::Wrap("could not fetch commit for HEAD", commit.error()));
  }
  auto root = repository.TreeObject(commit->TreeID);
  if (!root) {
    return api::Fail(api::Error::Wrap("could not fetch root for HEAD commit", root.error()));
  }
  return std::make_unique<gitFiler>(std::move(*root));
}

api::Expected<std::unique_ptr<Filer>> FromGitURL(const std::string& url) {
  return FromGitURL(url, git::CloneOptions{});
}

api::Expected<std::unique_ptr<Filer>> FromGitURL(const std::string& url,
                                                 const git::CloneOptions& options) {
  auto repository = git::Repository::Clone(url, options);
  if (!repository) {
    // Credentials written into the URL never reach the report: wherever the URL or its
    // credentials stand in the client's reason, in any form, they are shown redacted.
    const std::string shown = git::RedactedURL(url);
    if (shown == url) {
      return api::Fail(api::Error::Wrap("could not clone repo from " + url, repository.error()));
    }
    return api::Fail(api::Error::Wrap("could not clone repo from " + shown,
                                      api::Error(git::Redacted(repository.error().Text(), url))));
  }
  return FromGit(*repository, "");
}

}  // namespace licensedb::filer
