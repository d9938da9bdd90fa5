#include "tools/templates/template.h"

#include <pugixml.hpp>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "licensedb/api/text.h"
#include "licensedb/internal/db/diff.h"
#include "licensedb/internal/normalize/normalize.h"

namespace verdaxis::tools::templates {
namespace {

namespace api = licensedb::api;

// Span k starts at kMarkerBase + 2k and ends at kMarkerBase + 2k + 1: characters of the
// supplementary private-use plane, which the normalization keeps as they are.
constexpr char32_t kMarkerBase = 0xF0000;
constexpr size_t kMaxSpans = (0xFFFFD - kMarkerBase) / 2;

std::string encodeMarker(size_t id) {
  const char32_t cp = kMarkerBase + static_cast<char32_t>(id);
  return {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

struct RawSpan {
  SpanKind kind;
  std::string match;
  std::string name;
  bool textless = false;
};

// Walks the XML and writes the raw text: blocks as blank lines, breaks and list items as line
// feeds, each span between its two markers.
class Renderer {
 public:
  void Children(const pugi::xml_node& node) {
    for (const pugi::xml_node& child : node.children()) Node(child);
  }

  // The text with its markers, and the same text without them as plain text renders.
  std::string Text() const { return markersOffLineEdges(tidy(out_)); }
  std::string PlainText() const { return tidy(withoutMarkers(out_)); }
  std::vector<RawSpan>& Spans() { return spans_; }
  std::vector<std::string>& Notes() { return notes_; }
  bool Overflow() const { return overflow_; }

 private:
  void Node(const pugi::xml_node& node) {
    switch (node.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata:
        appendText(node.value());
        break;
      case pugi::node_element:
        element(node);
        break;
      default:
        break;
    }
  }

  void element(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    if (name == "p") {
      out_ += "\n\n";
      Children(node);
      out_ += "\n\n";
    } else if (name == "br") {
      out_ += '\n';
    } else if (name == "list" || name == "item") {
      out_ += '\n';
      Children(node);
      out_ += '\n';
    } else if (name == "bullet") {
      span(node, SpanKind::kBullet);
      out_ += ' ';
    } else if (name == "alt") {
      span(node, SpanKind::kAlt);
    } else if (name == "optional") {
      span(node, SpanKind::kOptional);
    } else if (name == "titleText") {
      span(node, SpanKind::kTitle);
    } else if (name == "copyrightText") {
      span(node, SpanKind::kCopyright);
    } else if (name == "standardLicenseHeader") {
      span(node, SpanKind::kHeader);
    } else {
      notes_.push_back("element <" + std::string(name) + "> rendered as its content");
      Children(node);
    }
  }

  void span(const pugi::xml_node& node, SpanKind kind) {
    const size_t id = spans_.size();
    if (id >= kMaxSpans) {
      overflow_ = true;
      Children(node);
      return;
    }
    spans_.push_back({kind, node.attribute("match").value(), node.attribute("name").value()});
    out_ += encodeMarker(2 * id);
    const size_t start = out_.size();
    Children(node);
    spans_[id].textless =
        withoutMarkers(out_.substr(start)).find_first_not_of(" \n") == std::string::npos;
    out_ += encodeMarker(2 * id + 1);
  }

  // XML whitespace runs (indentation, line feeds of the source) become one space.
  void appendText(std::string_view text) {
    for (const char c : text) {
      if (isSpace(c)) {
        if (out_.empty() || out_.back() != ' ') out_ += ' ';
      } else {
        out_ += c;
      }
    }
  }

  // One space between words, no space at line ends or starts, at most one blank line in a row,
  // nothing around the whole.
  static std::string tidy(std::string_view raw) {
    std::string out;
    for (const char c : raw) {
      if (c == ' ') {
        if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
      } else if (c == '\n') {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        if (out.empty()) continue;
        if (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') {
          continue;
        }
        out += '\n';
      } else {
        out += c;
      }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    return out;
  }

  static std::string withoutMarkers(std::string_view text) {
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
      if (isMarkerAt(text, at)) {
        at += 3;
      } else {
        out += text[at];
      }
    }
    return out;
  }

  static bool isMarkerAt(std::string_view s, size_t at) {
    return at + 4 <= s.size() && static_cast<unsigned char>(s[at]) == 0xF3 &&
           (static_cast<unsigned char>(s[at + 1]) & 0xF0) == 0xB0;
  }

  // Markers that begin or end a line of text go on lines of their own, so that the rules of the
  // normalization that look at line starts and ends (list markers, copyright lines) see the
  // text's own first and last characters.
  static std::string markersOffLineEdges(std::string_view text) {
    std::string out;
    for (size_t start = 0; start <= text.size();) {
      size_t lf = text.find('\n', start);
      if (lf == std::string_view::npos) lf = text.size();
      const std::string_view line = text.substr(start, lf - start);
      std::string head, tail;
      size_t b = 0, e = line.size();
      for (;;) {  // leading markers and the spaces between them
        if (b < e && line[b] == ' ') {
          ++b;
        } else if (isMarkerAt(line, b) && b + 4 <= e) {
          head.append(line.substr(b, 4));
          b += 4;
        } else {
          break;
        }
      }
      for (;;) {  // trailing ones
        if (e > b && line[e - 1] == ' ') {
          --e;
        } else if (e >= b + 4 && isMarkerAt(line, e - 4)) {
          tail.insert(0, line.substr(e - 4, 4));
          e -= 4;
        } else {
          break;
        }
      }
      if (!out.empty()) out += '\n';
      if (b == e) {
        out += head + tail;  // markers alone
      } else {
        if (!head.empty()) out += head + "\n";
        out.append(line.substr(b, e - b));
        if (!tail.empty()) out += "\n" + tail;
      }
      start = lf + 1;
    }
    return out;
  }

  std::string out_;
  std::vector<RawSpan> spans_;
  std::vector<std::string> notes_;
  bool overflow_ = false;
};

// Where a marker came out in the normalized text: before, inside or after words[word] (offset
// in bytes), or alone between words (free: then it stands before words[word]).
struct MarkerPosition {
  bool found = false;
  bool free = false;
  int32_t word = 0;
  int32_t offset = 0;
};

// The words of `normalized` with the markers taken out, and where each marker was.
void readMarkers(std::string_view normalized, size_t markerCount, std::vector<std::string>& words,
                 std::vector<MarkerPosition>& markers) {
  words.clear();
  markers.assign(markerCount, MarkerPosition{});
  std::vector<size_t> pending;  // markers of the current piece
  std::vector<int32_t> offsets;
  std::string word;
  auto endPiece = [&] {
    const bool empty = word.empty();
    const auto index = static_cast<int32_t>(words.size());
    for (size_t k = 0; k < pending.size(); ++k) {
      markers[pending[k]] = {true, empty, index, empty ? 0 : offsets[k]};
    }
    if (!empty) words.push_back(word);
    word.clear();
    pending.clear();
    offsets.clear();
  };
  for (size_t at = 0; at < normalized.size();) {
    const char c = normalized[at];
    if (c == ' ' || c == '\n') {
      endPiece();
      ++at;
      continue;
    }
    char32_t cp = 0;
    const size_t n = std::max<size_t>(1, api::DecodeUtf8(normalized.substr(at), cp));
    if (n == 4 && cp >= kMarkerBase && cp < kMarkerBase + markerCount) {
      pending.push_back(cp - kMarkerBase);
      offsets.push_back(static_cast<int32_t>(word.size()));
    } else {
      word.append(normalized.substr(at, n));
    }
    at += n;
  }
  endPiece();
}

// Moves each marker that the normalization lost (with a line it deleted, such as a copyright
// line) onto a line of its own before that line: a span that started there then starts after
// the deleted line, one that ended there ends before it. Returns how many it moved.
int relocateLost(std::string& raw, const std::vector<MarkerPosition>& markers) {
  int moved = 0;
  for (size_t id = 0; id < markers.size(); ++id) {
    if (markers[id].found) continue;
    const std::string bytes = encodeMarker(id);
    const size_t at = raw.find(bytes);
    if (at == std::string::npos) continue;
    raw.erase(at, bytes.size());
    size_t lineStart = 0;
    if (at > 0) {
      const size_t lf = raw.rfind('\n', at - 1);
      lineStart = lf == std::string::npos ? 0 : lf + 1;
    }
    raw.insert(lineStart, bytes + "\n");
    ++moved;
  }
  return moved;
}

struct Cut {
  int32_t word;
  int32_t offset;
};

TemplateSpan spanFrom(const std::vector<std::string>& words, const MarkerPosition& s,
                      const MarkerPosition& e) {
  TemplateSpan span;
  auto size = [&](int32_t w) { return static_cast<int32_t>(words[static_cast<size_t>(w)].size()); };
  if (!s.free && !e.free && s.word == e.word && s.offset == e.offset) {
    // Empty, and glued to a word: its text would be part of that word.
    span.first = s.word;
    span.last = s.word + 1;
    span.startCut = span.endCut = s.offset;
    return span;
  }
  Cut start{s.word, s.offset};
  if (!s.free && s.offset == size(s.word)) start = {s.word + 1, 0};
  Cut end{e.word, e.offset};
  if (!e.free && e.offset == size(e.word)) end = {e.word + 1, 0};
  span.first = start.word;
  span.startCut = start.offset;
  span.last = end.offset > 0 ? end.word + 1 : end.word;
  if (span.last < span.first) span.last = span.first;
  span.endCut = span.last > span.first ? (end.offset > 0 ? end.offset : size(span.last - 1)) : 0;
  if (span.last == span.first) span.startCut = 0;
  return span;
}

int64_t codePoints(std::string_view s) {
  int64_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Moves marker positions from the words of the marked rendering onto those of the plain one
// through a diff of the two: a marker in a word that both have keeps its offset there; one in a
// word that only the marked rendering has (a marker at a line start can keep a line that the
// normalization deletes from the plain text) stands where that word would have been.
void mapMarkers(const std::vector<std::string>& marked, const std::vector<std::string>& plain,
                std::vector<MarkerPosition>& markers) {
  if (marked == plain) return;
  std::unordered_map<std::string_view, int32_t> ids;
  auto id = [&](std::string_view w) {
    return ids.try_emplace(w, static_cast<int32_t>(ids.size())).first->second;
  };
  std::vector<int32_t> a, b;
  for (const std::string& w : marked) a.push_back(id(w));
  for (const std::string& w : plain) b.push_back(id(w));
  namespace db = licensedb::internal::db;
  const std::vector<db::Edit> script =
      db::DiffSymbols(a, b, db::Deadline::max(), db::kDiffStepsPerSymbol);
  std::vector<int32_t> same(marked.size(), -1);
  std::vector<int32_t> before(marked.size() + 1, static_cast<int32_t>(plain.size()));
  for (const db::Edit& e : script) {
    if (e.op == db::Operation::kInsert) continue;
    for (int32_t k = 0; k < e.len; ++k) {
      const auto i = static_cast<size_t>(e.pos1 + k);
      before[i] = e.op == db::Operation::kEqual ? e.pos2 + k : e.pos2;
      if (e.op == db::Operation::kEqual) same[i] = e.pos2 + k;
    }
  }
  for (MarkerPosition& p : markers) {
    if (!p.found) continue;
    const auto w = static_cast<size_t>(p.word);
    if (!p.free && same[w] >= 0) {
      p.word = same[w];
    } else {
      p = {true, true, before[w], 0};
    }
  }
}

// Renders `node`'s content and reads its spans back from the normalized text: the words are
// those of the plain rendering, and the spans are placed on them through the marked one.
Template renderTemplate(const pugi::xml_node& node) {
  namespace normalize = licensedb::internal::normalize;
  Renderer r;
  r.Children(node);
  Template t;
  t.notes = std::move(r.Notes());
  if (r.Overflow()) t.notes.push_back("more spans than markers: the rest are left out");
  const std::vector<RawSpan>& raw = r.Spans();
  std::string text = r.Text();
  std::vector<std::string> marked;
  std::vector<MarkerPosition> markers;
  readMarkers(normalize::LicenseText(text, 1), 2 * raw.size(), marked, markers);
  if (const int moved = relocateLost(text, markers); moved > 0) {
    readMarkers(normalize::LicenseText(text, 1), 2 * raw.size(), marked, markers);
    t.notes.push_back(
        std::to_string(moved) +
        " span ends stood on lines that the normalization deleted; placed where those lines were");
  }
  std::vector<MarkerPosition> none;
  readMarkers(normalize::LicenseText(r.PlainText(), 1), 0, t.words, none);
  mapMarkers(marked, t.words, markers);
  for (size_t k = 0; k < raw.size(); ++k) {
    const MarkerPosition& s = markers[2 * k];
    const MarkerPosition& e = markers[2 * k + 1];
    if (!s.found || !e.found) {
      t.notes.push_back(std::string(KindName(raw[k].kind)) + " span " + std::to_string(k) +
                        ": marker lost in normalization");
      continue;
    }
    TemplateSpan span = spanFrom(t.words, s, e);
    span.kind = raw[k].kind;
    span.match = raw[k].match;
    span.name = raw[k].name;
    span.textless = raw[k].textless;
    span.order = static_cast<int32_t>(k);
    t.spans.push_back(std::move(span));
  }
  return t;
}

api::Expected<pugi::xml_node> licenseElement(pugi::xml_document& doc, std::string_view xml) {
  const pugi::xml_parse_result parsed = doc.load_buffer(
      xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  if (!parsed) {
    return api::Fail("parse: " + std::string(parsed.description()) + " at offset " +
                     std::to_string(parsed.offset));
  }
  const pugi::xml_node root = doc.document_element();
  pugi::xml_node element = root.child("license");
  if (!element) element = root.child("exception");
  if (!element) return api::Fail("no <license> or <exception> element");
  return element;
}

}  // namespace

std::string_view KindName(SpanKind kind) {
  switch (kind) {
    case SpanKind::kTitle:
      return "title";
    case SpanKind::kCopyright:
      return "copyright";
    case SpanKind::kOptional:
      return "optional";
    case SpanKind::kAlt:
      return "alt";
    case SpanKind::kBullet:
      return "bullet";
    case SpanKind::kHeader:
      return "header";
  }
  return "?";
}

bool IsPartial(const Template& t, const TemplateSpan& span) {
  if (span.last <= span.first) return false;
  return span.startCut > 0 ||
         static_cast<size_t>(span.endCut) < t.words[static_cast<size_t>(span.last - 1)].size();
}

PartialChars CharsOf(const Template& t, const TemplateSpan& span) {
  PartialChars out;
  if (span.last <= span.first) return out;
  for (int32_t w = span.first; w < span.last; ++w) {
    out.whole += codePoints(t.words[static_cast<size_t>(w)]) + (w > span.first ? 1 : 0);
  }
  const std::string_view first = t.words[static_cast<size_t>(span.first)];
  const std::string_view last = t.words[static_cast<size_t>(span.last - 1)];
  const auto startCut = static_cast<size_t>(span.startCut);
  const auto endCut = static_cast<size_t>(span.endCut);
  if (span.last - span.first == 1) {
    out.inside = codePoints(first.substr(startCut, endCut - std::min(endCut, startCut)));
    return out;
  }
  out.inside = codePoints(first.substr(startCut)) + 1 + codePoints(last.substr(0, endCut));
  for (int32_t w = span.first + 1; w + 1 < span.last; ++w) {
    out.inside += codePoints(t.words[static_cast<size_t>(w)]) + 1;
  }
  return out;
}

std::string DescribeTemplate(const Template& t) {
  // Marks between words (boundary w) and inside words (word w, offset); at one place closings
  // come first, then openings in document order.
  struct Mark {
    int32_t word;
    bool inside;
    int32_t offset;
    bool opens;
    std::string text;
  };
  std::vector<Mark> marks;
  for (const TemplateSpan& s : t.spans) {
    const std::string kind(KindName(s.kind));
    if (s.first == s.last) {
      marks.push_back({s.first, false, 0, true, "[" + kind + "] "});
    } else if (s.last - s.first == 1 && s.startCut == s.endCut) {
      marks.push_back({s.first, true, s.startCut, true, "[" + kind + "||]"});
    } else if (IsPartial(t, s)) {
      marks.push_back({s.first, true, s.startCut, true, "[" + kind + "|"});
      marks.push_back({s.last - 1, true, s.endCut, false, "|]"});
    } else {
      marks.push_back({s.first, false, 0, true, "[" + kind + " "});
      marks.push_back({s.last, false, 0, false, " ]"});
    }
  }
  std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
    if (a.word != b.word) return a.word < b.word;
    if (a.inside != b.inside) return !a.inside;
    if (a.offset != b.offset) return a.offset < b.offset;
    return !a.opens && b.opens;
  });
  std::string out;
  size_t k = 0;
  for (size_t w = 0;; ++w) {
    for (; k < marks.size() && static_cast<size_t>(marks[k].word) == w && !marks[k].inside &&
           !marks[k].opens;
         ++k) {
      out += marks[k].text;
    }
    if (w == t.words.size()) break;
    if (w > 0) out += ' ';
    for (; k < marks.size() && static_cast<size_t>(marks[k].word) == w && !marks[k].inside; ++k) {
      out += marks[k].text;
    }
    const std::string_view word = t.words[w];
    size_t done = 0;
    for (; k < marks.size() && static_cast<size_t>(marks[k].word) == w; ++k) {
      const auto at = std::min(word.size(), static_cast<size_t>(marks[k].offset));
      out.append(word.substr(done, at - done));
      done = at;
      out += marks[k].text;
    }
    out.append(word.substr(done));
  }
  return out;
}

api::Expected<LicenseTemplate> ReadLicenseTemplate(std::string_view xml) {
  pugi::xml_document doc;
  auto element = licenseElement(doc, xml);
  if (!element) return api::Fail(element.error());
  LicenseTemplate out;
  out.id = element->attribute("licenseId").value();
  out.deprecated = !element->attribute("deprecatedVersion").empty() ||
                   element->attribute("isDeprecated").as_bool();
  const pugi::xml_node text = element->child("text");
  if (!text) return api::Fail("no <text>");
  out.text = renderTemplate(text);
  if (const pugi::xml_node header = element->child("standardLicenseHeader")) {
    out.header = renderTemplate(header);
  }
  return out;
}

api::Expected<std::string> RenderForTest(std::string_view xml) {
  pugi::xml_document doc;
  auto element = licenseElement(doc, xml);
  if (!element) return api::Fail(element.error());
  Renderer r;
  r.Children(element->child("text"));
  return r.Text();
}

}  // namespace verdaxis::tools::templates
