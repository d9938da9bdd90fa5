#include "licensedb/internal/db/literals.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace licensedb::internal::db {

namespace {

constexpr size_t npos = std::string_view::npos;

}  // namespace

LiteralAutomaton::LiteralAutomaton() : ownedNodes_(1) { ViewOwned(); }

LiteralAutomaton::LiteralAutomaton(const std::vector<std::string_view>& literals) : ownedNodes_(1) {
  std::vector<Node>& nodes = ownedNodes_;
  // The trie, with each node's children unordered while it grows.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> children(1);
  for (size_t i = 0; i < literals.size(); ++i) {
    if (literals[i].empty()) continue;
    uint32_t node = 0;
    for (const char c : literals[i]) {
      const uint32_t byte = static_cast<uint8_t>(c);
      auto& kids = children[node];
      auto it = std::find_if(kids.begin(), kids.end(), [byte](auto& k) { return k.first == byte; });
      if (it != kids.end()) {
        node = it->second;
        continue;
      }
      const auto child = static_cast<uint32_t>(nodes.size());
      Node n;
      n.depth = nodes[node].depth + 1;
      nodes.push_back(n);
      children.emplace_back();
      children[node].emplace_back(byte, child);
      node = child;
    }
    if (nodes[node].literal < 0) nodes[node].literal = static_cast<int32_t>(i);
    maxLength_ = std::max(maxLength_, literals[i].size());
  }
  for (size_t node = 0; node < nodes.size(); ++node) {
    auto& kids = children[node];
    std::sort(kids.begin(), kids.end());
    nodes[node].firstEdge = static_cast<uint32_t>(ownedEdges_.size());
    nodes[node].edgeCount = static_cast<uint32_t>(kids.size());
    for (const auto& [byte, target] : kids) ownedEdges_.push_back({target, byte});
  }
  ViewOwned();
  IndexRoot();
  // Failure and output links, breadth first so that every shallower node has its links.
  std::deque<uint32_t> queue;
  for (const auto& [byte, child] : children[0]) queue.push_back(child);
  while (!queue.empty()) {
    const uint32_t node = queue.front();
    queue.pop_front();
    const Node& n = nodes[node];
    for (uint32_t e = n.firstEdge; e < n.firstEdge + n.edgeCount; ++e) {
      const auto [child, byte] = ownedEdges_[e];
      uint32_t f = n.fail;
      uint32_t next = 0;
      while (true) {
        next = Child(f, static_cast<uint8_t>(byte));
        if (next != 0 || f == 0) break;
        f = nodes[f].fail;
      }
      // A child of the root fails to the root; deeper nodes to the longest proper suffix.
      Node& c = nodes[child];
      c.fail = node == 0 ? 0 : next;
      c.output = nodes[c.fail].literal >= 0 ? c.fail : nodes[c.fail].output;
      queue.push_back(child);
    }
  }
}

LiteralAutomaton::LiteralAutomaton(const LiteralAutomaton& other)
    : ownedNodes_(other.ownedNodes_),
      ownedEdges_(other.ownedEdges_),
      nodes_(other.nodes_),
      edges_(other.edges_),
      maxLength_(other.maxLength_) {
  std::copy(std::begin(other.rootNext_), std::end(other.rootNext_), rootNext_);
  if (!ownedNodes_.empty()) ViewOwned();
}

LiteralAutomaton& LiteralAutomaton::operator=(const LiteralAutomaton& other) {
  if (this != &other) *this = LiteralAutomaton(other);
  return *this;
}

api::Expected<LiteralAutomaton> LiteralAutomaton::View(std::span<const Node> nodes,
                                                       std::span<const Edge> edges,
                                                       size_t maxLength) {
  // A literal is no longer than the path to its node, and no path is longer than the nodes.
  if (nodes.empty() || maxLength >= nodes.size()) {
    return api::Fail("bad literal automaton: no root or too long a literal");
  }
  LiteralAutomaton a;
  a.ownedNodes_.clear();
  a.nodes_ = nodes;
  a.edges_ = edges;
  a.maxLength_ = maxLength;
  a.IndexRoot();
  return a;
}

