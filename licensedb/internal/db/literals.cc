#include "licensedb/internal/db/literals.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace licensedb::internal::db {

namespace {

constexpr size_t npos = std::string_view::npos;

}  // namespace

LiteralAutomaton::LiteralAutomaton() : nodes_(1) {}

LiteralAutomaton::LiteralAutomaton(const std::vector<std::string_view>& literals) : nodes_(1) {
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
      const auto child = static_cast<uint32_t>(nodes_.size());
      Node n;
      n.depth = nodes_[node].depth + 1;
      nodes_.push_back(n);
      children.emplace_back();
      children[node].emplace_back(byte, child);
      node = child;
    }
    if (nodes_[node].literal < 0) nodes_[node].literal = static_cast<int32_t>(i);
  }
  for (size_t node = 0; node < nodes_.size(); ++node) {
    auto& kids = children[node];
    std::sort(kids.begin(), kids.end());
    nodes_[node].firstEdge = static_cast<uint32_t>(edges_.size());
    nodes_[node].edgeCount = static_cast<uint32_t>(kids.size());
    for (const auto& [byte, target] : kids) edges_.push_back({target, byte});
  }
  Finish();
  // Failure and output links, breadth first so that every shallower node has its links.
  std::deque<uint32_t> queue;
  for (const auto& [byte, child] : children[0]) queue.push_back(child);
  while (!queue.empty()) {
    const uint32_t node = queue.front();
    queue.pop_front();
    const Node& n = nodes_[node];
    for (uint32_t e = n.firstEdge; e < n.firstEdge + n.edgeCount; ++e) {
      const auto [child, byte] = edges_[e];
      uint32_t f = n.fail;
      uint32_t next = 0;
      while (true) {
        next = f == 0 ? rootNext_[byte] : Child(f, byte);
        if (next != 0 || f == 0) break;
        f = nodes_[f].fail;
      }
      // A child of the root fails to the root; deeper nodes to the longest proper suffix.
      Node& c = nodes_[child];
      c.fail = node == 0 ? 0 : next;
      c.output = nodes_[c.fail].literal >= 0 ? c.fail : nodes_[c.fail].output;
      queue.push_back(child);
    }
  }
}

api::Expected<LiteralAutomaton> LiteralAutomaton::FromParts(std::vector<Node> nodes,
                                                            std::vector<Edge> edges) {
  auto bad = [](const std::string& what) { return api::Fail("bad literal automaton: " + what); };
  const size_t n = nodes.size();
  if (n == 0 || nodes[0].depth != 0 || nodes[0].fail != 0 || nodes[0].output != 0) {
    return bad("root");
  }
  for (size_t i = 0; i < n; ++i) {
    const Node& node = nodes[i];
    if (node.depth >= n || node.literal < -1) return bad("node");
    if (uint64_t{node.firstEdge} + node.edgeCount > edges.size()) return bad("edge range");
    for (uint32_t e = node.firstEdge; e < node.firstEdge + node.edgeCount; ++e) {
      if (edges[e].byte > 0xFF || (e > node.firstEdge && edges[e].byte <= edges[e - 1].byte)) {
        return bad("edge order");
      }
      const uint32_t t = edges[e].target;
      if (t == 0 || t >= n || nodes[t].depth != node.depth + 1) return bad("edge target");
    }
    if (i == 0) continue;
    // Links lead toward the root, so that following them always ends.
    if (node.fail >= n || nodes[node.fail].depth >= node.depth) return bad("failure link");
    if (node.output >= n || (node.output != 0 && (nodes[node.output].depth >= node.depth ||
                                                  nodes[node.output].literal < 0))) {
      return bad("output link");
    }
  }
  LiteralAutomaton a;
  a.nodes_ = std::move(nodes);
  a.edges_ = std::move(edges);
  a.Finish();
  return a;
}

void LiteralAutomaton::Finish() {
  std::fill(std::begin(rootNext_), std::end(rootNext_), 0);
  const Node& root = nodes_[0];
  for (uint32_t e = root.firstEdge; e < root.firstEdge + root.edgeCount; ++e) {
    rootNext_[edges_[e].byte] = edges_[e].target;
  }
  maxLength_ = 0;
  for (const Node& node : nodes_) {
    if (node.literal >= 0) maxLength_ = std::max<size_t>(maxLength_, node.depth);
  }
}

uint32_t LiteralAutomaton::Child(uint32_t node, uint8_t byte) const {
  if (node == 0) return rootNext_[byte];
  const Node& n = nodes_[node];
  const Edge* first = edges_.data() + n.firstEdge;
  const Edge* last = first + n.edgeCount;
  if (n.edgeCount <= 8) {
    for (const Edge* e = first; e != last; ++e) {
      if (e->byte == byte) return e->target;
    }
    return 0;
  }
  const Edge* e =
      std::lower_bound(first, last, byte, [](const Edge& x, uint8_t b) { return x.byte < b; });
  return e != last && e->byte == byte ? e->target : 0;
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
      state = nodes_[state].fail;
    }
    const size_t end = i + 1;
    for (uint32_t u = nodes_[state].literal >= 0 ? state : nodes_[state].output; u != 0;
         u = nodes_[u].output) {
      const uint32_t length = nodes_[u].depth;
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
  for (const char c : text) {
    node = Child(node, static_cast<uint8_t>(c));
    if (node == 0) break;
    const Node& n = nodes_[node];
    if (n.literal >= 0 && (best < 0 || n.literal < best)) {
      best = n.literal;
      length = static_cast<int>(n.depth);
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
    for (uint32_t e = n.firstEdge; e < n.firstEdge + n.edgeCount; ++e) {
      path.push_back(static_cast<char>(edges_[e].byte));
      self(self, edges_[e].target);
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
