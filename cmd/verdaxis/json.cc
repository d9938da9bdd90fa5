/*
 * Encodes text in a single pass that alternates between two steps: copying a run of plain ASCII in
 * bulk, then handling the one byte or UTF-8 sequence that ended the run. The output is only
 * appended to, so a caller can build a larger document in one string.
 */
#include "cmd/verdaxis/json.h"

#include "licensedb/api/text.h"

namespace verdaxis::cli {
namespace {

// Takes an unsigned char, as a signed one would make bytes from 0x80 up negative.
bool NeedsNoEscape(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

void AppendJSONString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    // Copy the run of printable ASCII that needs no escape in one go.
    size_t run = i;
    while (run < text.size() && NeedsNoEscape(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.substr(i, run - i));
    i = run;
    if (i == text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Zero means no valid sequence starts here. Then only one byte is skipped, so e2 82 78 gives
      // two replacements and an "x". A length of 3 also guarantees that the two bytes read below
      // exist.
      size_t n = licensedb::api::ValidSequenceLength(text.substr(i));
      if (n == 0) {
        out += "\\ufffd";
        ++i;
      } else if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
        // U+2028 and U+2029 end lines in JavaScript, so they are never written raw.
        out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      // The index has already moved past the sequence, so the increment at the end of the loop
      // must be skipped.
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

}  // namespace verdaxis::cli