void LiteralAutomaton::IndexRoot() {
  std::fill(std::begin(rootNext_), std::end(rootNext_), 0);
  const Node& root = nodes_[0];
  if (root.firstEdge > edges_.size() || root.edgeCount > edges_.size() - root.firstEdge) return;
  for (uint32_t e = root.firstEdge; e < root.firstEdge + root.edgeCount; ++e) {
    if (edges_[e].byte <= 0xFF && edges_[e].target < nodes_.size()) {
      rootNext_[edges_[e].byte] = edges_[e].target;
    }
  }
}

uint32_t LiteralAutomaton::Child(uint32_t node, uint8_t byte) const {
  if (node == 0) return rootNext_[byte];
  const Node& n = nodes_[node];
  if (n.firstEdge > edges_.size() || n.edgeCount > edges_.size() - n.firstEdge) return 0;
  const Edge* first = edges_.data() + n.firstEdge;
  const Edge* last = first + n.edgeCount;
  const Edge* e = first;
  if (n.edgeCount <= 8) {
    while (e != last && e->byte != byte) ++e;
  } else {
    e = std::lower_bound(first, last, byte, [](const Edge& x, uint8_t b) { return x.byte < b; });
    if (e != last && e->byte != byte) e = last;
  }
  return e != last && e->target < nodes_.size() ? e->target : 0;
}

std::vector<TextPart> LiteralAutomaton::FindLeftmostLongest(std::string_view text) const {
  std::vector<TextPart> found;
  const size_t window = maxLength_;
  if (window == 0) return found;
  // The longest literal found so far at each start that a later match may still begin before,
  // by start modulo the window. A start is settled once the scan is a window past it.
  std::vector<uint32_t> longest(window, 0);
  size_t pos = 0;  // no match may begin before the end of the last one
  auto settle = [&](size_t start) {
    uint32_t& length = longest[start % window];
    if (length != 0 && start >= pos) {
      found.push_back({start, start + length});
      pos = start + length;
    }
    length = 0;
  };
  uint32_t state = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    while (true) {
      const uint32_t next = Child(state, byte);
      if (next != 0 || state == 0) {
        state = next;
        break;
      }
      state = Toward(state, nodes_[state].fail);
    }
    const size_t end = i + 1;
    uint32_t u = nodes_[state].literal >= 0 ? state : Toward(state, nodes_[state].output);
    for (; u != 0; u = Toward(u, nodes_[u].output)) {
      const uint32_t length = nodes_[u].depth;
      if (length > end || length > window) continue;
      const size_t start = end - length;
      if (start < pos) continue;
      uint32_t& best = longest[start % window];
      best = std::max(best, length);
    }
    if (end >= window) settle(end - window);
  }
  for (size_t start = text.size() >= window ? text.size() - window + 1 : 0; start < text.size();
       ++start) {
    settle(start);
  }
  return found;
}

int LiteralAutomaton::FirstListedPrefix(std::string_view text) const {
  int32_t best = -1;
  int length = -1;
  uint32_t node = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    node = Child(node, static_cast<uint8_t>(text[i]));
    if (node == 0) break;
    const Node& n = nodes_[node];
    if (n.literal >= 0 && (best < 0 || n.literal < best)) {
      best = n.literal;
      // The path to the node is the literal; its depth says so unless the parts are damaged.
      length = static_cast<int>(std::min<size_t>(n.depth, i + 1));
    }
  }
  return length;
}

