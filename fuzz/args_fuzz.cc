// Argument classification on any text: a URL reference is always a repository address, and a
// repository address is one the Git filer can parse or refuse without harm.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "licensedb/analysis_internal.h"
#include "licensedb/internal/git/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = verdaxis::fuzz::AsText(data, size);
  const bool url = licensedb::isURLReference(text);
  const bool address = licensedb::isRepositoryAddress(text);
  verdaxis::fuzz::Check(!url || address, "a URL reference is a repository address");
  if (address) (void)licensedb::internal::git::ParseEndpoint(text);
  return 0;
}
