// Text that a peer sent (error lines, side-band messages, server diagnostics) made safe to show
// in a report line or on a terminal. Pure function; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace licensedb::internal::git {

// `text` with every byte that could end a report line or drive a terminal written as \xNN:
// control bytes, DEL, the C1 controls U+0080 to U+009F and bytes that are not valid UTF-8.
// A backslash is doubled, so that an escape cannot be forged. Other characters are unchanged.
std::string PeerText(std::string_view text);

}  // namespace licensedb::internal::git
