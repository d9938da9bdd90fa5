// The inline phase of the Markdown parser: the text of each paragraph, heading and table cell is
// parsed into inlines with a delimiter stack for emphasis and a bracket stack for links. Every scan
// for a closer is bounded or remembered, so that the whole parse is linear in the source.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "licensedb/internal/processors/html_tokenizer.h"

#include "licensedb/internal/processors/markdown_parser_internal.h"

namespace licensedb::internal::processors::markdown {
namespace {

// Characters at which inline markup can start.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special{};
  for (unsigned char c : std::string_view("\n\\`&<*_~[]!")) special[c] = true;
  return special;
}();

std::size_t scanAutolinkUri(std::string_view s, std::size_t i) {
  std::size_t n = s.size();
  std::size_t k = i + 1;
  if (k >= n || !isAlpha(s[k])) return 0;
  std::size_t schemeStart = k;
  while (k < n && (isAlnum(s[k]) || s[k] == '+' || s[k] == '.' || s[k] == '-')) ++k;
  std::size_t scheme = k - schemeStart;
  if (scheme < 2 || scheme > 32 || k >= n || s[k] != ':') return 0;
  for (++k; k < n; ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    if (c == '>') return k + 1 - i;
    if (c <= 0x20 || c == '<') return 0;
  }
  return 0;
}

std::size_t scanAutolinkEmail(std::string_view s, std::size_t i) {
  std::size_t n = s.size();
  std::size_t k = i + 1;
  auto local = [](char c) {
    return isAlnum(c) || std::string_view(".!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
  };
  std::size_t start = k;
  while (k < n && local(s[k])) ++k;
  if (k == start || k >= n || s[k] != '@') return 0;
  ++k;
  while (true) {
    std::size_t label = k;
    if (k >= n || !isAlnum(s[k])) return 0;
    while (k < n && (isAlnum(s[k]) || s[k] == '-') && k - label < 63) ++k;
    if (s[k - 1] == '-') return 0;
    if (k < n && s[k] == '.') {
      ++k;
      continue;
    }
    if (k < n && s[k] == '>') return k + 1 - i;
    return 0;
  }
}

struct Delimiter {
  std::int32_t node;
  std::int32_t prev, next;
  char c;
  bool canOpen, canClose;
  std::uint32_t num, orig;
};

struct Bracket {
  std::int32_t node;  // the text node holding the opener; -1 while it is in the pending text
  std::size_t pos;    // of "[" or "!" in the subject
  std::int32_t prevDelim;
  std::size_t serial;
  bool image;
  bool bracketAfter;  // a later opener was pushed: the text holds a bracket
};

}  // namespace

class InlineParser::Impl {
 public:
  Impl(Document& doc, const ReferenceMap& refs) : doc_(doc), tree_(doc.tree), refs_(refs) {}

  // A definition's target and title are written wherever it is used, so a long one used often
  // would make the text grow with the product of the two: uses beyond `budget` bytes of them in
  // all stay text.
  void SetReferenceBudget(std::size_t budget) { referenceBudget_ = budget; }

