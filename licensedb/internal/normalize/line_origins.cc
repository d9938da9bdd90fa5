#include "licensedb/internal/normalize/line_origins.h"

#include <string>

#include "licensedb/internal/normalize/normalize.h"

namespace licensedb::internal::normalize {
namespace {

// How many raw lines past the last match a normalized line is looked for: far enough to pass
// the lines that normalization drops (a block of copyright notices), near enough to keep the
// work in proportion to the text.
constexpr size_t kLookAhead = 64;

// The raw lines, without their line ends.
std::vector<std::string_view> rawLines(std::string_view raw) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t at = 0; at < raw.size(); ++at) {
    if (raw[at] != '\n' && raw[at] != '\r') continue;
    lines.push_back(raw.substr(start, at - start));
    if (raw[at] == '\r' && at + 1 < raw.size() && raw[at + 1] == '\n') ++at;
    start = at + 1;
  }
  lines.push_back(raw.substr(start));
  return lines;
}

bool blank(std::string_view line) {
  for (const char ch : line) {
    if (ch != ' ' && ch != '\t' && ch != '\f' && ch != '\v') return false;
  }
  return true;
}

}  // namespace

std::vector<int32_t> LineOrigins(std::string_view raw, std::string_view normalized) {
  const std::vector<std::string_view> lines = rawLines(raw);
  // The normalized form of each raw line on its own, made as the search reaches it.
  std::vector<std::string> solo(lines.size());
  std::vector<bool> made(lines.size(), false);
  const auto soloOf = [&](size_t k) -> const std::string& {
    if (!made[k]) {
      made[k] = true;
      if (!blank(lines[k])) {
        // With its line feed, as inside the text: some rules take whole lines only.
        solo[k] = LicenseText(std::string(lines[k]) + "\n", 1);
        while (!solo[k].empty() && solo[k].back() == '\n') solo[k].pop_back();
      }
    }
    return solo[k];
  };
  std::vector<int32_t> origins;
  size_t next = 0;  // the first raw line not yet matched
  size_t start = 0;
  while (true) {
    const size_t lf = normalized.find('\n', start);
    const std::string_view line = normalized.substr(
        start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    int32_t origin = 0;
    if (!line.empty() && next < lines.size()) {
      size_t found = lines.size();
      for (size_t k = next; k < lines.size() && k < next + kLookAhead; ++k) {
        if (soloOf(k) == line) {
          found = k;
          break;
        }
      }
      if (found == lines.size()) {
        // No raw line normalizes to it alone: the next one that keeps anything.
        for (found = next; found + 1 < lines.size() && soloOf(found).empty(); ++found) {
        }
      }
      origin = static_cast<int32_t>(found + 1);
      next = found + 1;
    }
    origins.push_back(origin);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return origins;
}

}  // namespace licensedb::internal::normalize
