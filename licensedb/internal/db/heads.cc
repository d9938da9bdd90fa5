// The cut of a normalized text at the places where a license text may begin (its heads), and
// the rule that keeps a license whole across lines that begin other licenses.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/query_internal.h"
#include "licensedb/internal/db/scoring_internal.h"

namespace licensedb::internal::db {

std::vector<TextPart> findAllSpans(const RE2& re, std::string_view text) {
  const re2::StringPiece input(text.data(), text.size());
  return findMatches(text, [&](size_t from, TextPart& match) {
    re2::StringPiece m;
    if (!re.Match(input, from, text.size(), RE2::UNANCHORED, &m, 1)) return false;
    match.start = static_cast<size_t>(m.data() - text.data());
    match.end = match.start + m.size();
    return true;
  });
}

bool headContinues(const database& db, std::string_view before, std::string_view head,
                   std::string_view t, size_t lineStart) {
  if (db.innerHeads.at(before).contains(head)) return true;
  if (lineStart == 0 || lineStart > t.size() || t[lineStart - 1] != '\n') return false;
  const TextList licenses = db.headLicenses.at(before);
  if (licenses.empty()) return false;
  // The last words of the line before and the first words of this one, joined by a space.
  constexpr int kWordsBefore = 3, kWordsAfter = 6;
  const size_t prevEnd = lineStart - 1;  // the line feed that ends the line before
  const size_t lf = prevEnd == 0 ? std::string_view::npos : t.rfind('\n', prevEnd - 1);
  const size_t prevBegin = lf == std::string_view::npos ? 0 : lf + 1;
  const std::string_view prev = t.substr(prevBegin, prevEnd - prevBegin);
  size_t from = prev.size();
  for (int k = 0; k < kWordsBefore && from > 0; ++k) {
    const size_t space = prev.rfind(' ', from - 1);
    from = space == std::string_view::npos ? 0 : space;
  }
  const std::string_view tail = prev.substr(from == 0 ? 0 : from + 1);
  const size_t lineEnd = std::min(t.find('\n', lineStart), t.size());
  const std::string_view whole = t.substr(lineStart, lineEnd - lineStart);
  size_t to = 0;
  for (int k = 0; k < kWordsAfter && to != std::string_view::npos; ++k) {
    to = whole.find(' ', k == 0 ? 0 : to + 1);
  }
  const std::string_view line = to == std::string_view::npos ? whole : whole.substr(0, to);
  if (tail.empty() || line.empty()) return false;
  const std::string needle = std::string(tail) + ' ' + std::string(line);
  for (const std::string_view id : licenses) {
    const std::string_view text = db.licenseTexts.at(id);
    for (size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + 1)) {
      const size_t after = at + needle.size();
      const bool wordStart = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n';
      const bool wordEnd = after == text.size() || text[after] == ' ' || text[after] == '\n';
      if (wordStart && wordEnd) return true;
    }
  }
  return false;
}

std::vector<TextPart> headMatches(const HeadFinder& firstLineRe, std::string_view t) {
  std::vector<TextPart> matches;
  for (const TextPart& m : firstLineRe.FindAll(t)) {
    matches.push_back(m);
    // A heading match ("...license" and an empty line) takes the empty line's line feed, so the
    // search never finds a head on the line after it: an exception that follows the last
    // paragraph of its license ("... limitations under the License.") after an empty line. The
    // first match is the title of what follows it, which the whole text scores.
    if (matches.size() == 1) continue;
    if (m.end - m.start < 2 || t.substr(m.end - 2, 2) != "\n\n") continue;
    if (const size_t end = firstLineRe.MatchAt(t, m.end);
        end != std::string_view::npos && end > m.end) {
      matches.push_back({m.end - 1, end});
    }
  }
  return matches;
}

std::vector<TextPart> partsAtHeads(const HeadFinder& firstLineRe, std::string_view t,
                                   double minLength, const HeadContinues& continues) {
  const std::vector<TextPart> matches = headMatches(firstLineRe, t);
  // Each match's head, and whether it is an inner head of the head before it, taken as that one.
  std::vector<std::string_view> heads(matches.size());
  std::vector<bool> inner(matches.size(), false);
  std::string_view prevHead;
  for (size_t k = 0; k < matches.size(); ++k) {
    const TextPart& m = matches[k];
    if (m.start == m.end) continue;
    std::string_view head = t.substr(m.start, m.end - m.start);
    if (head.front() == '\n') head.remove_prefix(1);
    const size_t lineStart = t[m.start] == '\n' ? m.start + 1 : m.start;
    if (continues && !prevHead.empty() && head != prevHead &&
        continues(prevHead, head, t, lineStart)) {
      head = prevHead;
      inner[k] = true;
    }
    heads[k] = prevHead = head;
  }
  std::vector<TextPart> parts;
  prevHead = {};
  size_t prevStart = 0;
  for (size_t k = 0; k < matches.size(); ++k) {
    const TextPart& m = matches[k];
    if (m.start == m.end) continue;
    const std::string_view head = heads[k];
    size_t start = head == prevHead ? prevStart : m.start;
    if (start < t.size() && t[start] == '\n') ++start;
    const size_t end = k + 1 < matches.size() ? matches[k + 1].start : t.size();
    prevHead = head;
    prevStart = start;
    // A part that an inner head right after it extends is scored only at its full length.
    if (k + 1 < matches.size() && inner[k + 1]) continue;
    const size_t length = end > start ? end - start : 0;
    if (static_cast<double>(length) < minLength) continue;
    parts.push_back({start, std::max(start, end)});
  }
  return parts;
}

double minPartLength(const database& db) {
  return kMinPartShare * static_cast<double>(db.minLicenseLength);
}

HeadContinues continuesIn(const database& db) {
  return [&db](std::string_view before, std::string_view head, std::string_view t,
               size_t lineStart) { return headContinues(db, before, head, t, lineStart); };
}

}  // namespace licensedb::internal::db