  // Replaces the text of `container` by its inline children.
  void Parse(std::int32_t container) {
    container_ = container;
    s_ = tree_[container].Text();
    keepBreaks_ = tree_[container].type == NodeType::kParagraph &&
                  (MayDefine(s_) || (tree_[container].next >= 0 &&
                                     tree_[tree_[container].next].type == NodeType::kParagraph &&
                                     MayDefine(tree_[tree_[container].next].Text())));
    tree_[container].SetText({});
    pos_ = textStart_ = 0;
    delims_.clear();
    delimTop_ = -1;
    brackets_.clear();
    if (backtickRunsBuilt_) {
      // A fresh map: clearing one keeps its buckets, and would cost as many for every later
      // container as the largest list ever needed.
      backtickRuns_ = {};
      backtickRunsBuilt_ = false;
      runsInOrder_.clear();
      cmarkTicks_ = {};
      cmarkScannedToEnd_ = false;
    }
    html_.Reset();
    const std::size_t n = s_.size();
    while (pos_ < n) {
      char c = s_[pos_];
      switch (c) {
        case '\n':
          Newline();
          break;
        case '\\':
          Backslash();
          break;
        case '`':
          Backticks();
          break;
        case '&': {
          scratch_.clear();
          std::size_t len = decodeEntity(s_, pos_, scratch_);
          if (len == 0) {
            ++pos_;
          } else {
            Flush(pos_);
            AddText(tree_.arena.Copy(scratch_));
            pos_ += len;
            textStart_ = pos_;
          }
          break;
        }
        case '<':
          PointyBrace();
          break;
        case '*':
        case '_':
        case '~':
          Delimiters(c);
          break;
        case '[':
          PushBracket(false);
          ++pos_;
          break;
        case '!':
          if (pos_ + 1 < n && s_[pos_ + 1] == '[') {
            PushBracket(true);
            pos_ += 2;
          } else {
            ++pos_;
          }
          break;
        case ']':
          CloseBracket();
          break;
        default:
          while (++pos_ < n && !kSpecial[static_cast<unsigned char>(s_[pos_])]) {
          }
      }
    }
    Flush(n);
    ProcessEmphasis(-1);
  }

 private:
  // `s` with entities and backslash escapes decoded, kept in the arena unless it has none.
  std::string_view Unescaped(std::string_view s) {
    if (s.find_first_of("&\\") == std::string_view::npos) return s;
    return tree_.arena.Copy(unescape(s));
  }

  // Whether a paragraph has a line that could start a definition, ": " written as it is, escaped
  // or as a character reference.
  static bool MayDefine(std::string_view s) {
    auto mayStart = [&](std::size_t i) {
      while (i < s.size() && isSpaceOrTab(s[i])) ++i;
      return i < s.size() && (s[i] == ':' || s[i] == '\\' || s[i] == '&');
    };
    if (mayStart(0)) return true;
    for (std::size_t i = s.find('\n'); i != std::string_view::npos; i = s.find('\n', i + 1)) {
      if (mayStart(i + 1)) return true;
    }
    return false;
  }

  std::int32_t AddNode(NodeType type) {
    std::int32_t id = tree_.Add(type);
    tree_.Append(container_, id);
    return id;
  }
  std::int32_t AddText(std::string_view text) {
    std::int32_t id = AddNode(NodeType::kText);
    tree_[id].SetText(text);
    return id;
  }

  // Ends the pending text at `end`.
  void Flush(std::size_t end) {
    if (end > textStart_) {
      std::int32_t id = AddText(s_.substr(textStart_, end - textStart_));
      for (auto it = brackets_.rbegin(); it != brackets_.rend() && it->node < 0; ++it) {
        it->node = id;
      }
    }
    textStart_ = end;
  }

  void Newline() {
    // A soft break between plain lines stays in the text, which reads the same and spares a
    // node per line, unless a link could take the line in or a definition list the break.
    if (!keepBreaks_ && brackets_.empty() && pos_ > textStart_ && !isSpaceOrTab(s_[pos_ - 1]) &&
        !(pos_ + 1 < s_.size() && isSpaceOrTab(s_[pos_ + 1]))) {
      ++pos_;
      return;
    }
    std::size_t end = pos_;
    while (end > textStart_ && isSpaceOrTab(s_[end - 1])) --end;
    bool hard = pos_ >= 2 && s_[pos_ - 1] == ' ' && s_[pos_ - 2] == ' ';
    Flush(end);
    AddNode(hard ? NodeType::kLineBreak : NodeType::kSoftBreak);
    ++pos_;
    while (pos_ < s_.size() && isSpaceOrTab(s_[pos_])) ++pos_;
    textStart_ = pos_;
  }

  void Backslash() {
    std::size_t n = s_.size();
    if (pos_ + 1 < n && s_[pos_ + 1] == '\n') {
      // A hard break; the next line keeps its indentation, unlike after a soft break.
      Flush(pos_);
      AddNode(NodeType::kLineBreak);
      pos_ += 2;
      textStart_ = pos_;
    } else if (pos_ + 1 < n && isAsciiPunct(s_[pos_ + 1])) {
      Flush(pos_);
      AddText(s_.substr(pos_ + 1, 1));
      pos_ += 2;
      textStart_ = pos_;
    } else {
      ++pos_;
    }
  }

