// HTML to the plain text a reader sees: walks an HTML5 token stream and writes its text.
// Thread-safe: keeps no state between calls; never fails.
#pragma once

#include <string>
#include <string_view>

namespace licensedb::internal::processors {

// The text of an HTML document or fragment.
std::string HTML(std::string_view html);

}  // namespace licensedb::internal::processors
