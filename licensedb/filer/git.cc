// The Git repository source. Cloning is not available yet: every URL fails with the clone error.

#include "licensedb/filer/filer.h"

namespace licensedb::filer {

api::Expected<std::unique_ptr<Filer>> FromGitURL(const std::string& url) {
  return api::Fail(api::Error::Wrap("could not clone repo from " + url,
                                    api::Error("Git repository sources are not available yet")));
}

}  // namespace licensedb::filer
