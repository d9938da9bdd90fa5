// Inline markup of reStructuredText: emphasis, literals, interpreted text and roles,
// references, substitutions and standalone links, rendered once all targets are known.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/internal/processors/rst_internal.h"

namespace licensedb::internal::processors::rst {

// Turns the events of a parsed Document into output, scanning each inline event once from left to
// right and writing through a sink. Run stops at special characters and hands each to a handler,
// which either writes a complete construct and moves seg_ past it, or returns a later index and
// leaves the characters as plain text. End-strings are looked up ahead through FindEnd, so nothing
// written has to be taken back. The renderers share the Document's targets, queue of anonymous
// targets and byte budget, so events must be rendered in document order, after parsing has
// collected the targets.
template <class Sink>
class InlineRenderer {
 public:
  InlineRenderer(Document& doc, std::string_view s, Sink& out, bool substitutions)
      : doc_(doc), s_(s), n_(s.size()), out_(out), substitutions_(substitutions), esc_(s.size()) {
    // Marks the character after each backslash that is not itself escaped. In "\\*" the first
    // backslash escapes the second, which is then skipped, so the star stays live markup. A
    // backslash that ends the text escapes nothing.
    for (size_t k = s_.find('\\'); k != std::string_view::npos && k + 1 < n_;
         k = s_.find('\\', k + 1)) {
      if (!esc_[k]) esc_[k + 1] = 1;
    }
  }

  void Run();

 private:
  enum EndKind { kEmphasisEnd, kStrongEnd, kLiteralEnd, kInterpretedEnd, kSubstitutionEnd, kKinds };
  enum class Interpreted { kPlain, kTarget };

  uint8_t At(size_t k) const { return static_cast<uint8_t>(s_[k]); }
  bool SuffixOk(size_t k) const { return k >= n_ || (has(At(k), kEndSuffix) && !esc_[k]); }
  bool StartOk(size_t i, size_t len) const;
  size_t ReferenceSuffix(size_t k) const;
  size_t RoleSuffix(size_t k) const;
  bool ValidEnd(EndKind kind, size_t p) const;
  size_t FindEnd(EndKind kind, size_t from);

  // Leaves seg_ where it is, so a caller must set it past whatever it writes next or the same text
  // comes out twice. Plain is enough here because Run flushes and steps over every '&', '<' and
  // '>', so a pending segment holds none.
  void FlushTo(size_t k) {
    if (k > seg_) out_.Plain(s_.substr(seg_, k - seg_));
  }
  void Content(size_t a, size_t b);
  // Backslashes stay as written here, unlike in Content; Text does the HTML escaping.
  void RawContent(size_t a, size_t b) { out_.Text(s_.substr(a, b - a)); }
  void Link(const std::string* href, size_t a, size_t b);

  size_t Star(size_t i);
  size_t Backtick(size_t i, size_t markupStart, std::string_view role, Interpreted what);
  size_t Bar(size_t i);
  size_t Underscore(size_t i);
  size_t Bracket(size_t i);
  size_t Colon(size_t i);
  size_t AtSign(size_t i);
  void Reference(size_t a, size_t b, bool anonymous);
  void Role(std::string_view role, size_t a, size_t b);

