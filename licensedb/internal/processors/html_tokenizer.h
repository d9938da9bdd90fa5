// An HTML5 tokenizer over an in-memory document: the token stream a browser's tokenizer produces,
// without tree building. Not thread-safe: one Tokenizer per thread; distinct ones are independent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace licensedb::internal::processors {

enum class TokenType {
  kError,  // the end of the input; nothing follows
  kText,
  kStartTag,
  kEndTag,
  kSelfClosingTag,
  kComment,
  kDoctype,
};

struct Attribute {
  std::string key;    // lower case
  std::string value;  // character references decoded
};

// Splits a document into tokens in one pass, in time linear in its length. A leading byte order
// mark is dropped and line ends are normalised (CR LF and a lone CR become LF) before anything
// else. After a start tag of script,
// style, textarea, title, xmp, iframe, noembed, noframes or plaintext the content up to the
// matching end tag is one text token, decoded only for textarea and title; noscript content is
// tokenized as markup, as a browser that does not run scripts would. A tag cut off by the end of
// the input is dropped; a comment cut off by it is returned with the text gathered so far.
class Tokenizer {
 public:
  // `input` must outlive the tokenizer unless it holds a CR (then a normalised copy is kept).
  explicit Tokenizer(std::string_view input);

  // Reads the next token; kError once the input is used up, and on every call after that.
  TokenType Next();

  // The last tag's name in lower case; empty for other tokens.
  std::string_view TagName() const { return tagName_; }

  // The text of the last text, comment or doctype token (for a doctype, its name); empty for
  // tags. Valid until the next call of Next().
  std::string_view Text() const { return text_; }

  // The attributes of the last start or self-closing tag in source order, later duplicates of a
  // key left out; empty for other tokens.
  const std::vector<Attribute>& Attributes() const { return attributes_; }

  // Whether the last token read reached the end of the input.
  bool AtEnd() const { return pos_ >= in_.size(); }

 private:
  enum class Mode { kData, kRawText, kRcdata, kScriptData, kPlaintext };

  TokenType ReadMarkup();
  bool ReadTag(bool endTag);
  TokenType ReadComment(std::size_t start);
  TokenType ReadBogusComment(std::size_t start);
  TokenType ReadDoctype(std::size_t start);
  void StartAttribute();
  void EndAttributeName();
  void DropDuplicateAttribute();
  std::size_t FindEndTag(std::size_t from) const;
  std::size_t FindScriptEnd(std::size_t from) const;
  bool IsEndTagOf(std::size_t at) const;

  std::string normalised_;  // the input with line ends normalised, when it held a CR
  std::string_view in_;
  std::size_t pos_ = 0;
  bool done_ = false;
  Mode mode_ = Mode::kData;
  std::string rawEnd_;  // the element whose end tag closes raw text or RCDATA

  std::string tagName_;
  std::string text_;
  std::vector<Attribute> attributes_;
  bool selfClosing_ = false;
  bool duplicateAttribute_ = false;       // the attribute being read repeats an earlier key
  std::unordered_set<std::string> keys_;  // keys of a tag with many attributes, for the check
};

// Decodes one character reference at in[at] == '&' as the HTML5 tokenizer does, appending the
// result (or the ampersand alone, when there is no reference) to `out`; returns the position
// after what it consumed. In attribute values a legacy name without its semicolon that is
// followed by "=" or a letter or digit stays as written.
std::size_t decodeCharacterReference(std::string_view in, std::size_t at, bool inAttribute,
                                     std::string& out);

// Appends the UTF-8 encoding of `codePoint` (assumed valid) to `out`.
void appendUtf8(char32_t codePoint, std::string& out);

}  // namespace licensedb::internal::processors