  // Code spans: the closer is the next run of exactly as many backticks. The runs of the subject
  // are listed once, by length, so that openers without a closer cost no search.
  void Backticks() {
    std::size_t n = s_.size();
    std::size_t end = pos_;
    while (end < n && s_[end] == '`') ++end;
    std::size_t len = end - pos_;
    if (!backtickRunsBuilt_) {
      backtickRunsBuilt_ = true;
      for (std::size_t k = pos_; k < n;) {
        if (s_[k] != '`') {
          std::size_t next = s_.find('`', k);
          if (next == std::string_view::npos) break;
          k = next;
          continue;
        }
        std::size_t e = k;
        while (e < n && s_[e] == '`') ++e;
        backtickRuns_[e - k].starts.push_back(k);
        runsInOrder_.push_back({k, e - k});
        k = e;
      }
    }
    std::size_t closer = std::string_view::npos;
    auto found = backtickRuns_.find(len);
    if (found != backtickRuns_.end()) {
      RunList& runs = found->second;
      while (runs.cursor < runs.starts.size() && runs.starts[runs.cursor] < end) ++runs.cursor;
      if (runs.cursor < runs.starts.size()) closer = runs.starts[runs.cursor];
    }
    FollowCmarkCodeSpan(end, len, closer);
    if (closer == std::string_view::npos) {
      pos_ = end;  // the backticks stay text
      return;
    }
    Flush(pos_);
    std::string_view content = s_.substr(end, closer - end);
    std::string code;
    bool changed = content.find('\n') != std::string_view::npos;
    if (changed) {
      code.assign(content);
      for (char& ch : code) {
        if (ch == '\n') ch = ' ';
      }
      content = code;
    }
    if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
        content.find_first_not_of(' ') != std::string_view::npos) {
      content = content.substr(1, content.size() - 2);
    }
    std::int32_t id = AddNode(NodeType::kCode);
    tree_[id].SetText(changed ? tree_.arena.Copy(content) : content);
    pos_ = closer + len;
    textStart_ = pos_;
  }

  // cmark-gfm 0.29 remembers, per length, the last run that its scans for closers passed, and once
  // a scan has reached the end without a closer it takes an opener whose length has no run so
  // remembered after it to have none, though a later scan may have remembered an earlier run of
  // that length in place of the last one; it reads no run of more than 80 backticks as an
  // opener. Its scans are followed here over the runs of the subject, each run passed once but
  // for the one scan that reaches the end, to record a code span that it leaves as text.
  void FollowCmarkCodeSpan(std::size_t end, std::size_t len, std::size_t closer) {
    constexpr std::size_t kCmarkMaxRun = 80;
    if (doc_.departures.codeSpans) return;
    bool none = len > kCmarkMaxRun;
    if (!none && cmarkScannedToEnd_) {
      auto last = cmarkTicks_.find(len);
      none = last == cmarkTicks_.end() || last->second <= end;
    }
    if (none) {
      doc_.departures.codeSpans = closer != std::string_view::npos;
      return;
    }
    const std::size_t stop = closer == std::string_view::npos ? s_.size() : closer;
    auto run = std::lower_bound(runsInOrder_.begin(), runsInOrder_.end(), end,
                                [](const Run& r, std::size_t at) { return r.start < at; });
    for (; run != runsInOrder_.end() && run->start <= stop; ++run) {
      if (run->length <= kCmarkMaxRun) cmarkTicks_[run->length] = run->start;
    }
    if (closer == std::string_view::npos) cmarkScannedToEnd_ = true;
  }

