// The data files that the build-time tools read (licenses.tar, exceptions.tar, urls.csv,
// names.csv and the span table spans.tsv), stored in the tool, gzip-compressed but for the span
// table. Asset is safe from any thread: the table is read-only
// and each call decompresses into its own buffer.
#pragma once

#include <string>
#include <string_view>

#include "licensedb/api/error.h"

namespace verdaxis::tools::assets {

// The decompressed bytes of the named file; a fresh buffer that the caller owns.
// Errors: "Asset %s not found"; "Asset %s can't read by error: Read %q: <reason>".
licensedb::api::Expected<std::string> Asset(std::string_view name);

}  // namespace verdaxis::tools::assets