  Document& doc_;
  std::string_view s_;
  size_t n_;
  Sink& out_;
  bool substitutions_;
  std::vector<uint8_t> esc_;  // esc_[k]: character k is escaped by a backslash
  size_t seg_ = 0;            // start of the plain text not yet written
  struct EndCache {
    size_t lo = 0;
    size_t found = 0;
    bool valid = false;
  };
  std::array<EndCache, kKinds> cache_{};
};

// A start-string of `len` characters at i: preceded by the start of text, whitespace or opening
// punctuation, followed by non-whitespace, and not quoted like "(*)".
template <class Sink>
bool InlineRenderer<Sink>::StartOk(size_t i, size_t len) const {
  // The bounds test comes first, so a start-string at the very end of the text is rejected before
  // the character after it is read. Callers may read At(i + len) once this returns true.
  if (i + len >= n_ || isSpace(At(i + len))) return false;
  if (i == 0) return true;
  unsigned char prev = At(i - 1);
  return has(prev, kStartPrefix) && !quotes(prev, At(i + len));
}

// Length of a reference suffix ("_" or "__") at k.
template <class Sink>
size_t InlineRenderer<Sink>::ReferenceSuffix(size_t k) const {
  // In "name___" this gives 2 and the third underscore then fails SuffixOk, so such a run is not a
  // reference.
  if (k < n_ && s_[k] == '_' && !esc_[k]) return k + 1 < n_ && s_[k + 1] == '_' ? 2 : 1;
  return 0;
}

// Length of a role marker (":name:") at k. The name is letters and digits with isolated
// punctuation between them, so ":py:func:" is one role.
template <class Sink>
size_t InlineRenderer<Sink>::RoleSuffix(size_t k) const {
  if (k >= n_ || s_[k] != ':' || k + 1 >= n_ || !isNameChar(At(k + 1))) return 0;
  size_t j = k + 1;
  // For ":py:func:" at 0, j passes "py", takes the inner colon together with 'f', and stops at the
  // colon at 8, giving 9 with both colons counted. A closing colon directly followed by a letter
  // or digit reads as punctuation inside the name, so "`x`:sup:2" has no role. The opening colon
  // counts towards the limit, which leaves 63 characters for the name.
  while (j < n_ && j - k <= kMaxRoleName) {
    if (isNameChar(At(j))) {
      ++j;
    } else if (has(At(j), kRefPunct) && j + 1 < n_ && isNameChar(At(j + 1))) {
      j += 2;
    } else {
      break;
    }
  }
  return j < n_ && j - k <= kMaxRoleName && s_[j] == ':' ? j + 1 - k : 0;
}

template <class Sink>
bool InlineRenderer<Sink>::ValidEnd(EndKind kind, size_t p) const {
  // Content may not end in whitespace, so in "*a * b*" the middle star is passed over. The test
  // for 0 also protects the read of the previous character.
  if (p == 0 || isSpace(At(p - 1))) return false;
  switch (kind) {
    case kEmphasisEnd:
      return !esc_[p] && SuffixOk(p + 1);
    case kStrongEnd:
      return !esc_[p] && p + 1 < n_ && s_[p + 1] == '*' && SuffixOk(p + 2);
    case kLiteralEnd:  // backslashes are literal inside inline literals
      return p + 1 < n_ && s_[p + 1] == '`' && SuffixOk(p + 2);
    // Either a reference suffix or a role may follow, with the reference tried first. Backtick
    // repeats this choice to find where the construct ends, so the two must stay in step.
    case kInterpretedEnd: {
      if (esc_[p]) return false;
      size_t after = p + 1;
      size_t ref = ReferenceSuffix(after);
      after += ref != 0 ? ref : RoleSuffix(after);
      return SuffixOk(after);
    }
    case kSubstitutionEnd:
      return !esc_[p] && SuffixOk(p + 1 + ReferenceSuffix(p + 1));
    case kKinds:
      break;
  }
  return false;
}

// The first valid end-string of `kind` at or after `from`, or n_. Start-strings are met left to
// right, so each kind's queries only grow: remembering the last answer makes every kind's search
// cover the text once however many start-strings lack an end.
template <class Sink>
size_t InlineRenderer<Sink>::FindEnd(EndKind kind, size_t from) {
  if (from >= n_) return n_;
  EndCache& c = cache_[kind];
  // No valid end lies between lo and found, so any start in that range has the same answer. A
  // failed search stores n_, which settles later queries at once. A query from before lo is simply
  // searched afresh.
  if (c.valid && from >= c.lo && from <= c.found) return c.found;
  char key = kind == kEmphasisEnd || kind == kStrongEnd ? '*'
             : kind == kSubstitutionEnd                 ? '|'
                                                        : '`';
  size_t p = from;
  while (true) {
    p = s_.find(key, p);
    if (p == std::string_view::npos) {
      p = n_;
      break;
    }
    if (ValidEnd(kind, p)) break;
    ++p;
  }
  c = {from, p, true};
  return p;
}

// Text of markup content: backslash escapes resolved (an escaped blank disappears), HTML escaped.
template <class Sink>
void InlineRenderer<Sink>::Content(size_t a, size_t b) {
  size_t seg = a;
  for (size_t k = a; k < b; ++k) {
    unsigned char c = At(k);
    if (c == '\\' && !esc_[k]) {
      out_.Plain(s_.substr(seg, k - seg));
      seg = k + 1;
      if (k + 1 < b && isSpace(At(k + 1))) seg = ++k + 1;
    } else if (c == '&' || c == '<' || c == '>') {
      out_.Plain(s_.substr(seg, k - seg));
      out_.Char(c);
      seg = k + 1;
    }
  }
  if (seg < b) out_.Plain(s_.substr(seg, b - seg));
}

template <class Sink>
void InlineRenderer<Sink>::Link(const std::string* href, size_t a, size_t b) {
  // A null href means an unresolved name or a spent budget; the text is then kept without a link.
  if (href != nullptr && !href->empty()) {
    out_.StartLink(*href);
    Content(a, b);
    out_.End("a");
  } else {
    Content(a, b);
  }
}

template <class Sink>
void InlineRenderer<Sink>::Run() {
  size_t i = 0;
  while (i < n_) {
    unsigned char c = At(i);
    if (!has(c, kSpecial)) {
      ++i;
      continue;
    }
    // An escaped character loses its markup meaning and joins the pending text, but the three HTML
    // characters still have to go through Char.
    if (esc_[i]) {
      if (c == '&' || c == '<' || c == '>') {
        FlushTo(i);
        out_.Char(c);
        seg_ = i + 1;
      }
      ++i;
      continue;
    }
    switch (c) {
      // Drops the backslash and leaves i on the escaped character, which the next round takes as
      // text through esc_. Escaped whitespace is dropped along with it.
      case '\\':
        FlushTo(i);
        ++i;
        if (i < n_ && isSpace(At(i))) ++i;
        seg_ = i;
        break;
      case '&':
      case '<':
      case '>':
        FlushTo(i);
        out_.Char(c);
        seg_ = ++i;
        break;
      // Each handler returns an index beyond i, which guarantees progress. After writing a
      // construct it returns the new seg_; otherwise seg_ is untouched and the skipped characters
      // are flushed later as text.
      case '*':
        i = Star(i);
        break;
      case '`':
        i = Backtick(i, i, {}, Interpreted::kPlain);
        break;
      case '|':
        i = Bar(i);
        break;
      case '_':
        i = Underscore(i);
        break;
      case '[':
        i = Bracket(i);
        break;
      case ':':
        i = Colon(i);
        break;
      case '@':
        i = AtSign(i);
        break;
      default:
        ++i;
    }
  }
  FlushTo(n_);
}

template <class Sink>
size_t InlineRenderer<Sink>::Star(size_t i) {
  if (i + 1 < n_ && s_[i + 1] == '*') {
    if (StartOk(i, 2)) {
      // Starting at i + 3 demands at least one character of content. Nothing nests: "***x***"
      // becomes strong text showing "*x*", because the end needs a valid suffix after it and
      // Content does not look for markup.
      size_t e = FindEnd(kStrongEnd, i + 3);
      if (e < n_) {
        FlushTo(i);
        out_.Start("strong");
        Content(i + 2, e);
        out_.End("strong");
        return seg_ = e + 2;
      }
    }
    // Both stars are skipped, otherwise the second would be tried as the start of emphasis.
    return i + 2;
  }
  if (StartOk(i, 1)) {
    size_t e = FindEnd(kEmphasisEnd, i + 2);
    if (e < n_) {
      FlushTo(i);
      out_.Start("em");
      Content(i + 1, e);
      out_.End("em");
      return seg_ = e + 1;
    }
  }
  return i + 1;
}

// Interpreted text, hyperlink references and inline literals starting with the backtick at i;
// `markupStart` is where a role prefix or target marker began.
template <class Sink>
size_t InlineRenderer<Sink>::Backtick(size_t i, size_t markupStart, std::string_view role,
                                      Interpreted what) {
  if (i + 1 < n_ && s_[i + 1] == '`') {
    if (markupStart == i && StartOk(i, 2)) {
      size_t e = FindEnd(kLiteralEnd, i + 3);
      if (e < n_) {
        FlushTo(i);
        out_.Start("code");
        RawContent(i + 2, e);
        out_.End("code");
        return seg_ = e + 2;
      }
    }
    // After a role prefix or a target marker a double backtick is no valid continuation. Going
    // back to just past the marker lets Run meet the backticks again as a possible literal of
    // their own.
    return markupStart == i ? i + 2 : markupStart + 1;
  }
  // With a prefix, the caller has already checked what stands before markupStart, and the
  // character before the backtick is ':' or '_'. Only the character after the backtick remains to
  // be checked.
  if (markupStart == i ? !StartOk(i, 1) : (i + 1 >= n_ || isSpace(At(i + 1)))) {
    return markupStart + 1;
  }
  size_t e = FindEnd(kInterpretedEnd, i + 2);
  if (e >= n_) return markupStart + 1;
  size_t after = e + 1;
  size_t ref = ReferenceSuffix(after);
  std::string_view suffixRole;
  if (ref == 0) {
    size_t r = RoleSuffix(after);
    // Strips the two colons: for ":sup:" r is 5 and the name is the 3 characters after the first
    // colon.
    if (r != 0) suffixRole = s_.substr(after + 1, r - 2);
    after += r;
  } else {
    after += ref;
  }
  FlushTo(markupStart);
  // A target shows just its text. A reference suffix wins over any role, and a role before the
  // text wins over one after it, though the latter is still consumed through `after`.
  if (what == Interpreted::kTarget) {
    Content(i + 1, e);
  } else if (ref != 0) {
    Reference(i + 1, e, ref == 2);
  } else {
    Role(!role.empty() ? role : suffixRole, i + 1, e);
  }
  return seg_ = after;
}

// A hyperlink reference over the content [a, b): `text <uri>`_, `text <name_>`_ or `name`_.
template <class Sink>
void InlineRenderer<Sink>::Reference(size_t a, size_t b, bool anonymous) {
  size_t textEnd = b;
  const std::string* href = nullptr;
  std::string embeddedUri;
  bool embedded = false;
  if (b > a + 1 && s_[b - 1] == '>' && !esc_[b - 1]) {
    // Searches backwards from b - 2 down to a for the '<' that pairs with the final '>'. It must
    // open the content or follow whitespace, so "a<b>" is ordinary text.
    for (size_t k = b - 1; k-- > a;) {
      if (s_[k] == '<' && !esc_[k] && (k == a || isSpace(At(k - 1)))) {
        embedded = true;
        std::string_view rawUri = s_.substr(k + 1, b - 1 - (k + 1));
        std::string uri = cleanUri(rawUri);
        textEnd = k;
        while (textEnd > a && isSpace(At(textEnd - 1))) --textEnd;
        // A final underscore makes this an alias for a named target, as in "text <name_>". An
        // escaped one, at b - 2 just before the '>', is part of the URI itself.
        if (uri.size() > 1 && uri.back() == '_' && !(rawUri.size() >= 2 && esc_[b - 2])) {
          std::string_view name = std::string_view(uri).substr(0, uri.size() - 1);
          if (name.size() >= 2 && name.front() == '`' && name.back() == '`') {
            name = name.substr(1, name.size() - 2);
          }
          href = doc_.Afford(doc_.Resolve(normalizeName(name)));
        } else {
          // Also defines the text as a target, so after "`Guide <uri>`_" a later "Guide_" links to
          // the same place. try_emplace lets an existing definition win.
          if (!anonymous && textEnd > a) {
            doc_.targets_.try_emplace(normalizeName(s_.substr(a, textEnd - a)), Target{uri});
          }
          // href needs storage that outlives this block, since Link reads it at the end of the
          // method. The URI is not charged to the budget.
          embeddedUri = std::move(uri);
          href = &embeddedUri;
        }
        if (textEnd == a) {  // `<uri>`_ shows the URI itself
          a = k + 1;
          textEnd = b - 1;
        }
        break;
      }
    }
  }
  // An anonymous reference with an embedded URI takes nothing from the queue of anonymous targets,
  // so the ones after it still pair up in order.
  if (!embedded) {
    href = doc_.Afford(anonymous ? doc_.NextAnonymous()
                                 : doc_.Resolve(normalizeName(s_.substr(a, b - a))));
  }
  Link(href, a, textEnd);
}

template <class Sink>
void InlineRenderer<Sink>::Role(std::string_view role, size_t a, size_t b) {
  std::string name = lowerAscii(role);
  std::string_view tag = "cite";
  std::string_view prefix;  // text the role shows before its content
  if (name == "emphasis") {
    tag = "em";
  } else if (name == "strong") {
    tag = "strong";
  } else if (name == "literal" || name == "code" || name == "math") {
    tag = "code";
  } else if (name == "sup" || name == "superscript") {
    tag = "sup";
  } else if (name == "sub" || name == "subscript") {
    tag = "sub";
  } else if (name == "pep" || name == "pep-reference") {
    tag = "span", prefix = "PEP ";
  } else if (name == "rfc" || name == "rfc-reference") {
    tag = "span", prefix = "RFC ";
  } else if (!name.empty() && name != "title-reference" && name != "title" && name != "t") {
    // Roles of documentation tools (:ref:, :doc:, :func:, ...): show the title of "title <target>"
    // and drop the markers "~" and "!" that such roles put before a target.
    tag = "span";
    if (b > a && s_[b - 1] == '>') {
      for (size_t k = b - 1; k-- > a;) {
        // Needs text before the '<', so "<x>" alone is shown whole while "Guide <intro>" shows
        // "Guide".
        if (s_[k] == '<' && k > a && isSpace(At(k - 1))) {
          b = k;
          while (b > a && isSpace(At(b - 1))) --b;
          break;
        }
      }
    }
    if (b > a && (s_[a] == '~' || s_[a] == '!')) ++a;
  }
  out_.Start(tag);
  out_.Plain(prefix);
  Content(a, b);
  out_.End(tag);
}

template <class Sink>
size_t InlineRenderer<Sink>::Bar(size_t i) {
  if (!StartOk(i, 1)) return i + 1;
  size_t e = FindEnd(kSubstitutionEnd, i + 2);
  if (e >= n_) return i + 1;
  size_t ref = ReferenceSuffix(e + 1);
  size_t after = e + 1 + ref;
  std::string_view rawName = s_.substr(i + 1, e - i - 1);
  std::string name;
  // Folds each run of whitespace to one space, so a name broken over two lines still matches its
  // definition.
  for (char c : rawName) {
    if (isSpace(c)) {
      if (!name.empty() && name.back() != ' ') name += ' ';
    } else {
      name += c;
    }
  }
  const Substitution* sub = nullptr;
  // The exact spelling is tried first, then the lower-case index, whose entries must name existing
  // keys because at() throws otherwise.
  if (auto it = doc_.substitutions_.find(name); it != doc_.substitutions_.end()) {
    sub = &it->second;
  } else if (auto f = doc_.substitutionsFolded_.find(lowerAscii(name));
             f != doc_.substitutionsFolded_.end()) {
    sub = &doc_.substitutions_.at(f->second);
  }
  FlushTo(i);
  const std::string* href = nullptr;
  if (ref != 0) {
    href = doc_.Afford(ref == 2 ? doc_.NextAnonymous() : doc_.Resolve(normalizeName(name)));
  }
  // An explicit reference suffix takes precedence over the link target of a substituted image.
  if (ref == 0 && sub != nullptr && !sub->target.empty()) {
    href = doc_.Afford(doc_.ResolveImageTarget(sub->target));
  }
  bool linked = href != nullptr && !href->empty();
  if (linked) {
    out_.StartLink(*href);
  }
  // The budget is charged only when there is something to expand. If expansion is refused or the
  // name is unknown, the source text with its bars is shown, without the reference suffix.
  if (sub != nullptr && substitutions_ && doc_.Spend(sub->text.size())) {
    if (sub->markup) {
      // Substitutions inside a replacement text are not expanded again.
      InlineRenderer(doc_, sub->text, out_, false).Run();
    } else {
      out_.Text(sub->text);
    }
  } else {
    Content(i, e + 1);
  }
  if (linked) out_.End("a");
  return seg_ = after;
}

template <class Sink>
size_t InlineRenderer<Sink>::Underscore(size_t i) {
  if (i + 1 < n_ && s_[i + 1] == '`') {
    if (!StartOk(i, 2)) return i + 1;
    return Backtick(i + 1, i, {}, Interpreted::kTarget);
  }
  // The end of a simple reference: name_ or name__.
  if (i == 0 || !isNameChar(At(i - 1))) return i + 1;
  size_t end = i + 1;
  bool anonymous = false;
  if (end < n_ && s_[end] == '_') {
    anonymous = true;
    ++end;
  }
  // An underscore inside a word, as in "foo_bar", fails here and stays text.
  if (!SuffixOk(end)) return i + 1;
  // Walk back over the name: letters and digits with isolated punctuation between them. Names
  // end where the previous one's suffix began, so the walks never overlap.
  size_t p = i;
  while (true) {
    while (p > seg_ && isNameChar(At(p - 1))) --p;
    // For "foo-bar_" the hyphen has a letter before it, so the walk goes on to "foo". In "a--b_"
    // it stops at "b", as the hyphens are not isolated.
    if (p >= seg_ + 2 && has(At(p - 1), kRefPunct) && isNameChar(At(p - 2)) && !esc_[p - 1]) {
      --p;
      continue;
    }
    break;
  }
  // The name must begin after whitespace or opening punctuation: "foo*bar_" is left as it stands.
  // Returning `end` keeps the second underscore of "__" from being examined again.
  if (p == i || (p > 0 && !has(At(p - 1), kStartPrefix))) return end;
  FlushTo(p);
  const std::string* href = doc_.Afford(
      anonymous ? doc_.NextAnonymous() : doc_.Resolve(normalizeName(s_.substr(p, i - p))));
  Link(href, p, i);
  return seg_ = end;
}

// Footnote and citation references, [1]_, [#]_, [#name]_, [*]_ and [NAME]_, keep their label.
template <class Sink>
size_t InlineRenderer<Sink>::Bracket(size_t i) {
  if (i > 0 && !has(At(i - 1), kStartPrefix)) return i + 1;
  size_t j = i + 1;
  while (j < n_ && j - i <= kMaxLabel &&
         (isNameChar(At(j)) || has(At(j), kRefPunct) || s_[j] == '#' || s_[j] == '*')) {
    ++j;
  }
  // The label must be closed by "]_" at once, so "[text]" without the underscore stays plain. A
  // match loses only its underscore: "[1]_" shows as "[1]".
  if (j == i + 1 || j >= n_ || s_[j] != ']' || j + 1 >= n_ || s_[j + 1] != '_' ||
      !SuffixOk(j + 2)) {
    return i + 1;
  }
  FlushTo(i);
  out_.Plain("[");
  Content(i + 1, j);
  out_.Plain("]");
  return seg_ = j + 2;
}

// Standalone URIs (scheme://... and mailto:...) and role prefixes (:role:`text`).
template <class Sink>
size_t InlineRenderer<Sink>::Colon(size_t i) {
  size_t p = i;
  while (p > seg_ && has(At(p - 1), kScheme)) --p;
  while (p < i && !isAlpha(At(p))) ++p;
  // A scheme needs two characters or more, which keeps drive letters such as "C:" out.
  if (i - p >= 2 && (p == 0 || has(At(p - 1), kStartPrefix))) {
    std::string scheme = lowerAscii(s_.substr(p, i - p));
    bool slashes = i + 2 < n_ && s_[i + 1] == '/' && s_[i + 2] == '/';
    if (slashes || scheme == "mailto") {
      size_t j = i + 1;
      while (j < n_ && has(At(j), kUric) && !esc_[j]) ++j;
      while (j > i + 1 && !has(At(j - 1), kUriLast)) --j;
      if (j > i + (slashes ? 3 : 1)) {
        FlushTo(p);
        std::string_view uri = s_.substr(p, j - p);
        out_.StartLink(uri);
        out_.Text(uri);
        out_.End("a");
        return seg_ = j;
      }
    }
  }
  // StartOk proves that i + 1 is inside the text. URIs are tried before this, and a role counts
  // only when a backtick follows its closing colon directly.
  if (StartOk(i, 1) && isNameChar(At(i + 1))) {
    size_t r = RoleSuffix(i);
    if (r != 0 && i + r < n_ && s_[i + r] == '`') {
      return Backtick(i + r, i, s_.substr(i + 1, r - 2), Interpreted::kPlain);
    }
  }
  return i + 1;
}

// A bare e-mail address becomes a mailto link.
template <class Sink>
size_t InlineRenderer<Sink>::AtSign(size_t i) {
  size_t p = i;
  while (p > seg_ && has(At(p - 1), kEmailLocal)) --p;
  while (p < i && !has(At(p), kAlnum)) ++p;
  if (p == i || (p > 0 && !has(At(p - 1), kStartPrefix))) return i + 1;
  size_t j = i + 1;
  while (j < n_ && has(At(j), kDomain) && !esc_[j]) ++j;
  while (j > i + 1 && !has(At(j - 1), kAlnum)) --j;
  std::string_view domain = s_.substr(i + 1, j - i - 1);
  if (domain.size() < 3 || !has(At(i + 1), kAlnum) || domain.find('.') == std::string_view::npos) {
    return i + 1;
  }
  FlushTo(p);
  std::string_view address = s_.substr(p, j - p);
  out_.StartLink(address, "mailto:");
  out_.Text(address);
  out_.End("a");
  return seg_ = j;
}

template <class Sink>
void Document::Emit(Sink& out) {
  for (const Event& ev : events_) {
    // The view points into the arena, which must not change while events are rendered.
    std::string_view text = std::string_view(arena_).substr(ev.off, ev.len);
    switch (ev.kind) {
      case Event::kMarkup:
        out.Markup(text);
        break;
      case Event::kText:
        out.Text(text);
        break;
      case Event::kInline:
        // A fresh renderer per event means markup cannot span two events, and escape marks and
        // cached ends start anew.
        InlineRenderer<Sink>(*this, text, out, true).Run();
        break;
      case Event::kImageLink: {
        // Resolving may give back the address of its own argument, so the copy has to live until
        // the link is written.
        std::string target(text);
        if (const std::string* href = Afford(ResolveImageTarget(target)); href != nullptr) {
          out.StartLink(*href);
          out.End("a");
        }
        break;
      }
    }
  }
}

// The template bodies are in this source file, so a new sink type needs its own instantiation here
// to link.
template void Document::Emit<HtmlSink>(HtmlSink& out);
template void Document::Emit<TextSink>(TextSink& out);

}  // namespace licensedb::internal::processors::rst
