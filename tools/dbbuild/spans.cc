/*
 * Turns a tab-separated table of text lines and span lines into markup per text, ties that markup
 * to a normalized text, and cuts a notice out of it. parseSpanLines checks the form of each line,
 * and parseSpanTable builds on it, checking ranges and bounds; both give up at the first error.
 * Neither sees the text itself, so markupFits has to accept the pair before noticeOf cuts at the
 * stored offsets.
 */
#include "tools/dbbuild/spans.h"

#include <charconv>
#include <optional>

#include "licensedb/internal/db/word_index.h"

namespace verdaxis::tools::dbbuild {

// The construction fills in the database's own records with its own helpers.
using namespace licensedb::internal::db;  // NOLINT(google-build-using-namespace)
namespace {

using Kind = TemplateSpan::Kind;

// The fields are views into `line`. There is one more field than there are tabs, so even an empty
// line gives one empty field and f[0] can be read without a check.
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

// The number must fill the whole field: "12x", " 12", "+12" and a value too large for T all give
// nullopt.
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

api::Expected<std::vector<TextLines>> parseSpanLines(std::string_view table) {
  std::vector<TextLines> texts;
  size_t lineNumber = 0;
  for (size_t start = 0; start < table.size();) {
    const size_t lf = table.find('\n', start);
    if (lf == std::string_view::npos) {
      return api::Fail("line " + std::to_string(lineNumber + 1) + ": no line feed at the end");
    }
    const std::string_view line = table.substr(start, lf - start);
    // Moved on before any check, so that the `continue` statements below go to the next line.
    start = lf + 1;
    ++lineNumber;
    const auto fail = [&](const std::string& what) {
      return api::Fail("line " + std::to_string(lineNumber) + ": " + what);
    };
    // Skipped lines still count in lineNumber. A blank line is not skipped; it goes on as a span
    // line with an empty kind.
    if (line.starts_with("#")) continue;
    const std::vector<std::string_view> f = fields(line);
    if (f[0] == "text") {
      // The count is tested first, so a short line never reaches f[1], f[2] or f[3].
      const auto length = f.size() == 4 ? number<uint64_t>(f[2]) : std::nullopt;
      if (!length || f[1].empty() || f[3].size() != 16) {
        return fail("a text line is: text ID LENGTH HASH");
      }
      const auto hash = number<uint64_t>(f[3], 16);
      if (!hash) return fail("bad hash");
      texts.push_back({std::string(f[1]), *length, *hash, {}});
      continue;
    }
    if (texts.empty()) return fail("a span line before any text line");
    SpanLine span;
    span.kind = std::string(f[0]);
    span.bounded = span.kind == "alt" || span.kind == "headeralt";
    const bool known = span.bounded || span.kind == "header" || span.kind == "headerpart" ||
                       spanKind(span.kind).has_value();
    if (!known) return fail("unknown kind " + span.kind);
    // A missing field gives nullopt, so the fields can be read before their count is checked.
    const auto at = [&](size_t k) { return k < f.size() ? number<int32_t>(f[k]) : std::nullopt; };
    const auto from = at(1), to = at(2), lo = at(3), hi = at(4);
    if (f.size() != (span.bounded ? 5u : 3u) || !from || !to || (span.bounded && (!lo || !hi))) {
      return fail("bad " + span.kind + " line");
    }
    span.start = *from;
    span.end = *to;
    if (span.bounded) {
      span.min = *lo;
      span.max = *hi;
    }
    texts.back().spans.push_back(std::move(span));
  }
  return texts;
}

api::Expected<std::unordered_map<std::string, TextMarkup>> parseSpanTable(std::string_view table) {
  auto lines = parseSpanLines(table);
  if (!lines) return api::Fail(lines.error());
  std::unordered_map<std::string, TextMarkup> out;
  for (const TextLines& t : *lines) {
    const auto bad = [&](std::string_view why) {
      return api::Fail("span table, " + t.id + ": " + std::string(why));
    };
    TextMarkup& markup = out[t.id];
    // An ID that occurs twice keeps only its last block, since this resets what the earlier one
    // filled in.
    markup = TextMarkup{t.length, t.hash, {}, {}, false, {}};
    for (const SpanLine& line : t.spans) {
      if (line.start < 0 || line.end <= line.start) return bad("bad range");
      // A maximum of -1 is exempt from the comparison with the minimum: 5 to -1 passes, 5 to 3
      // does not.
      if (line.bounded &&
          (line.min < 0 || line.max < -1 || (line.max >= 0 && line.max < line.min))) {
        return bad("bad bounds");
      }
      TemplateSpan span{Kind::kAlt, line.start, line.end, line.min, line.bounded ? line.max : -1};
      if (line.kind == "header" || line.kind == "headerpart") {
        const bool inside = line.kind == "header";
        // The first header or headerpart line settles the form for this text, and later ones must
        // agree.
        if (!markup.notice.empty() && inside != markup.noticeInside) {
          return bad("a notice stands inside the text or apart from it");
        }
        markup.noticeInside = inside;
        markup.notice.emplace_back(line.start, line.end);
      } else if (line.kind == "headeralt") {
        markup.noticeAlts.push_back(span);
      } else {
        // The dereference holds because parseSpanLines refuses unknown kinds and the header kinds
        // are handled above.
        span.kind = *spanKind(line.kind);
        markup.spans.push_back(span);
      }
    }
  }
  return out;
}

// Length and hash bind the markup to one exact text; the ranges must then be non-empty and end
// within it.
bool markupFits(const TextMarkup& markup, std::string_view normalized) {
  if (markup.length != normalized.size() || markup.hash != HashWord(normalized)) return false;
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
    // The separator goes in before the position is taken: pieces 10..15 and 40..50 begin at 0 and
    // 6.
    if (!text.empty()) text += '\n';
    at.push_back(static_cast<int32_t>(text.size()));
    text.append(normalized.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  }
  const TemplateSpans& own = markup.noticeInside ? markup.spans : markup.noticeAlts;
  for (const TemplateSpan& s : own) {
    for (size_t k = 0; k < markup.notice.size(); ++k) {
      const auto [start, end] = markup.notice[k];
      // Only a span wholly within one piece is kept; one that crosses a piece's edge is dropped.
      if (s.start < start || s.end > end) continue;
      TemplateSpan moved = s;
      // A notice's replaceable text is the project's own (the program's name and purpose, its
      // author), which projects often leave out of the notice.
      if (moved.kind == TemplateSpan::Kind::kAlt) moved.minChars = 0;
      // With those pieces, a span 42..45 moves to 8..11.
      moved.start = s.start - start + at[k];
      moved.end = s.end - start + at[k];
      spans.push_back(moved);
      // The first piece that holds the span takes it, so overlapping pieces don't repeat it.
      break;
    }
  }
  return {text, spans};
}

}  // namespace verdaxis::tools::dbbuild
