#include "tools/dbbuild/spans.h"

#include <charconv>
#include <optional>

namespace licensedb::internal::db {
namespace {

using Kind = TemplateSpan::Kind;

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

template <class T>
std::optional<T> number(std::string_view s, int base = 10) {
  T v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<Kind> spanKind(std::string_view name) {
  for (const Kind k :
       {Kind::kTitle, Kind::kCopyright, Kind::kOptional, Kind::kAlt, Kind::kBullet}) {
    if (kindName(k) == name) return k;
  }
  return std::nullopt;
}

}  // namespace

uint64_t markupHash(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

api::Expected<std::unordered_map<std::string, TextMarkup>> parseSpanTable(std::string_view table) {
  std::unordered_map<std::string, TextMarkup> out;
  TextMarkup* current = nullptr;
  size_t lineNumber = 0;
  while (!table.empty()) {
    const size_t lf = table.find('\n');
    const std::string_view line = table.substr(0, lf);
    table.remove_prefix(lf == std::string_view::npos ? table.size() : lf + 1);
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    const auto bad = [&](std::string_view why) {
      return api::Fail("span table line " + std::to_string(lineNumber) + ": " + std::string(why));
    };
    const std::vector<std::string_view> f = fields(line);
    if (f[0] == "text") {
      if (f.size() != 4) return bad("a text line has an id, a length and a hash");
      const auto length = number<uint64_t>(f[2]);
      const auto hash = number<uint64_t>(f[3], 16);
      if (!length || !hash || f[3].size() != 16) return bad("bad length or hash");
      current = &out[std::string(f[1])];
      *current = TextMarkup{*length, *hash, {}, {}, false, {}};
      continue;
    }
    if (!current) return bad("a span before any text");
    const bool bounded = f[0] == "alt" || f[0] == "headeralt";
    if (f.size() != (bounded ? 5u : 3u)) return bad("wrong number of fields");
    const auto start = number<int32_t>(f[1]);
    const auto end = number<int32_t>(f[2]);
    if (!start || !end || *start < 0 || *end <= *start) return bad("bad range");
    TemplateSpan span{Kind::kAlt, *start, *end, 0, -1};
    if (bounded) {
      const auto lo = number<int32_t>(f[3]);
      const auto hi = number<int32_t>(f[4]);
      if (!lo || !hi || *lo < 0 || *hi < -1 || (*hi >= 0 && *hi < *lo)) return bad("bad bounds");
      span.minChars = *lo;
      span.maxChars = *hi;
    }
    if (f[0] == "header" || f[0] == "headerpart") {
      const bool inside = f[0] == "header";
      if (!current->notice.empty() && inside != current->noticeInside) {
        return bad("a notice stands inside the text or apart from it");
      }
      current->noticeInside = inside;
      current->notice.emplace_back(*start, *end);
    } else if (f[0] == "headeralt") {
      current->noticeAlts.push_back(span);
    } else if (const auto kind = spanKind(f[0])) {
      span.kind = *kind;
      current->spans.push_back(span);
    } else {
      return bad("unknown kind " + std::string(f[0]));
    }
  }
  return out;
}

bool markupFits(const TextMarkup& markup, std::string_view normalized) {
  if (markup.length != normalized.size() || markup.hash != markupHash(normalized)) return false;
  const auto inside = [&](int32_t start, int32_t end) {
    return start >= 0 && end > start && static_cast<size_t>(end) <= normalized.size();
  };
  for (const TemplateSpan& s : markup.spans) {
    if (!inside(s.start, s.end)) return false;
  }
  for (const TemplateSpan& s : markup.noticeAlts) {
    if (!inside(s.start, s.end)) return false;
  }
  for (const auto& [start, end] : markup.notice) {
    if (!inside(start, end)) return false;
  }
  return true;
}

std::pair<std::string, TemplateSpans> noticeOf(const TextMarkup& markup,
                                               std::string_view normalized) {
  std::string text;
  TemplateSpans spans;
  if (markup.notice.empty()) return {text, spans};
  // Each piece with where it begins in the notice.
  std::vector<int32_t> at;
  for (const auto& [start, end] : markup.notice) {
    if (!text.empty()) text += '\n';
    at.push_back(static_cast<int32_t>(text.size()));
    text.append(normalized.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  }
  const TemplateSpans& own = markup.noticeInside ? markup.spans : markup.noticeAlts;
  for (const TemplateSpan& s : own) {
    for (size_t k = 0; k < markup.notice.size(); ++k) {
      const auto [start, end] = markup.notice[k];
      if (s.start < start || s.end > end) continue;
      TemplateSpan moved = s;
      moved.start = s.start - start + at[k];
      moved.end = s.end - start + at[k];
      spans.push_back(moved);
      break;
    }
  }
  return {text, spans};
}

}  // namespace licensedb::internal::db