std::vector<std::string> LiteralAutomaton::Literals() const {
  std::vector<std::pair<int32_t, std::string>> found;
  std::string path;
  // Depth first, with the path to the node in `path`.
  auto visit = [&](auto& self, uint32_t node) -> void {
    const Node& n = nodes_[node];
    if (n.literal >= 0) found.emplace_back(n.literal, path);
    if (n.firstEdge > edges_.size() || n.edgeCount > edges_.size() - n.firstEdge) return;
    for (uint32_t e = n.firstEdge; e < n.firstEdge + n.edgeCount; ++e) {
      const Edge& edge = edges_[e];
      // Deeper at every step, so that damaged parts cannot lead around in a circle.
      if (edge.target >= nodes_.size() || nodes_[edge.target].depth <= n.depth) continue;
      path.push_back(static_cast<char>(edge.byte));
      self(self, edge.target);
      path.pop_back();
    }
  };
  visit(visit, 0);
  std::sort(found.begin(), found.end());
  std::vector<std::string> literals;
  for (auto& [index, text] : found) literals.push_back(std::move(text));
  return literals;
}

bool dotsMatch(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b == '\n') return false;
      ++i;
      continue;
    }
    const size_t more = b >= 0xC2 && b <= 0xDF   ? 1
                        : b >= 0xE0 && b <= 0xEF ? 2
                        : b >= 0xF0 && b <= 0xF4 ? 3
                                                 : 0;
    if (more == 0 || text.size() - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

HeadFinder::HeadFinder(const std::vector<std::string_view>& heads) : findsNothing_(false) {
  // An empty head matches at every line start and hides the heads listed after it; with no
  // heads at all the group of heads is empty, which matches the same way.
  auto empty = std::find(heads.begin(), heads.end(), std::string_view());
  emptyHead_ = heads.empty() || empty != heads.end();
  heads_ = LiteralAutomaton(std::vector<std::string_view>(heads.begin(), empty));
}

size_t HeadFinder::MatchAt(std::string_view text, size_t lineStart) const {
  const size_t lf = text.find('\n', lineStart);
  constexpr size_t kWord = 7;  // "license" or "licence"
  if (lf != npos && lf + 1 < text.size() && text[lf + 1] == '\n' && lf - lineStart >= kWord) {
    const std::string_view word = text.substr(lf - kWord, kWord);
    if (word.starts_with("licen") && (word[5] == 'c' || word[5] == 's') && word[6] == 'e' &&
        dotsMatch(text.substr(lineStart, lf - kWord - lineStart))) {
      return lf + 2;
    }
  }
  if (const int length = heads_.FirstListedPrefix(text.substr(lineStart)); length > 0) {
    return lineStart + static_cast<size_t>(length);
  }
  return emptyHead_ ? lineStart : npos;
}

std::vector<TextPart> HeadFinder::FindAll(std::string_view text) const {
  if (findsNothing_) return {};
  // The leftmost match that begins at `from` or later: at the start of the text (where the
  // start alternative is tried before the line feed), else at a line feed.
  const MatchSearch search = [&](size_t from, TextPart& match) {
    if (from == 0) {
      if (size_t end = MatchAt(text, 0); end != npos) {
        match = {0, end};
        return true;
      }
    }
    for (size_t lf = text.find('\n', from); lf != npos; lf = text.find('\n', lf + 1)) {
      if (size_t end = MatchAt(text, lf + 1); end != npos) {
        match = {lf, end};
        return true;
      }
    }
    return false;
  };
  return findMatches(text, search);
}

std::vector<TextPart> findMatches(std::string_view text, const MatchSearch& search) {
  std::vector<TextPart> spans;
  size_t pos = 0;
  size_t prevEnd = npos;
  TextPart m;
  while (pos <= text.size() && search(pos, m)) {
    bool accept = true;
    if (m.end == m.start) {
      if (m.start == prevEnd) accept = false;
      // Step over one whole UTF-8 character, or one byte of an invalid sequence.
      size_t width = 1;
      if (m.start < text.size()) {
        const auto lead = static_cast<unsigned char>(text[m.start]);
        const size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        size_t k = 1;
        while (k < want && m.start + k < text.size() &&
               (static_cast<unsigned char>(text[m.start + k]) & 0xC0) == 0x80) {
          ++k;
        }
        if (k == want) width = want;
      }
      pos = m.start + width;
    } else {
      pos = m.end;
    }
    prevEnd = m.end;
    if (accept) spans.push_back(m);
  }
  return spans;
}

}  // namespace licensedb::internal::db
