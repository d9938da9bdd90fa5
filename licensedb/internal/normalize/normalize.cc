#include "licensedb/internal/normalize/normalize.h"

#include <re2/re2.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/internal/normalize/normalize_internal.h"

namespace licensedb::internal::normalize {
namespace {

const RE2& separatorPattern() {
  static const RE2 re("\\n\\s*[^a-zA-Z0-9_,()]{3,}\\s*\\n");
  return re;
}

// Built at start-up, before any call.
[[maybe_unused]] const RE2& kSeparatorReady = separatorPattern();

// The length of the valid UTF-8 sequence at the start of `p` (1 to 4 bytes, `n` available) with
// its code point in `cp`, or 0 when the first byte does not start one. Overlong forms, surrogates
// and code points above U+10FFFF are invalid.
inline int decodeUtf8(const unsigned char* p, size_t n, char32_t& cp) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if (b0 < 0xC2) return 0;
  if (b0 < 0xE0) {
    if (n < 2 || (p[1] & 0xC0) != 0x80) return 0;
    cp = (static_cast<char32_t>(b0 & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (b0 < 0xF0) {
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (n < 3 || p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80) return 0;
    cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) |
         (p[2] & 0x3F);
    return 3;
  }
  if (b0 < 0xF5) {
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (n < 4 || p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) {
      return 0;
    }
    cp = (static_cast<char32_t>(b0 & 0x07) << 18) | (static_cast<char32_t>(p[1] & 0x3F) << 12) |
         (static_cast<char32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    return 4;
  }
  return 0;
}

// `text` with every byte that is not part of valid UTF-8 replaced by DEL (0x7F), which keeps the
// byte offsets and, like U+FFFD, is a character that no ASCII class of the separator names.
// Empty when the text is valid.
std::string maskInvalidUtf8(std::string_view text) {
  std::string masked;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const int n = p[i] < 0x80 ? 1 : decodeUtf8(p + i, text.size() - i, cp);
    if (n == 0) {
      if (masked.empty()) masked.assign(text);
      masked[i] = '\x7f';
      ++i;
    } else {
      i += static_cast<size_t>(n);
    }
  }
  return masked;
}

}  // namespace

namespace detail {

std::string FastLicenseText(std::string_view text, int level, const StepTrace* trace) {
  return ReferenceLicenseText(text, level, trace);
}

std::string FastRelax(std::string_view text, const StepTrace* trace) {
  return ReferenceRelax(text, trace);
}

}  // namespace detail

std::string LicenseText(std::string_view text, int level) {
  return detail::FastLicenseText(text, level, nullptr);
}

std::string Relax(std::string_view text) { return detail::FastRelax(text, nullptr); }

std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> parts{std::string(text)};
  const RE2& re = separatorPattern();
  // RE2 matches no character class at a byte that is not UTF-8, where the separator must see a
  // character; search a masked copy of the same length and cut the original.
  const std::string masked = maskInvalidUtf8(text);
  const std::string_view searched = masked.empty() ? text : std::string_view(masked);
  re2::StringPiece whole(searched.data(), searched.size());
  re2::StringPiece m;
  size_t pos = 0;
  size_t pieceStart = 0;
  while (pos <= text.size() && re.Match(whole, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
    const size_t start = static_cast<size_t>(m.data() - searched.data());
    parts.emplace_back(text.substr(pieceStart, start - pieceStart));
    pieceStart = start + m.size();
    pos = pieceStart;
  }
  if (parts.size() > 1) parts.emplace_back(text.substr(pieceStart));
  return parts;
}

}  // namespace licensedb::internal::normalize
