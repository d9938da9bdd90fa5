// The Git repository filer: a Filer over the file tree of one commit of a repository that
// was cloned into memory. A filer is used by one task at a time; its repository may be shared.
#pragma once

#include <memory>
#include <string>

#include "licensedb/api/error.h"
#include "licensedb/filer/filer.h"
#include "licensedb/internal/git/repository.h"

namespace licensedb::filer {

// A filer over the tree of the commit that reference `name` leads to in `repository`, or
// HEAD when `name` is empty. Errors: "could not fetch HEAD from repo", "could not fetch commit
// for HEAD", "could not fetch root for HEAD commit", each with its cause.
api::Expected<std::unique_ptr<Filer>> FromGit(const internal::git::Repository& repository,
                                              const std::string& name);

// FromGitURL with the clone's settings (time limit, download and pack bounds) given.
api::Expected<std::unique_ptr<Filer>> FromGitURL(const std::string& url,
                                                 const internal::git::CloneOptions& options);

}  // namespace licensedb::filer