  std::size_t ScanHtmlInline(std::size_t i) {
    std::string_view s = s_;
    std::size_t n = s.size();
    if (i + 1 >= n) return 0;
    char c = s[i + 1];
    if (c == '/') return scanClosingTag(s, i);
    if (c == '?') {
      std::size_t close = html_.pi.Find(s, i + 2);
      return close == std::string_view::npos ? 0 : close + 2 - i;
    }
    if (c == '!') {
      std::string_view rest = s.substr(i);
      if (rest.starts_with("<!--")) {
        std::size_t body = i + 4;
        if (s.substr(body).starts_with(">") || s.substr(body).starts_with("->")) return 0;
        std::size_t dashes = html_.dashes.Find(s, body);
        if (dashes == std::string_view::npos || dashes + 2 >= n || s[dashes + 2] != '>') return 0;
        return dashes + 3 - i;
      }
      if (rest.starts_with("<![CDATA[")) {
        std::size_t close = html_.cdata.Find(s, i + 9);
        return close == std::string_view::npos ? 0 : close + 3 - i;
      }
      std::size_t k = i + 2;
      while (k < n && s[k] >= 'A' && s[k] <= 'Z') ++k;
      if (k == i + 2 || k >= n || !isAsciiSpace(s[k])) return 0;
      std::size_t close = html_.gt.Find(s, k);
      return close == std::string_view::npos ? 0 : close + 1 - i;
    }
    return scanOpenTag(s, i, html_.quotes);
  }

  // Autolinks and raw HTML, whose text must be valid UTF-8 as GitHub's renderer scans them.
  void PointyBrace() {
    std::size_t len = scanAutolinkUri(s_, pos_);
    if (len > 0 && !isValidUtf8(s_.substr(pos_, len))) len = 0;
    bool email = false;
    if (len == 0) {
      len = scanAutolinkEmail(s_, pos_);
      email = len > 0;
    }
    if (len > 0) {
      Flush(pos_);
      std::string_view content = s_.substr(pos_ + 1, len - 2);
      std::string text;
      for (std::size_t k = 0; k < content.size();) {
        std::size_t l = content[k] == '&' ? decodeEntity(content, k, text) : 0;
        if (l == 0) {
          text += content[k++];
        } else {
          k += l;
        }
      }
      std::string_view textView = tree_.arena.Copy(text);
      std::int32_t link = AddNode(NodeType::kLink);
      tree_[link].extra = static_cast<std::int32_t>(doc_.links.size());
      doc_.links.push_back(
          {email ? tree_.arena.Copy("mailto:" + std::string(trimSpace(text))) : trimSpace(textView),
           {}});
      std::int32_t child = tree_.Add(NodeType::kText);
      tree_[child].SetText(textView);
      tree_.Append(link, child);
      pos_ += len;
      textStart_ = pos_;
      return;
    }
    len = ScanHtmlInline(pos_);
    if (len > 0 && !isValidUtf8(s_.substr(pos_, len))) len = 0;
    if (len == 0) {
      ++pos_;
      return;
    }
    Flush(pos_);
    std::int32_t html = AddNode(NodeType::kHtmlInline);
    tree_[html].SetText(s_.substr(pos_, len));
    pos_ += len;
    textStart_ = pos_;
  }

