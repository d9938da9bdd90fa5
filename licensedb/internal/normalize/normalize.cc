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

// `text` with every byte that is not part of valid UTF-8 replaced by DEL (0x7F), which keeps the
// byte offsets and, like U+FFFD, is a character that no ASCII class of the separator names.
// Empty when the text is valid.
std::string maskInvalidUtf8(std::string_view text) {
  std::string masked;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const int n = p[i] < 0x80 ? 1 : detail::DecodeUtf8(p + i, text.size() - i, cp);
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
