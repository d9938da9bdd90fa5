// SPDX license expressions as manifests and source headers write them: "MIT OR Apache-2.0",
// "GPL-2.0+ WITH Classpath-exception-2.0", parsed into a tree. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"

namespace licensedb::internal::declared {

// The longest expression parsed, in bytes, and the deepest nesting of parentheses.
inline constexpr size_t kMaxExpressionLength = 8192;
inline constexpr size_t kMaxExpressionDepth = 64;

// One node of an expression tree.
struct ExpressionNode {
  enum class Kind {
    License,  // `value` is the identifier as written, with its "+" ("GPL-2.0+"), or a reference
              // ("LicenseRef-x", "DocumentRef-d:LicenseRef-x")
    With,     // `value` is the exception; the one child is the license it applies to
    And,      // two or more children
    Or,       // two or more children
  };
  Kind kind = Kind::License;
  std::string value;
  std::vector<size_t> children;  // indices into Expression::nodes
};

// A parsed expression.
struct Expression {
  // The expression as written, with one space around each operator, none inside parentheses and
  // the operators in upper case; identifiers keep their spelling: " mit  or(Apache-2.0 )" is
  // "mit OR (Apache-2.0)".
  std::string text;
  // The tree, children before their parents; `root` is the last node. A chain of one operator
  // ("a OR b OR c") is one node.
  std::vector<ExpressionNode> nodes;
  size_t root = 0;
  // The license identifiers and references, left to right, as written ("+" kept); and the
  // exceptions after WITH.
  std::vector<std::string> licenses;
  std::vector<std::string> exceptions;

  // The tree written with every operator's operands in parentheses: "MIT OR (A AND B)".
  std::string grouped() const;
};

// Parses `text`. Operators are AND, OR and WITH in any case, binding WITH tighter than AND and AND
// tighter than OR; an identifier is letters, digits, "." and "-", optionally followed by "+".
// Errors: an empty expression, unbalanced parentheses, an operator without an operand, two terms
// without an operator between them, a character that no expression holds, WITH after anything
// but a license, more than kMaxExpressionLength bytes or kMaxExpressionDepth nested parentheses.
api::Expected<Expression> parseExpression(std::string_view text);

// Whether a text that parsed is prose rather than an expression: an operand is a word that names
// no license but goes on a version ("GPL-2.0 or later", "LGPL 2.1 or newer").
bool isProse(const Expression& e);

// Whether `s` is a non-empty run of letters, digits, "." and "-" (an SPDX idstring).
bool isIdString(std::string_view s);

}  // namespace licensedb::internal::declared