  void Delimiters(char c) {
    std::size_t n = s_.size();
    std::size_t end = pos_;
    while (end < n && s_[end] == c) ++end;
    std::size_t num = end - pos_;
    // No emphasis inside words: stars between letters or digits stay text.
    bool literal =
        c == '*' && pos_ > 0 && isWordByte(s_[pos_ - 1]) && end < n && isWordByte(s_[end]);
    if (c == '~' && num != 2) literal = true;
    bool canOpen = false, canClose = false;
    if (!literal) {
      // The characters around the run decide whether it opens or closes; tildes next to a star
      // or underscore run are looked past, as GitHub's renderer does since they make
      // strike-through.
      std::size_t b = pos_, a = end;
      if (c != '~') {
        while (b > 0 && s_[b - 1] == '~') --b;
        while (a < n && s_[a] == '~') ++a;
      }
      char32_t before = b == 0 ? U'\n' : decodeBefore(s_, b);
      char32_t after = a >= n ? U'\n' : decodeAt(s_, a);
      bool spaceBefore = isUnicodeSpace(before), spaceAfter = isUnicodeSpace(after);
      bool punctBefore = isUnicodePunct(before), punctAfter = isUnicodePunct(after);
      bool left = !spaceAfter && (!punctAfter || spaceBefore || punctBefore);
      bool right = !spaceBefore && (!punctBefore || spaceAfter || punctAfter);
      if (c == '_') {
        canOpen = left && (!right || punctBefore);
        canClose = right && (!left || punctAfter);
      } else {
        canOpen = left;
        canClose = right;
      }
    }
    if (!canOpen && !canClose) {
      pos_ = end;
      return;
    }
    if (delims_.size() >= kMaxDelimiters) {
      doc_.departures.delimiters = true;
      pos_ = end;
      return;
    }
    Flush(pos_);
    std::int32_t node = AddText(s_.substr(pos_, num));
    Delimiter d{node,
                delimTop_,
                -1,
                c,
                canOpen,
                canClose,
                static_cast<std::uint32_t>(num),
                static_cast<std::uint32_t>(num)};
    delims_.push_back(d);
    std::int32_t id = static_cast<std::int32_t>(delims_.size() - 1);
    if (delimTop_ >= 0) delims_[static_cast<std::size_t>(delimTop_)].next = id;
    delimTop_ = id;
    pos_ = end;
    textStart_ = pos_;
  }

  Delimiter& Delim(std::int32_t i) { return delims_[static_cast<std::size_t>(i)]; }

  void RemoveDelimiter(std::int32_t i) {
    Delimiter& d = Delim(i);
    if (d.prev >= 0) Delim(d.prev).next = d.next;
    if (d.next >= 0) {
      Delim(d.next).prev = d.prev;
    } else {
      delimTop_ = d.prev;
    }
  }

  static int Kind(char c) { return c == '*' ? 0 : c == '_' ? 1 : 2; }

  // The emphasis delimiter algorithm over the delimiters above `bottom`, with the lowest opener
  // left to try remembered per delimiter character, closer-can-open and length modulo 3. The
  // bound that cmark-gfm keeps, without closer-can-open, is followed alongside, to record where
  // it would have hidden the opener found.
  void ProcessEmphasis(std::int32_t bottom) {
    std::int32_t openersBottom[3][2][3];
    std::int32_t cmarkBottom[3][3];
    for (auto& a : openersBottom) {
      for (auto& b : a) {
        for (auto& x : b) x = bottom;
      }
    }
    for (auto& a : cmarkBottom) {
      for (auto& x : a) x = bottom;
    }
    std::int32_t closer = delimTop_;
    while (closer >= 0 && Delim(closer).prev != bottom) closer = Delim(closer).prev;
    while (closer >= 0) {
      Delimiter& cl = Delim(closer);
      if (!cl.canClose) {
        closer = cl.next;
        continue;
      }
      std::int32_t& floor = openersBottom[Kind(cl.c)][cl.canOpen][cl.orig % 3];
      std::int32_t& cmarkFloor = cmarkBottom[Kind(cl.c)][cl.orig % 3];
      std::int32_t opener = cl.prev;
      bool found = false;
      bool pastCmarkFloor = false;
      while (opener >= 0 && opener != bottom && opener != floor) {
        pastCmarkFloor = pastCmarkFloor || opener == cmarkFloor;
        Delimiter& op = Delim(opener);
        if (op.canOpen && op.c == cl.c) {
          if (cl.c == '~' || !(cl.canOpen || op.canClose) || cl.orig % 3 == 0 ||
              (op.orig + cl.orig) % 3 != 0) {
            found = true;
            break;
          }
        }
        opener = op.prev;
      }
      std::int32_t old = closer;
      if (found) {
        if (pastCmarkFloor) doc_.departures.openerBound = true;
        closer = InsertEmphasis(opener, closer);
      } else {
        closer = cl.next;
        floor = Delim(old).prev;
        cmarkFloor = floor;
        if (!Delim(old).canOpen) RemoveDelimiter(old);
      }
    }
    while (delimTop_ >= 0 && delimTop_ != bottom) RemoveDelimiter(delimTop_);
  }

