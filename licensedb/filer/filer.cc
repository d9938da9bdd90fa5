// The sorting of read failures, shared by both filers, and the read-ahead hint.

#include "licensedb/filer/filer.h"

#include <cerrno>

#include "licensedb/filer/prefetch.h"
#include "licensedb/internal/git/repository.h"

namespace licensedb::filer {

bool IsMissing(const api::Error& readError) {
  switch (readError.Errno()) {
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case EINVAL:
    case ENAMETOOLONG:
      return true;
    default:
      break;
  }
  namespace git = internal::git;
  // Failures of the Git filer are told by their error identity, as they need not carry an errno.
  return readError.Is(git::ErrEntryNotFound()) || readError.Is(git::ErrFileNotFound()) ||
         readError.Is(git::ErrInvalidPath());
}

void Prefetch(const Filer& filer, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // The hint is optional: for a filer that is not a Prefetcher the cast gives null and nothing
  // happens, so callers need not know which kind they hold.
  if (const auto* hinted = dynamic_cast<const Prefetcher*>(&filer)) hinted->Prefetch(paths);
}

}  // namespace licensedb::filer
