/*
 * Walks the text one UTF-8 sequence at a time, copying, doubling or escaping it.
 */
#include "licensedb/internal/git/peertext.h"

#include "licensedb/api/text.h"

namespace licensedb::internal::git {

std::string PeerText(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  while (!text.empty()) {
    auto c = static_cast<unsigned char>(text[0]);
    std::size_t n = api::ValidSequenceLength(text);
    if (n == 0 || c < 0x20 || c == 0x7f) {
      escape(c);
      text.remove_prefix(1);
      continue;
    }
    if (c == '\\') {
      out += "\\\\";
    } else if (c == 0xc2 && static_cast<unsigned char>(text[1]) < 0xa0) {
      // C1 controls are valid UTF-8, so the check above lets them through. Both bytes are escaped:
      // U+0085 becomes \xc2\x85. Reading text[1] is in range because n counted it.
      escape(c);
      escape(static_cast<unsigned char>(text[1]));
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

}  // namespace licensedb::internal::git