  std::int32_t InsertEmphasis(std::int32_t opener, std::int32_t closer) {
    Delimiter& op = Delim(opener);
    Delimiter& cl = Delim(closer);
    std::uint32_t use = op.c == '~' ? op.num : (cl.num >= 2 && op.num >= 2) ? 2 : 1;
    op.num -= use;
    cl.num -= use;
    Node& openText = tree_[op.node];
    openText.size -= use;
    Node& closeText = tree_[cl.node];
    closeText.size -= use;
    for (std::int32_t d = cl.prev; d >= 0 && d != opener;) {
      std::int32_t prev = Delim(d).prev;
      RemoveDelimiter(d);
      d = prev;
    }
    NodeType type = op.c == '~' ? NodeType::kStrike
                    : use == 1  ? NodeType::kEmph
                                : NodeType::kStrong;
    std::int32_t emph = tree_.Add(type);
    std::int32_t openNode = Delim(opener).node, closeNode = Delim(closer).node;
    for (std::int32_t cur = tree_[openNode].next; cur >= 0 && cur != closeNode;) {
      std::int32_t next = tree_[cur].next;
      tree_.Unlink(cur);
      tree_.Append(emph, cur);
      cur = next;
    }
    tree_.InsertAfter(openNode, emph);
    if (Delim(opener).num == 0) {
      tree_.Unlink(openNode);
      RemoveDelimiter(opener);
    }
    if (Delim(closer).num == 0) {
      std::int32_t next = Delim(closer).next;
      tree_.Unlink(closeNode);
      RemoveDelimiter(closer);
      return next;
    }
    return closer;
  }

  void PushBracket(bool image) {
    if (!brackets_.empty()) brackets_.back().bracketAfter = true;
    if (brackets_.size() >= kMaxBrackets) brackets_.pop_front();
    brackets_.push_back({-1, pos_, delimTop_, nextSerial_++, image, false});
  }

  void CloseBracket() {
    if (brackets_.empty()) {
      ++pos_;
      return;
    }
    Bracket opener = brackets_.back();
    if (!opener.image && opener.serial < activeFromSerial_) {
      brackets_.pop_back();
      ++pos_;
      return;
    }
    const std::size_t n = s_.size();
    const std::size_t after = pos_ + 1;
    std::string_view url, title;
    bool matched = false;
    std::size_t end = after;
    if (after < n && s_[after] == '(') {
      std::size_t k = skipSpaceChars(s_, after + 1);
      std::string_view dest;
      std::size_t len = scanLinkDestination(s_, k, dest);
      if (len != std::string_view::npos) {
        std::size_t endUrl = k + len;
        std::size_t startTitle = skipSpaceChars(s_, endUrl);
        std::size_t endTitle =
            startTitle == endUrl ? startTitle : startTitle + scanLinkTitle(s_, startTitle);
        if (startTitle != endUrl && endTitle - startTitle != scanCmarkLinkTitle(s_, startTitle)) {
          doc_.departures.titles = true;
        }
        std::size_t endAll = skipSpaceChars(s_, endTitle);
        if (endAll < n && s_[endAll] == ')') {
          url = Unescaped(trimSpace(dest));
          if (endTitle > startTitle) {
            title = Unescaped(s_.substr(startTitle + 1, endTitle - startTitle - 2));
          }
          matched = true;
          end = endAll + 1;
        }
      }
    }
    if (!matched && !refs_.empty()) {
      std::string_view label;
      std::size_t len = scanLinkLabel(s_, after, label);
      bool foundLabel = len > 0;
      end = foundLabel ? after + len : after;
      if ((!foundLabel || label.empty()) && !opener.bracketAfter) {
        std::size_t textStart = opener.pos + (opener.image ? 2 : 1);
        label = s_.substr(textStart, pos_ - textStart);
        foundLabel = true;
      }
      if (foundLabel && !label.empty() && label.size() < kMaxLinkLabel) {
        auto ref = refs_.find(normalizeLabel(label));
        std::size_t cost =
            ref == refs_.end() ? 0 : ref->second.url.size() + ref->second.title.size();
        if (ref != refs_.end() && cost <= referenceBudget_) {
          referenceBudget_ -= cost;
          url = ref->second.url;
          title = ref->second.title;
          matched = true;
        } else if (ref != refs_.end()) {
          doc_.departures.references = true;
        }
      }
    }
    if (!matched) {
      brackets_.pop_back();
      ++pos_;
      return;
    }

    Flush(pos_);
    opener = brackets_.back();
    brackets_.pop_back();
    std::int32_t link = tree_.Add(opener.image ? NodeType::kImage : NodeType::kLink);
    tree_[link].extra = static_cast<std::int32_t>(doc_.links.size());
    doc_.links.push_back({url, title});
    // Split the opener's text node: what follows the opener goes into the link with every
    // later node.
    const std::int32_t holder = opener.node;
    Node& h = tree_[holder];
    std::size_t holderStart = static_cast<std::size_t>(h.text - s_.data());
    std::size_t holderEnd = holderStart + h.size;
    std::size_t inner = opener.pos + (opener.image ? 2 : 1);
    h.size = static_cast<std::uint32_t>(opener.pos - holderStart);
    if (inner < holderEnd) {
      std::int32_t rest = tree_.Add(NodeType::kText);
      tree_[rest].SetText(s_.substr(inner, holderEnd - inner));
      tree_.InsertAfter(holder, rest);
    }
    for (std::int32_t cur = tree_[holder].next; cur >= 0;) {
      std::int32_t next = tree_[cur].next;
      tree_.Unlink(cur);
      tree_.Append(link, cur);
      cur = next;
    }
    tree_.Append(container_, link);
    if (tree_[holder].size == 0) tree_.Unlink(holder);
    pos_ = end;
    textStart_ = pos_;
    ProcessEmphasis(opener.prevDelim);
    // No links inside links: the openers before this one can no longer make one.
    if (!opener.image) activeFromSerial_ = nextSerial_;
  }

