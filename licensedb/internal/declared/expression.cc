#include "licensedb/internal/declared/expression.h"

#include <optional>
#include <utility>

namespace licensedb::internal::declared {
namespace {

// "+" and ":" are left out on purpose: tokenize lets them into a word, and checkWord then decides
// where they may stand.
bool isIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Changes ASCII letters alone, whatever the locale; other bytes pass through.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The second argument must already be in upper case, since only the first is folded.
bool equalsUpper(std::string_view s, std::string_view upperWord) {
  if (s.size() != upperWord.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (upper(s[i]) != upperWord[i]) return false;
  }
  return true;
}

bool startsWithUpper(std::string_view s, std::string_view upperPrefix) {
  return s.size() >= upperPrefix.size() &&
         equalsUpper(s.substr(0, upperPrefix.size()), upperPrefix);
}

// `text` views the string being parsed, so tokens must not outlive it.
struct Token {
  enum class Kind { Word, And, Or, With, Open, Close };
  Kind kind;
  std::string_view text;  // a word as written, "+" included
  size_t at;              // its byte offset
};

// The spelling used in messages and in normalized text, whatever case the input had. Callers pass
// operators; other kinds give an empty string.
const char* operatorName(Token::Kind kind) {
  switch (kind) {
    case Token::Kind::And:
      return "AND";
    case Token::Kind::Or:
      return "OR";
    case Token::Kind::With:
      return "WITH";
    default:
      return "";
  }
}

bool isOperator(Token::Kind kind) {
  return kind == Token::Kind::And || kind == Token::Kind::Or || kind == Token::Kind::With;
}

std::string at(size_t offset) { return " at byte " + std::to_string(offset); }

// A word's form: a plain identifier, "LicenseRef-x" or "DocumentRef-d:LicenseRef-x", each checked.
api::Expected<void> checkWord(std::string_view word, size_t offset) {
  // The "+" is set aside first so that the rest can be checked as an identifier; messages still
  // show the whole word.
  const bool plus = word.ends_with('+');
  std::string_view id = plus ? word.substr(0, word.size() - 1) : word;
  bool reference = false;
  if (startsWithUpper(id, "DOCUMENTREF-")) {
    // The prefix is 12 bytes long and holds no colon, so a colon found lies at 12 or later. In
    // "DocumentRef-d:LicenseRef-x" it is at 13, the document name is the one byte "d", and the
    // check goes on with "LicenseRef-x".
    const size_t colon = id.find(':');
    if (colon == std::string_view::npos || !isIdString(id.substr(12, colon - 12))) {
      return api::Fail("malformed document reference " + std::string(word) + at(offset));
    }
    id = id.substr(colon + 1);
    if (!startsWithUpper(id, "LICENSEREF-")) {
      return api::Fail("a document reference names no LicenseRef" + at(offset));
    }
  }
  if (startsWithUpper(id, "LICENSEREF-")) {
    // Cuts off the 11 bytes of the prefix. A bare "LicenseRef-" leaves an empty string, which
    // isIdString refuses below.
    id = id.substr(11);
    reference = true;
  }
  // Also catches a colon outside a document reference, as in "a:b", since tokenize allows colons
  // in words.
  if (!isIdString(id)) {
    return api::Fail("malformed identifier " + std::string(word) + at(offset));
  }
  if (plus && reference) {
    return api::Fail("\"+\" after a reference " + std::string(word) + at(offset));
  }
  return {};
}

api::Expected<std::vector<Token>> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (isSpace(c)) {
      ++i;
    } else if (c == '(' || c == ')') {
      tokens.push_back({c == '(' ? Token::Kind::Open : Token::Kind::Close, text.substr(i, 1), i});
      ++i;
    } else if (isIdChar(c) || c == ':') {
      // Takes the longest run before looking for operators, so "ORACLE" stays one word and does
      // not begin with OR.
      const size_t begin = i;
      while (i < text.size() && (isIdChar(text[i]) || text[i] == ':')) ++i;
      // One "+" belongs to the word. A second is met on the next turn with no identifier before
      // it: "GPL-2.0++" fails at byte 8.
      if (i < text.size() && text[i] == '+') ++i;
      const std::string_view word = text.substr(begin, i - begin);
      Token::Kind kind = Token::Kind::Word;
      // Operators are recognized in any case, so "mit or Apache-2.0" parses. They are tested
      // before checkWord, which would accept them as plain identifiers.
      if (equalsUpper(word, "AND")) {
        kind = Token::Kind::And;
      } else if (equalsUpper(word, "OR")) {
        kind = Token::Kind::Or;
      } else if (equalsUpper(word, "WITH")) {
        kind = Token::Kind::With;
      } else if (auto ok = checkWord(word, begin); !ok) {
        return std::unexpected(ok.error());
      }
      tokens.push_back({kind, word, begin});
    } else if (c == '+') {
      return api::Fail("\"+\" after no identifier" + at(i));
    } else {
      // Control characters are shown as two hex digits, byte 1 as "\x01", so that they do not end
      // up raw in the message.
      std::string shown = static_cast<unsigned char>(c) >= 0x20 && c != 0x7f
                              ? std::string(1, c)
                              : "\\x" + std::string(1, "0123456789abcdef"[(c >> 4) & 0xf]) +
                                    "0123456789abcdef"[c & 0xf];
      return api::Fail("unexpected character '" + shown + "'" + at(i));
    }
  }
  return tokens;
}

