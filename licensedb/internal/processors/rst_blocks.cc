// The block structure of reStructuredText: sections, paragraphs, lists, literal blocks, explicit
// markup (targets, substitutions, directives), parsed into the document's events.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/internal/processors/rst_internal.h"

namespace licensedb::internal::processors::rst {

// Turns lines into events and fills the tables of targets and substitutions. Blocks walks one
// vector of lines, deals with blank and indented runs itself and passes the rest to BodyElement,
// which picks the method for the construct; that method writes its output and returns the index of
// the first line it did not use. Content inside a construct goes back through Nested into Blocks
// with its indentation stripped. Output grows arena_, so an unchanged arena_.size() also shows
// that nothing was written between two constructs. Resolve and the other lookups need complete
// tables, so they belong after Parse.
const std::string* Document::Resolve(std::string name) const {
  // The hop limit ends alias cycles: with a pointing to b and b to a, the loop runs out and the
  // name counts as undefined.
  for (int hop = 0; hop < kMaxAliasHops; ++hop) {
    auto it = targets_.find(name);
    if (it == targets_.end()) return nullptr;
    if (!it->second.alias) return &it->second.value;
    name = it->second.value;
  }
  return nullptr;
}

// Gives null for an empty target. A target that is not a reference comes back as a pointer to the
// argument itself, so the caller's string must outlive the result.
const std::string* Document::ResolveImageTarget(const std::string& target) const {
  // A lone "_" is too short to be a reference and is taken as a URI. "logo_" looks up "logo", and
  // "`my logo`_" looks up "my logo".
  if (target.size() < 2 || target.back() != '_') return target.empty() ? nullptr : &target;
  std::string_view ref = std::string_view(target).substr(0, target.size() - 1);
  if (ref.size() >= 2 && ref.front() == '`' && ref.back() == '`') {
    ref = ref.substr(1, ref.size() - 2);
  }
  return Resolve(normalizeName(ref));
}

// Anonymous references pair with anonymous targets by position, so this must be called once per
// reference, in document order. An alias that does not resolve still uses up its target.
const std::string* Document::NextAnonymous() {
  if (nextAnonymous_ >= anonymous_.size()) return nullptr;
  const Target& t = anonymous_[nextAnonymous_++];
  if (!t.alias) return &t.value;
  return Resolve(t.value);
}

void Document::Parse(std::string_view source) {
  std::vector<Line> lines = splitLines(source);
  arena_.reserve(source.size() + source.size() / 2 + 64);
  events_.reserve(source.size() / 64 + 16);
  Blocks(lines, 0);
}

// Takes the caller's own depth and adds the level here, so callers pass theirs on unchanged. The
// limit bounds the recursion between Blocks and the construct methods; beyond it, text is kept but
// block markup is no longer recognised.
void Document::Nested(const std::vector<Line>& lines, int depth) {
  if (depth + 1 >= kMaxDepth) {
    Flat(lines);
  } else {
    Blocks(lines, depth + 1);
  }
}

// Paragraphs of the lines as they stand, for content nested too deeply to parse.
void Document::Flat(const std::vector<Line>& lines) {
  size_t k = 0;
  while (k < lines.size()) {
    if (lines[k].Blank()) {
      ++k;
      continue;
    }
    Markup("<p>");
    size_t off = arena_.size();
    for (bool first = true; k < lines.size() && !lines[k].Blank(); ++k, first = false) {
      if (!first) arena_ += '\n';
      arena_.append(lines[k].text());
    }
    // Inline markup is still rendered in these paragraphs; it is only the block structure that is
    // given up.
    EndText(Event::kInline, off);
    Markup("</p>\n");
  }
}

void Document::Blocks(const std::vector<Line>& lines, int depth) {
  const size_t n = lines.size();
  size_t i = 0;
  bool literalNext = false;  // the previous paragraph ended with "::"
  // Lives for one pass over `lines` and is shared by the simple tables in it; nested content gets
  // a cache of its own.
  ScanCache tableEnd;
  while (i < n) {
    const Line& line = lines[i];
    if (line.Blank()) {
      // Blank lines leave literalNext set, so a literal block may follow its "::" after a gap.
      ++i;
      continue;
    }
    if (line.indent() > 0) {
      size_t j = indentedEnd(lines, i);
      if (literalNext) {
        Literal(lines, i, j, "<pre class=\"literal-block\">");
      } else {
        Markup("<blockquote>\n");
        Nested(strip(lines, i, j), depth);
        Markup("</blockquote>\n");
      }
      literalNext = false;
      i = j;
      continue;
    }
    if (literalNext) {
      // Cleared before the test, so that a line which does not open a quoted block is parsed as an
      // ordinary element.
      literalNext = false;
      // A quoted literal block: unindented lines that all begin with the same punctuation.
      char q = line.text()[0];
      if (isAdornmentChar(q)) {
        size_t j = i;
        while (j < n && !lines[j].Blank() && lines[j].indent() == 0 && lines[j].text()[0] == q) ++j;
        // The quoting character stays in the text: after "::", the lines "> a" and "> b" are
        // written with their ">".
        Literal(lines, i, j, "<pre class=\"literal-block\">");
        i = j;
        continue;
      }
    }
    i = BodyElement(lines, i, depth, literalNext, tableEnd);
  }
}

// Needs a line that is neither blank nor indented, since it reads the first character unchecked.
// The result must be greater than `i`, or the loop in Blocks would not advance. A construct that
// does not match falls through to the tests for titles, transitions, definitions and finally
// paragraphs.
size_t Document::BodyElement(const std::vector<Line>& lines, size_t i, int depth, bool& literalNext,
                             ScanCache& tableEnd) {
  const size_t n = lines.size();
  std::string_view t = lines[i].text();
  // Unsigned, because where plain char is signed a byte such as 0xE2 would be negative and its
  // case would not match.
  const unsigned char c0 = t[0];
  // Most lines begin with a letter; only the constructs that can start with the line's first
  // character are tried.
  if (has(c0, kAlnum) || c0 == '(' || c0 == '#') {
    if (auto e = parseEnumerator(t, nullptr)) {
      // As in "A. Smith wrote", an enumerator followed by an unindented line of other text is
      // not a list.
      bool list = i + 1 == n || lines[i + 1].Blank() || lines[i + 1].indent() > 0 ||
                  parseEnumerator(lines[i + 1].text(), &*e).has_value();
      if (list) return EnumeratedList(lines, i, *e, depth);
    }
  } else {
    switch (c0) {
      case '*':
      case '+':
      case '-':
      case 0xE2:
        if (bulletLength(t) != 0) return BulletList(lines, i, depth);
        // Tried after the bullet, since both begin with "+": "+ item" is a list, "+---+" a table.
        if (c0 == '+' && isGridTableBorder(t)) return GridTable(lines, i, depth);
        break;
      case ':':
        if (fieldMarkerEnd(t) != 0) return FieldList(lines, i, depth);
        break;
      case '>':
        // A doctest block runs to the next blank line whatever the indentation, so expected output
        // without a prompt stays in it.
        if (t.starts_with(">>>") && (t.size() == 3 || t[3] == ' ')) {
          size_t j = i;
          while (j < n && !lines[j].Blank()) ++j;
          Literal(lines, i, j, "<pre class=\"doctest-block\">");
          return j;
        }
        break;
      case '|':
        // The space is required so that a paragraph opening with a substitution, as in "|name|
        // is", is not taken for a line block.
        if (t.size() == 1 || t[1] == ' ') return LineBlock(lines, i);
        break;
      case '=':
        if (isSimpleTableBorder(t)) return SimpleTable(lines, i, depth, tableEnd);
        break;
      case '.':
        if (t.size() >= 2 && t[1] == '.' && (t.size() == 2 || t[2] == ' ' || t[2] == '\t')) {
          return Explicit(lines, i, depth);
        }
        break;
      case '_':
        if (t == "__" || t.starts_with("__ ")) {
          size_t j = indentedEnd(lines, i + 1);
          HyperlinkTarget(trimLeft(t.substr(2)), strip(lines, i + 1, j), true);
          return j;
        }
        break;
      default:
        break;
    }
  }
  if (isAdornment(t)) {
    const char a = t[0];
    // An overlined title: the rule, the text, then a rule of the same character. The text may be
    // indented, and the lengths of the rules are not compared.
    if (i + 2 < n && !lines[i + 1].Blank() && lines[i + 2].indent() == 0 &&
        isAdornment(lines[i + 2].text()) && lines[i + 2].text()[0] == a) {
      Title(lines[i + 1].text(), a, true, depth);
      return i + 3;
    }
    // A rule on its own is a transition if it has at least four characters and a blank line or the
    // end after it. A shorter one, or one with text right below, is paragraph text.
    if (t.size() >= 4 && (i + 1 == n || lines[i + 1].Blank())) {
      Markup("<hr />\n");
      return i + 1;
    }
    return Paragraph(lines, i, literalNext);
  }
  // An underline shorter than its title still counts from four characters on. "Hi" over "==" is a
  // title because 2 covers the width of 2; "Title" over "===" is a paragraph, as 3 is less than
  // both 4 and 5.
  if (i + 1 < n && lines[i + 1].indent() == 0 && isAdornment(lines[i + 1].text()) &&
      (lines[i + 1].text().size() >= 4 || lines[i + 1].text().size() >= width(t))) {
    Title(t, lines[i + 1].text()[0], false, depth);
    return i + 2;
  }
  // A line ending in "::" is kept out, so that "Example::" with indented code below becomes a
  // paragraph and a literal block instead of a term and its definition.
  if (i + 1 < n && !lines[i + 1].Blank() && lines[i + 1].indent() > 0 && !t.ends_with("::")) {
    return DefinitionItem(lines, i, depth);
  }
  return Paragraph(lines, i, literalNext);
}

// A paragraph runs to the next blank or indented line. A final "::" announces a literal block
// and is written as rST does: "text::" gives "text:", "text ::" gives "text", "::" gives nothing.
size_t Document::Paragraph(const std::vector<Line>& lines, size_t i, bool& literalNext) {
  size_t j = i + 1;
  while (j < lines.size() && !lines[j].Blank() && lines[j].indent() == 0) ++j;
  literalNext = lines[j - 1].text().ends_with("::");
  // No empty paragraph is written for a lone "::", but literalNext is already set for the caller.
  if (j == i + 1 && lines[i].text() == "::") return j;
  Markup("<p>");
  size_t off = arena_.size();
  for (size_t k = i; k < j; ++k) {
    std::string_view tx = lines[k].text();
    if (k + 1 == j && literalNext) {
      if (tx.size() == 2) {
        tx = {};
      } else if (isSpace(tx[tx.size() - 3])) {
        tx = trimRight(tx.substr(0, tx.size() - 2));
      } else {
        tx.remove_suffix(1);
      }
    }
    // Skipping the emptied line also skips its newline: "text" followed by "::" gives just "text".
    if (tx.empty()) continue;
    if (arena_.size() > off) arena_ += '\n';
    arena_.append(tx);
  }
  EndText(Event::kInline, off);
  Markup("</p>\n");
  return j;
}

void Document::Title(std::string_view text, char adornment, bool overline, int depth) {
  static constexpr std::string_view kOpen[] = {"<h1>", "<h2>", "<h3>", "<h4>", "<h5>", "<h6>"};
  static constexpr std::string_view kClose[] = {"</h1>\n", "</h2>\n", "</h3>\n",
                                                "</h4>\n", "</h5>\n", "</h6>\n"};
  text = trim(text);
  // Returns before titleStyles_ is touched, so a title inside a list or quote does not shift the
  // levels of the real sections.
  if (depth > 0) {  // sections only stand at the top level; elsewhere the title is a paragraph
    Markup("<p>");
    Text(Event::kInline, text);
    Markup("</p>\n");
    return;
  }
  // The same character with and without an overline makes two styles. If the first title has "="
  // above and below and the next only "=" below, they become h1 and h2.
  auto style = std::pair{adornment, overline};
  size_t level = std::find(titleStyles_.begin(), titleStyles_.end(), style) - titleStyles_.begin();
  if (level == titleStyles_.size()) titleStyles_.push_back(style);
  // The seventh and later styles share h6 with the sixth.
  level = std::min<size_t>(level, 5);
  Markup(kOpen[level]);
  Text(Event::kInline, text);
  Markup(kClose[level]);
}

size_t Document::BulletList(const std::vector<Line>& lines, size_t i, int depth) {
  const size_t n = lines.size();
  size_t len = bulletLength(lines[i].text());
  std::string_view bullet = lines[i].text().substr(0, len);
  Markup("<ul>\n");
  while (true) {
    std::string_view first = trimLeft(lines[i].text().substr(len));
    size_t j = indentedEnd(lines, i + 1);
    Markup("<li>");
    // The text after the bullet becomes the first line of the item's content, ahead of the
    // indented lines, so an item can itself open with a list or another block.
    Nested(strip(lines, i + 1, j, first), depth);
    Markup("</li>\n");
    size_t k = j;
    while (k < n && lines[k].Blank()) ++k;
    // Another item must use the very same bullet: "* b" after "- a" ends this list, and Blocks
    // then starts a new one. Blank lines between items do not end it.
    if (k >= n || lines[k].indent() != 0 || bulletLength(lines[k].text()) != len ||
        !lines[k].text().starts_with(bullet)) {
      i = j;
      break;
    }
    i = k;
  }
  Markup("</ul>\n");
  return i;
}

size_t Document::EnumeratedList(const std::vector<Line>& lines, size_t i, Enumerator e, int depth) {
  const size_t n = lines.size();
  std::string open = "<ol class=\"";
  switch (e.sequence) {
    case Sequence::kArabic:
    case Sequence::kAuto:
      open += "arabic";
      break;
    case Sequence::kLowerAlpha:
      open += "loweralpha";
      break;
    case Sequence::kUpperAlpha:
      open += "upperalpha";
      break;
    case Sequence::kLowerRoman:
      open += "lowerroman";
      break;
    case Sequence::kUpperRoman:
      open += "upperroman";
      break;
  }
  open += '"';
  // A list that begins with "3." gets start="3"; the attribute is left out for 1, which is the
  // HTML default.
  if (e.ordinal != 1) open += " start=\"" + std::to_string(e.ordinal) + "\"";
  open += ">\n";
  Markup(open);
  while (true) {
    std::string_view first = lines[i].text().substr(e.textStart);
    size_t j = indentedEnd(lines, i + 1);
    Markup("<li>");
    Nested(strip(lines, i + 1, j, first), depth);
    Markup("</li>\n");
    size_t k = j;
    while (k < n && lines[k].Blank()) ++k;
    std::optional<Enumerator> next;
    // Parsed against the previous item's enumerator, which is why `e` moves on with each item.
    if (k < n && lines[k].indent() == 0) next = parseEnumerator(lines[k].text(), &e);
    // The rule of BodyElement for "A. Smith wrote" applies to later items too: an enumerator with
    // unindented plain text below it ends the list.
    if (next && k + 1 < n && !lines[k + 1].Blank() && lines[k + 1].indent() == 0 &&
        !parseEnumerator(lines[k + 1].text(), &*next)) {
      next.reset();
    }
    if (!next) {
      i = j;
      break;
    }
    e = *next;
    i = k;
  }
  Markup("</ol>\n");
  return i;
}

size_t Document::FieldList(const std::vector<Line>& lines, size_t i, int depth) {
  const size_t n = lines.size();
  Markup("<dl class=\"field-list\">\n");
  while (true) {
    std::string_view t = lines[i].text();
    // The index of the closing colon; 0 can mean "no marker" because the opening colon stands
    // there. For ":Author: Me" it is 7, so the name is the 6 characters from 1 and the body starts
    // after 7.
    size_t end = fieldMarkerEnd(t);
    Markup("<dt>");
    Text(Event::kInline, t.substr(1, end - 1));
    Markup("</dt>\n<dd>");
    size_t j = indentedEnd(lines, i + 1);
    Nested(strip(lines, i + 1, j, trimLeft(t.substr(end + 1))), depth);
    Markup("</dd>\n");
    size_t k = j;
    while (k < n && lines[k].Blank()) ++k;
    if (k >= n || lines[k].indent() != 0 || fieldMarkerEnd(lines[k].text()) == 0) {
      i = j;
      break;
    }
    i = k;
  }
  Markup("</dl>\n");
  return i;
}

// A term line followed by an indented definition. Consecutive items share one list: the end of
// the previous item's list is taken back when nothing came between.
size_t Document::DefinitionItem(const std::vector<Line>& lines, size_t i, int depth) {
  constexpr std::string_view kEnd = "</dl>\n";
  // Comments and targets write nothing to arena_, so they do not split a list. A list nested in a
  // definition is followed by "</dd>", which moves the size on and keeps the outer item from
  // joining it.
  if (arena_.size() == defListEnd_ && events_.back().kind == Event::kMarkup &&
      events_.back().len >= kEnd.size()) {
    arena_.resize(arena_.size() - kEnd.size());
    events_.back().len -= kEnd.size();
    // The closing tag may be a whole event or the tail of a longer one; an event left without text
    // is removed.
    if (events_.back().len == 0) events_.pop_back();
  } else {
    Markup("<dl>\n");
  }
  Markup("<dt>");
  Text(Event::kInline, lines[i].text());
  Markup("</dt>\n<dd>");
  size_t j = indentedEnd(lines, i + 1);
  Nested(strip(lines, i + 1, j), depth);
  Markup("</dd>\n");
  Markup(kEnd);
  defListEnd_ = arena_.size();
  return j;
}

size_t Document::LineBlock(const std::vector<Line>& lines, size_t i) {
  const size_t n = lines.size();
  Markup("<div class=\"line-block\">\n");
  while (i < n && !lines[i].Blank()) {
    std::string_view t = lines[i].text();
    if (lines[i].indent() != 0 || !(t == "|" || t.starts_with("| "))) break;
    std::string_view first = trimLeft(t.substr(1));
    ++i;
    // An empty line is written as a break only if no indented continuation follows; otherwise the
    // continuation supplies its text.
    if (first.empty() && (i >= n || lines[i].Blank() || lines[i].indent() == 0)) {
      Markup("<div class=\"line\"><br /></div>\n");
      continue;
    }
    Markup("<div class=\"line\">");
    size_t off = arena_.size();
    arena_.append(first);
    for (; i < n && !lines[i].Blank() && lines[i].indent() > 0; ++i) {
      // Continuation lines are joined with a space, but none is put before the first text when the
      // marker line was empty.
      if (arena_.size() > off) arena_ += ' ';
      arena_.append(lines[i].text());
    }
    EndText(Event::kInline, off);
    Markup("</div>\n");
  }
  Markup("</div>\n");
  return i;
}

void Document::Literal(const std::vector<Line>& lines, size_t from, size_t to,
                       std::string_view open, Event::Kind kind) {
  // Stays SIZE_MAX if every line is blank, which does no harm as the subtraction below is reached
  // only for lines with text.
  size_t min = SIZE_MAX;
  for (size_t k = from; k < to; ++k) {
    if (!lines[k].Blank()) min = std::min(min, lines[k].indent());
  }
  Markup(open);
  size_t off = arena_.size();
  for (size_t k = from; k < to; ++k) {
    if (k > from) arena_ += '\n';
    if (lines[k].Blank()) continue;
    // Only indentation beyond the least indented line is kept: indents of 4 and 8 give 0 and 4
    // spaces. The cap keeps the output from growing with extreme indentation.
    arena_.append(std::min(lines[k].indent() - min, kMaxLiteralIndent), ' ');
    arena_.append(lines[k].text());
  }
  EndText(kind, off);
  Markup("</pre>\n");
}

size_t Document::Explicit(const std::vector<Line>& lines, size_t i, int depth) {
  std::string_view rest = trimLeft(lines[i].text().substr(2));
  // An empty comment followed by a blank line ends there; it separates block quotes.
  if (rest.empty() && (i + 1 >= lines.size() || lines[i + 1].Blank())) return i + 1;
  size_t j = indentedEnd(lines, i + 1);
  std::vector<Line> body = strip(lines, i + 1, j);
  if (rest.starts_with('_')) {
    HyperlinkTarget(rest.substr(1), body, false);
  } else if (rest.starts_with('[')) {
    size_t close = rest.find(']');
    // "[]" and an unclosed bracket give no output. The label is written with its brackets and as
    // plain text, so "[1]" appears as it stands.
    if (close != std::string_view::npos && close > 1) {
      Markup("<dl class=\"footnote\">\n<dt>");
      Text(Event::kText, rest.substr(0, close + 1));
      Markup("</dt>\n<dd>");
      Nested(strip(lines, i + 1, j, trimLeft(rest.substr(close + 1))), depth);
      Markup("</dd>\n</dl>\n");
    }
  } else if (rest.starts_with('|')) {
    SubstitutionDefinition(rest, body);
  } else if (auto d = splitDirective(rest)) {
    if (const DirectiveInfo* info = findDirective(d->first)) {
      Directive(*info, d->second, body, depth);
    }
  }
  // Anything else is a comment, and directives not known to carry text drop out.
  return j;
}

// `marker` is the text after ".. _", or after "__" for the short anonymous form. Writes no events,
// only table entries; a marker that does not have the form of a target is dropped like a comment.
void Document::HyperlinkTarget(std::string_view marker, const std::vector<Line>& body,
                               bool anonymous) {
  std::string_view name;
  std::string_view uriFirst;
  if (anonymous) {
    uriFirst = marker;
  } else if (marker.starts_with("_:") || marker == "_") {
    anonymous = true;
    // For a bare "_" the start is clamped to 1, giving an empty string, and the URI can then come
    // from the body lines.
    uriFirst = marker.substr(std::min<size_t>(2, marker.size()));
  } else if (marker.starts_with('`')) {
    size_t close = marker.find('`', 1);
    // Backquotes let a name contain a colon followed by a space, so the name ends at the closing
    // quote, which a colon must follow.
    if (close == std::string_view::npos || close + 1 >= marker.size() || marker[close + 1] != ':') {
      return;
    }
    name = marker.substr(1, close - 1);
    uriFirst = marker.substr(close + 2);
  } else {
    size_t k = 0;
    for (; k < marker.size(); ++k) {
      if (marker[k] == ':' && (k == 0 || marker[k - 1] != '\\') &&
          (k + 1 == marker.size() || isSpace(marker[k + 1]))) {
        break;
      }
    }
    if (k == marker.size()) return;  // not a target: a comment
    name = marker.substr(0, k);
    uriFirst = marker.substr(k + 1);
  }
  std::string raw(trim(uriFirst));
  // Lines are joined without a space, since a long URI may be split over several.
  for (const Line& l : body) raw.append(l.text());
  std::string uri = cleanUri(raw);
  if (uri.empty()) {
    if (!anonymous) {
      // Names left waiting from before some other output are stale, as only targets with nothing
      // written between them form a chain.
      if (pendingStamp_ != arena_.size()) pendingTargets_.clear();
      pendingTargets_.push_back(normalizeName(name));
      pendingStamp_ = arena_.size();
    }
    return;
  }
  Target target;
  // The escape is looked for in `raw`, the text before cleanUri. An unescaped final "_" makes the
  // target an alias, which Resolve follows once all names are known.
  if (uri.size() > 1 && uri.back() == '_' && !raw.ends_with("\\_")) {
    std::string_view ref = std::string_view(uri).substr(0, uri.size() - 1);
    if (ref.size() >= 2 && ref.front() == '`' && ref.back() == '`') {
      ref = ref.substr(1, ref.size() - 2);
    }
    target = {normalizeName(ref), true};
  } else {
    target = {std::move(uri), false};
  }
  // Internal targets right before this one ("chained" targets) take its URI too.
  if (pendingStamp_ == arena_.size()) {
    for (std::string& p : pendingTargets_) targets_.try_emplace(std::move(p), target);
  }
  pendingTargets_.clear();
  if (anonymous) {
    anonymous_.push_back(std::move(target));
  } else {
    targets_.try_emplace(normalizeName(name), std::move(target));
  }
}

void Document::SubstitutionDefinition(std::string_view marker, const std::vector<Line>& body) {
  size_t close = marker.find('|', 1);
  // Rejects an unclosed name and the empty "||".
  if (close == std::string_view::npos || close == 1) return;
  std::string_view name = marker.substr(1, close - 1);
  if (isSpace(name.front()) || isSpace(name.back())) return;
  auto d = splitDirective(trimLeft(marker.substr(close + 1)));
  if (!d) return;
  std::string data(d->second);
  for (const Line& l : body) {
    if (l.Blank()) continue;
    if (!data.empty()) data += ' ';
    data.append(l.text());
  }
  std::string directive = lowerAscii(d->first);
  Substitution sub;
  if (directive == "replace") {
    sub = {std::move(data), true, {}};
  } else if (directive == "unicode") {
    sub = {decodeUnicode(data), false, {}};
  } else if (directive == "image") {
    sub.target = optionValue(body, "target");
  }  // date and the like give no text
  std::string key(name);
  // The first definition of a name wins. The folded table maps the lowercase name to the exact one
  // and is filled only for a new name; of names that differ just in case, it keeps the first.
  if (substitutions_.try_emplace(key, std::move(sub)).second) {
    substitutionsFolded_.try_emplace(lowerAscii(key), key);
  }
}

void Document::Directive(const DirectiveInfo& info, std::string_view args,
                         const std::vector<Line>& body, int depth) {
  // Splits the directive's lines into argument continuation lines, options (a field list right
  // after the arguments) and the content after them.
  auto contentStart = [&body](bool argumentLines) {
    // Returns body.size() when nothing follows, which makes the content empty. With argument lines
    // allowed, "more title", ":class: x", a blank line and "text" give 3. Indented lines among the
    // options count as their continuation.
    size_t k = 0;
    if (argumentLines) {
      while (k < body.size() && !body[k].Blank() && fieldMarkerEnd(body[k].text()) == 0) ++k;
    }
    while (k < body.size() && !body[k].Blank() &&
           (fieldMarkerEnd(body[k].text()) != 0 || body[k].indent() > 0)) {
      ++k;
    }
    while (k < body.size() && body[k].Blank()) ++k;
    return k;
  };
  auto content = [&body](size_t from) {
    return std::vector<Line>(body.begin() + static_cast<std::ptrdiff_t>(from), body.end());
  };
  switch (info.kind) {
    case DirectiveKind::kDrop:
      return;
    case DirectiveKind::kImage: {
      std::string target = optionValue(body, "target");
      if (!target.empty()) {
        Markup("<p>");
        // The target is stored unresolved, because the document may define it further down.
        Text(Event::kImageLink, target);
        Markup("</p>\n");
      }
      return;
    }
    case DirectiveKind::kAdmonition: {
      std::string open = "<div class=\"admonition ";
      open.append(info.name);
      open += "\">\n<p class=\"admonition-title\">";
      Markup(open);
      // Goes out as markup like the tags around it, so a label must already be valid HTML.
      Markup(info.label);
      Markup("</p>\n");
      std::vector<Line> c;
      if (!args.empty()) {
        c.push_back({args, 0});
        c.insert(c.end(), body.begin(), body.end());
      } else {
        c = content(contentStart(false));
      }
      Nested(c, depth);
      Markup("</div>\n");
      return;
    }
    case DirectiveKind::kTitledAdmonition:
    case DirectiveKind::kTitledBody: {
      size_t start = contentStart(true);
      std::string title(args);
      // Stops by the same test as the argument part of contentStart(true); the two must agree, or
      // title lines would be lost or appear again in the content.
      for (size_t k = 0; k < body.size() && !body[k].Blank() && fieldMarkerEnd(body[k].text()) == 0;
           ++k) {
        title += ' ';
        title.append(body[k].text());
      }
      Markup(info.kind == DirectiveKind::kTitledAdmonition ? "<div class=\"admonition\">\n"
                                                           : "<div class=\"topic\">\n");
      if (!trim(title).empty()) {
        Markup("<p class=\"title\">");
        Text(Event::kInline, trim(title));
        Markup("</p>\n");
      }
      Nested(content(start), depth);
      Markup("</div>\n");
      return;
    }
    case DirectiveKind::kBody:
      Markup("<div>\n");
      // The directive's arguments and options are not written, just the content after them.
      Nested(content(contentStart(true)), depth);
      Markup("</div>\n");
      return;
    case DirectiveKind::kCsvTable:
      CsvTable(content(contentStart(true)));
      return;
    case DirectiveKind::kArgument:
      if (!args.empty()) {
        Markup("<p class=\"rubric\">");
        Text(Event::kInline, args);
        Markup("</p>\n");
      }
      return;
    case DirectiveKind::kCode:
    case DirectiveKind::kParsedLiteral: {
      std::vector<Line> c = content(contentStart(false));
      bool parsed = info.kind == DirectiveKind::kParsedLiteral;
      // Formulas may stand on the directive's own line, as in ".. math:: a+b". For the other
      // directives here, arguments such as a language name leave no text.
      if (c.empty() && !args.empty() && info.name == "math") c.push_back({args, 0});
      if (!c.empty()) {
        // Parsed literals keep their line layout but have inline markup rendered; code is taken as
        // plain text.
        Literal(c, 0, c.size(), parsed ? "<pre class=\"parsed-literal\">" : "<pre class=\"code\">",
                parsed ? Event::kInline : Event::kText);
      }
      return;
    }
  }
}

}  // namespace licensedb::internal::processors::rst