  struct RunList {
    std::vector<std::size_t> starts;
    std::size_t cursor = 0;
  };
  struct HtmlClosers {
    CloserSearch pi{"?>"};
    CloserSearch dashes{"--"};
    CloserSearch cdata{"]]>"};
    CloserSearch gt{">"};
    QuoteSearch quotes;
    void Reset() {
      pi.Reset();
      dashes.Reset();
      cdata.Reset();
      gt.Reset();
      quotes.Reset();
    }
  };

  Document& doc_;
  Tree& tree_;
  const ReferenceMap& refs_;
  std::int32_t container_ = -1;
  std::string_view s_;
  bool keepBreaks_ = false;  // every soft break gets a node of its own
  std::size_t pos_ = 0;
  std::size_t textStart_ = 0;     // start of the pending text
  std::deque<Delimiter> delims_;  // grows without copying, unlike a vector
  std::int32_t delimTop_ = -1;
  std::deque<Bracket> brackets_;
  std::size_t referenceBudget_ = 0;
  std::size_t nextSerial_ = 0;
  std::size_t activeFromSerial_ = 0;  // link openers before this one are inactive
  bool backtickRunsBuilt_ = false;
  std::unordered_map<std::size_t, RunList> backtickRuns_;
  struct Run {
    std::size_t start, length;
  };
  std::vector<Run> runsInOrder_;  // the backtick runs of backtickRuns_, in the subject's order
  std::unordered_map<std::size_t, std::size_t> cmarkTicks_;  // run length: start of cmark's last
  bool cmarkScannedToEnd_ = false;
  HtmlClosers html_;
  std::string scratch_;
};

InlineParser::InlineParser(Document& doc, const ReferenceMap& refs)
    : impl_(std::make_unique<Impl>(doc, refs)) {}
InlineParser::~InlineParser() = default;

void InlineParser::SetReferenceBudget(std::size_t budget) { impl_->SetReferenceBudget(budget); }
void InlineParser::Parse(std::int32_t container) { impl_->Parse(container); }

}  // namespace licensedb::internal::processors::markdown
