// The SPDX expression parser on any bytes: an expression that parses has its licenses and
// exceptions in its tree, each node's operands before it; its normalized text parses again to the
// same text and tree. Input past the length limit fails without being read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "licensedb/internal/declared/expression.h"

namespace declared = licensedb::internal::declared;

// Parses the input, walks the nodes in index order while counting licenses and exceptions, and
// holds those counts against the parser's own lists. A rejected input ends the run early and only
// has to carry a message. An accepted one is parsed a second time from its normalized text, and
// the two results are compared.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = verdaxis::fuzz::AsText(data, size);
  auto e = declared::parseExpression(text);
  if (!e) {
    verdaxis::fuzz::Check(!e.error().Text().empty(), "errors say what is wrong");
    return 0;
  }
  verdaxis::fuzz::Check(size <= declared::kMaxExpressionLength, "no expression past the limit");
  verdaxis::fuzz::Check(!e->licenses.empty(), "an expression has a license");
  // With two licenses joined by OR, the licenses are nodes 0 and 1 and the operator is node 2, so
  // root + 1 equals the size, 3.
  verdaxis::fuzz::Check(e->root + 1 == e->nodes.size(), "the root is the last node");
  std::size_t licenses = 0;
  std::size_t exceptions = 0;
  for (std::size_t i = 0; i < e->nodes.size(); ++i) {
    const declared::ExpressionNode& n = e->nodes[i];
    for (std::size_t child : n.children) {
      // This also rules out cycles and keeps the children[0] lookup under With within the list.
      verdaxis::fuzz::Check(child < i, "operands come before their operator");
    }
    switch (n.kind) {
      case declared::ExpressionNode::Kind::License:
        verdaxis::fuzz::Check(n.children.empty(), "a license has no operands");
        ++licenses;
        break;
      case declared::ExpressionNode::Kind::With:
        verdaxis::fuzz::Check(n.children.size() == 1 && declared::isIdString(n.value),
                              "WITH has one license and an exception");
        verdaxis::fuzz::Check(
            e->nodes[n.children[0]].kind == declared::ExpressionNode::Kind::License,
            "WITH follows a license");
        ++exceptions;
        break;
      case declared::ExpressionNode::Kind::And:
      case declared::ExpressionNode::Kind::Or:
        verdaxis::fuzz::Check(n.children.size() >= 2, "AND and OR join two operands or more");
        break;
    }
  }
  // Nodes are counted, not distinct names, so a license held by two nodes must be listed twice.
  verdaxis::fuzz::Check(licenses == e->licenses.size(), "every license is in the tree");
  verdaxis::fuzz::Check(exceptions == e->exceptions.size(), "every exception is in the tree");
  auto again = declared::parseExpression(e->text);
  verdaxis::fuzz::Check(again.has_value(), "the normalized text parses");
  verdaxis::fuzz::CheckEqual(again->text, e->text, "the normalized text is normalized");
  // The first tree came from the raw input, so parentheses wrongly lost in normalizing would show
  // here as a different grouping.
  verdaxis::fuzz::CheckEqual(again->grouped(), e->grouped(), "the normalized text has the tree");
  verdaxis::fuzz::Check(again->licenses == e->licenses, "the normalized text has the licenses");
  return 0;
}