// Each method starts at pos_ and leaves it after what it parsed. Results are indexes into
// out_.nodes, not pointers, because the vector may move its nodes as it grows. After an error
// `out` can hold nodes of the part already read and must not be used.
class Parser {
 public:
  Parser(const std::vector<Token>& tokens, Expression& out) : tokens_(tokens), out_(out) {}

  api::Expected<void> parse() {
    if (tokens_.empty()) return api::Fail("empty expression");
    auto root = orExpression(0);
    if (!root) return std::unexpected(root.error());
    // orExpression stops at the first token it cannot use, so anything left over is an error here.
    if (pos_ < tokens_.size()) return trailing();
    out_.root = *root;
    return {};
  }

 private:
  const Token* peek() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }

  size_t add(ExpressionNode node) {
    out_.nodes.push_back(std::move(node));
    return out_.nodes.size() - 1;
  }

  // What is wrong with a token that stands after a whole expression.
  std::unexpected<api::Error> trailing() const {
    // Needs a token at pos_ and at least one before it. Both callers have just parsed an operand
    // and seen that a token follows.
    const Token& t = tokens_[pos_];
    if (t.kind == Token::Kind::Close) {
      return api::Fail("unbalanced parentheses: ')'" + at(t.at) + " closes nothing");
    }
    // Reached by a second WITH, as in "MIT WITH a WITH b", because withExpression takes one at
    // most.
    if (t.kind == Token::Kind::With) {
      return api::Fail("WITH" + at(t.at) + " after no single license");
    }
    const Token& before = tokens_[pos_ - 1];
    return api::Fail("no operator between " + std::string(before.text) + " and " +
                     std::string(t.text) + at(t.at));
  }

  // An operand must follow the operator just taken.
  api::Expected<void> operandAfter(const Token& op) const {
    // Checked before descending, so that the message names the operator that lacks its operand and
    // where it stands.
    const Token* next = peek();
    if (next == nullptr || next->kind == Token::Kind::Close || isOperator(next->kind)) {
      return api::Fail(std::string(operatorName(op.kind)) + at(op.at) +
                       " without an operand after it");
    }
    return {};
  }

  // A chain of `op` over operands that `operand` parses, as one node.
  template <class Operand>
  api::Expected<size_t> chain(Token::Kind op, ExpressionNode::Kind kind, size_t depth,
                              Operand operand) {
    auto first = (this->*operand)(depth);
    if (!first) return first;
    // "A OR B OR C" becomes one node with three children, not a nested pair.
    std::vector<size_t> operands{*first};
    while (peek() != nullptr && peek()->kind == op) {
      const Token& t = tokens_[pos_++];
      if (auto ok = operandAfter(t); !ok) return std::unexpected(ok.error());
      auto next = (this->*operand)(depth);
      if (!next) return next;
      operands.push_back(*next);
    }
    // A single operand is passed up as it is, so And and Or nodes have at least two children.
    if (operands.size() == 1) return operands[0];
    return add({kind, "", std::move(operands)});
  }

  api::Expected<size_t> orExpression(size_t depth) {
    return chain(Token::Kind::Or, ExpressionNode::Kind::Or, depth, &Parser::andExpression);
  }

  api::Expected<size_t> andExpression(size_t depth) {
    return chain(Token::Kind::And, ExpressionNode::Kind::And, depth, &Parser::withExpression);
  }

  api::Expected<size_t> withExpression(size_t depth) {
    // Noted before primary runs, because parentheses leave no node behind: "(MIT)" yields the same
    // License node as "MIT". Without the flag "(MIT) WITH x" would be accepted.
    const bool grouped = peek() != nullptr && peek()->kind == Token::Kind::Open;
    auto license = primary(depth);
    if (!license) return license;
    if (peek() == nullptr || peek()->kind != Token::Kind::With) return license;
    const Token& with = tokens_[pos_++];
    if (grouped || out_.nodes[*license].kind != ExpressionNode::Kind::License) {
      return api::Fail("WITH" + at(with.at) + " after no single license");
    }
    if (auto ok = operandAfter(with); !ok) return std::unexpected(ok.error());
    // operandAfter has made sure that a token is there, and that it is a word or an opening
    // parenthesis.
    const Token& exception = tokens_[pos_];
    // tokenize accepts more forms as words than may stand here: a "+" and the colon of a document
    // reference are refused.
    if (exception.kind != Token::Kind::Word || exception.text.ends_with('+') ||
        !isIdString(exception.text)) {
      return api::Fail("malformed exception after WITH" + at(exception.at));
    }
    ++pos_;
    out_.exceptions.emplace_back(exception.text);
    return add({ExpressionNode::Kind::With, std::string(exception.text), {*license}});
  }

  api::Expected<size_t> primary(size_t depth) {
    const Token* t = peek();
    if (t == nullptr) return api::Fail("expression ends where a license was expected");
    if (isOperator(t->kind)) {
      return api::Fail(std::string(operatorName(t->kind)) + at(t->at) +
                       " without an operand before it");
    }
    if (t->kind == Token::Kind::Close) {
      return api::Fail("unbalanced parentheses: ')'" + at(t->at) + " closes nothing");
    }
    ++pos_;
    if (t->kind == Token::Kind::Word) {
      out_.licenses.emplace_back(t->text);
      return add({ExpressionNode::Kind::License, std::string(t->text), {}});
    }
    // An opening parenthesis.
    if (depth + 1 > kMaxExpressionDepth) {
      return api::Fail("parentheses nested deeper than " + std::to_string(kMaxExpressionDepth) +
                       at(t->at));
    }
    // Caught here so that "()" is reported as empty; primary would otherwise call the ")"
    // unbalanced.
    if (peek() != nullptr && peek()->kind == Token::Kind::Close) {
      return api::Fail("empty parentheses" + at(t->at));
    }
    auto inner = orExpression(depth + 1);
    if (!inner) return inner;
    if (peek() == nullptr) {
      return api::Fail("unbalanced parentheses: '('" + at(t->at) + " is not closed");
    }
    // The inner expression stopped at something other than its ")": "(MIT Zlib)" is reported as
    // lacking an operator between the two words.
    if (peek()->kind != Token::Kind::Close) return trailing();
    ++pos_;
    return inner;
  }

  const std::vector<Token>& tokens_;
  Expression& out_;
  size_t pos_ = 0;
};

