/*
 * Lower-cases and quotes UTF-8 text in a single pass each. Both step through the input by whole
 * sequences as the shared decoder in text.h measures them, and fall back to one byte where it
 * reports 0, so malformed input always advances and never ends the pass early.
 */
#include "licensedb/api/text.h"

#include <utf8proc.h>

namespace licensedb::api {

std::string LowerCase(std::string_view text, InvalidByte invalid) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    size_t n = DecodeUtf8(text.substr(i), cp);
    if (n == 0) {
      // Consuming one byte lets decoding restart at the next: with Space, E2 80 'Q' becomes two
      // spaces and "q", because 80 cannot start a sequence either.
      n = 1;
      switch (invalid) {
        case InvalidByte::Keep:
          out += static_cast<char>(c);
          break;
        case InvalidByte::Space:
          out += ' ';
          break;
        case InvalidByte::Replacement:
          out += "\xEF\xBF\xBD";
          break;
      }
    } else {
      // The simple mapping gives one code point for one, and UTF-8 needs at most four bytes for
      // it.
      utf8proc_uint8_t buf[4];
      const utf8proc_ssize_t m =
          utf8proc_encode_char(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)), buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
    }
    i += n;
  }
  return out;
}

std::string Quote(std::string_view text, char delimiter) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(1, delimiter);
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t n = ValidSequenceLength(text.substr(i));
      if (n > 0) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
    }
    // Advances before the branches below, since each continue goes straight to the next loop test.
    ++i;
    if (c == static_cast<unsigned char>(delimiter) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    // A byte of 0x80 or more gets here only when it starts no valid sequence; FF becomes \xff.
    if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += delimiter;
  return out;
}

}  // namespace licensedb::api
