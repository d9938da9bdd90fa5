// The sorting of read failures, shared by both sources.

#include "licensedb/filer/filer.h"

#include <cerrno>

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
  return readError.Is(git::ErrEntryNotFound()) || readError.Is(git::ErrFileNotFound()) ||
         readError.Is(git::ErrInvalidPath());
}

}  // namespace licensedb::filer