std::string normalized(const std::vector<Token>& tokens) {
  std::string out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    // No space goes after "(" or before ")". "( mit  or Zlib )" becomes "(mit OR Zlib)": operators
    // are put in upper case, identifiers stay as written.
    const bool space =
        i > 0 && t.kind != Token::Kind::Close && tokens[i - 1].kind != Token::Kind::Open;
    if (space) out += ' ';
    if (isOperator(t.kind)) {
      out += operatorName(t.kind);
    } else {
      out += t.text;
    }
  }
  return out;
}

// `inner` is false for the root alone, so the outermost chain gets no parentheses: "A AND B OR C"
// is written "(A AND B) OR C".
void writeGrouped(const Expression& e, size_t index, bool inner, std::string& out) {
  const ExpressionNode& node = e.nodes[index];
  switch (node.kind) {
    case ExpressionNode::Kind::License:
      out += node.value;
      return;
    case ExpressionNode::Kind::With:
      writeGrouped(e, node.children[0], true, out);
      out += " WITH ";
      out += node.value;
      return;
    case ExpressionNode::Kind::And:
    case ExpressionNode::Kind::Or:
      if (inner) out += '(';
      for (size_t i = 0; i < node.children.size(); ++i) {
        if (i > 0) out += node.kind == ExpressionNode::Kind::And ? " AND " : " OR ";
        writeGrouped(e, node.children[i], true, out);
      }
      if (inner) out += ')';
      return;
  }
}

}  // namespace

bool isIdString(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isIdChar(c)) return false;
  }
  return true;
}

// "GPL-2.0 or later" is a well-formed expression of two licenses, the second called "later". Such
// a word standing as a whole identifier, in any case, gives the sentence away; "GPL-2.0-or-later"
// is one identifier and does not match.
bool isProse(const Expression& e) {
  for (const std::string& id : e.licenses) {
    for (std::string_view word : {"LATER", "NEWER", "GREATER", "HIGHER", "ABOVE", "ANY"}) {
      if (equalsUpper(id, word)) return true;
    }
  }
  return false;
}

std::string Expression::grouped() const {
  std::string out;
  // An Expression without nodes has no valid root to start from and gives an empty string.
  if (!nodes.empty()) writeGrouped(*this, root, false, out);
  return out;
}

api::Expected<Expression> parseExpression(std::string_view text) {
  // Tested before any token is made, which bounds the work and memory that one input can take.
  if (text.size() > kMaxExpressionLength) {
    return api::Fail("expression longer than " + std::to_string(kMaxExpressionLength) + " bytes");
  }
  auto tokens = tokenize(text);
  if (!tokens) return std::unexpected(tokens.error());
  Expression out;
  if (auto ok = Parser(*tokens, out).parse(); !ok) return std::unexpected(ok.error());
  // Made from the tokens and not from the tree, so the input's own parentheses are kept, redundant
  // ones included.
  out.text = normalized(*tokens);
  return out;
}

}  // namespace licensedb::internal::declared
