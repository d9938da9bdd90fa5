/*
 * Turns HTML into a stream of tokens by hand-written state machines that follow HTML5's tokenizer
 * states. The constructor prepares the input; each call of Next() then clears the token buffers,
 * reads on from pos_ and fills text_, tagName_ and attributes_, so a token's contents last until
 * the following call. Next() collects text itself and hands markup to ReadMarkup(), which picks
 * the reader for a tag, comment or doctype. A start tag such as script or title also sets mode_
 * and rawEnd_, which tell the following call to take the element's content as text up to its end
 * tag. Once done_ is set, further calls return kError.
 */
#include "licensedb/internal/processors/html_tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "licensedb/api/text.h"
#include "licensedb/internal/processors/html_entities.h"

namespace licensedb::internal::processors {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A tag with more attributes than this checks duplicate keys with a set instead of a scan.
constexpr std::size_t kAttributeScanLimit = 16;

// The first position at or after `from` holding `a` or `b`, or in.size().
std::size_t findEither(std::string_view in, std::size_t from, char a, char b) {
  const char* p = in.data();
  for (std::size_t i = from; i < in.size(); ++i) {
    if (p[i] == a || p[i] == b) return i;
  }
  return in.size();
}

// Carriage return is not listed because the constructor has already turned it into a line feed in
// the input.
bool isWhitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
// Changes ASCII letters only, so the bytes of UTF-8 sequences in names pass through untouched.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// A character of a tag name or attribute key: lower-cased, NUL replaced.
void appendNameChar(char c, std::string& out) {
  if (c == '\0') {
    out += kReplacement;
  } else {
    out += lower(c);
  }
}

// Appends in[from, to) with NUL replaced. Searches stay inside the range, so that many short
// ranges cost no more than their length.
void appendReplacingNul(std::string_view in, std::size_t from, std::size_t to, std::string& out) {
  std::string_view range = in.substr(from, to - from);
  // Searching for one character and cutting the range after each hit keeps the work linear: "a\0b"
  // gives "a", U+FFFD, then the rest "b".
  for (std::size_t nul = range.find('\0'); nul != std::string_view::npos; nul = range.find('\0')) {
    out.append(range.substr(0, nul));
    out += kReplacement;
    range.remove_prefix(nul + 1);
  }
  out.append(range);
}

// Numeric references to 0x80-0x9F name the characters that Windows-1252 puts there; 0 marks the
// five positions it leaves unassigned, which keep their own code point.
constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Maps a parsed number to the code point to write. Zero, surrogates and numbers past 0x10FFFF
// become U+FFFD, so appendUtf8() gets a value it can encode. For example, 150 is 0x96, entry 22 of
// the table, and gives U+2013, while 0x81 has a 0 entry and stays 0x81.
char32_t numericReferenceCodePoint(std::uint32_t value) {
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0) {
    return kWindows1252[value - 0x80];
  }
  return value;
}

}  // namespace

// Writes one code point as one to four UTF-8 bytes. It does not check for surrogates or values
// past 0x10FFFF, so the caller must replace those first. For example, U+20AC falls in the
// three-byte branch and gives E2 82 AC.
void appendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes the reference whose "&" is at `at`, appends the result to `out` and returns the position
// to read on from. What is no reference appends a plain "&" and returns at + 1, so the characters
// after it are read again as ordinary text. The result is greater than `at` in each case, which
// callers' loops rely on to advance. No character past the end of `in` is looked at, so a caller
// can bound the reference by passing a shorter view.
std::size_t decodeCharacterReference(std::string_view in, std::size_t at, bool inAttribute,
                                     std::string& out) {
  const std::size_t n = in.size();
  std::size_t i = at + 1;
  if (i < n && in[i] == '#') {
    ++i;
    bool hex = i < n && (in[i] == 'x' || in[i] == 'X');
    if (hex) ++i;
    std::size_t digits = i;
    std::uint32_t value = 0;
    // Values past the last code point all give U+FFFD; saturating keeps long runs from wrapping.
    while (i < n && (hex ? api::HexDigitValue(in[i]) >= 0 : isDigit(in[i]))) {
      // HexDigitValue() serves decimal digits too, since the loop condition has already limited
      // the character to the base in use.
      const auto d = static_cast<std::uint32_t>(api::HexDigitValue(in[i]));
      // The cap of 0x110000 times 16 plus 15 still fits in 32 bits, so the multiplication cannot
      // overflow before the minimum is taken.
      value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + d, 0x110000);
      ++i;
    }
    if (i == digits) {  // no digits: the text stays as written
      out += '&';
      return at + 1;
    }
    // The semicolon is optional for numbers: "&#65;" and "&#65 " both give "A", and the space in
    // the second stays in the input.
    if (i < n && in[i] == ';') ++i;
    appendUtf8(numericReferenceCodePoint(value), out);
    return i;
  }

  // Named: the longest name in the table that the text starts with. A name with a semicolon
  // must span the whole run of letters and digits; shorter prefixes can only be legacy names.
  std::size_t run = 0;
  while (i + run < n && run < kLongestCharacterReferenceName && isAlnum(in[i + run])) ++run;
  if (run == 0) {
    out += '&';
    return at + 1;
  }
  // The name is looked up with its semicolon first, so a complete reference wins over a shorter
  // name that it starts with. A match here also counts inside attributes, whatever follows it.
  if (i + run < n && in[i + run] == ';') {
    if (auto text = FindNamedCharacterReference(in.substr(i, run + 1))) {
      out += *text;
      return i + run + 1;
    }
  }
  // Tries shorter and shorter prefixes without a semicolon. If the table holds "not" but none of
  // the longer candidates, "&notit;" gives the character for "not" and leaves "it;" in the input.
  for (std::size_t len = run; len > 0; --len) {
    auto text = FindNamedCharacterReference(in.substr(i, len));
    if (!text) continue;
    std::size_t next = i + len;
    // In an attribute, a name without a semicolon that runs into "=" or a letter or digit is more
    // likely part of a URL's query. Thus "?a=1&copy=2" keeps "&copy" as written. The longest match
    // decides, so no shorter prefix is tried after it.
    if (inAttribute && next < n && (in[next] == '=' || isAlnum(in[next]))) break;
    out += *text;
    return next;
  }
  out += '&';
  return at + 1;
}

// Keeps a view of `input`, not a copy, unless it holds a carriage return; the caller's buffer must
// therefore outlive the tokenizer. Line ends are made uniform up front so that the state machines
// need to know "\n" alone.
Tokenizer::Tokenizer(std::string_view input) {
  // Decoding the byte stream drops a leading byte order mark before tokenizing.
  if (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
  in_ = input;
  if (input.find('\r') == std::string_view::npos) return;
  normalised_.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] != '\r') {
      normalised_ += input[i];
    } else {
      normalised_ += '\n';
      // Skips the line feed of a CR LF pair, so "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < input.size() && input[i + 1] == '\n') ++i;
    }
  }
  in_ = normalised_;
}

// Returns the next token, or kError at the end of the input. Text in front of markup is returned
// first, with pos_ left on the "<"; the following call meets the same "<" with an empty text_ and
// reads the markup.
TokenType Tokenizer::Next() {
  text_.clear();
  tagName_.clear();
  attributes_.clear();
  if (done_) return TokenType::kError;
  const std::size_t n = in_.size();

  // The previous token was a start tag whose content is not markup. The content's end is found
  // first, then the content is copied in the way its mode asks for.
  if (mode_ != Mode::kData) {
    std::size_t end = mode_ == Mode::kPlaintext    ? n
                      : mode_ == Mode::kScriptData ? FindScriptEnd(pos_)
                                                   : FindEndTag(pos_);
    if (mode_ == Mode::kRcdata) {
      // Cutting the view at the end tag keeps a reference at the end of the content from reading
      // into "</title>" or the like. Positions in `content` and in_ stay the same because the view
      // starts at 0.
      std::string_view content = in_.substr(0, end);
      for (std::size_t i = pos_; i < end;) {
        std::size_t stop = findEither(content, i, '&', '\0');
        appendReplacingNul(in_, i, stop, text_);
        if (stop == end) break;
        if (in_[stop] == '\0') {
          text_ += kReplacement;
          i = stop + 1;
        } else {
          i = decodeCharacterReference(content, stop, false, text_);
        }
      }
    } else {
      appendReplacingNul(in_, pos_, end, text_);
    }
    pos_ = end;
    // Plaintext has no end tag, so its mode stays; later calls find nothing after pos_ and finish.
    // The other modes return to ordinary markup, starting at the end tag.
    if (mode_ != Mode::kPlaintext) mode_ = Mode::kData;
    // Empty content gives no text token: for "<title></title>" control falls through and the end
    // tag is read in this same call.
    if (!text_.empty()) return TokenType::kText;
  }

  std::size_t i = pos_;
  while (i < n) {
    char c = in_[i];
    if (c == '&') {
      i = decodeCharacterReference(in_, i, false, text_);
      continue;
    }
    if (c != '<') {
      // NUL is not a stop here, so in ordinary text it is copied unchanged, unlike in raw text,
      // names and attribute values.
      std::size_t j = findEither(in_, i, '<', '&');
      text_.append(in_.substr(i, j - i));
      i = j;
      continue;
    }
    if (i + 1 < n) {
      char d = in_[i + 1];
      // The text on both sides joins into one token: "a</>b" gives "ab".
      if (d == '/' && i + 2 < n && in_[i + 2] == '>') {  // "</>" is dropped
        i += 3;
        continue;
      }
      // Decides whether "<" opens markup. "<3" and "a < b" do not, nor does "</" as the last two
      // characters; "</3" does and becomes a comment. The length check also guarantees that
      // ReadMarkup() can read the character after "</".
      if (isAlpha(d) || d == '!' || d == '?' || (d == '/' && i + 2 < n)) {
        pos_ = i;
        if (!text_.empty()) return TokenType::kText;
        return ReadMarkup();
      }
    }
    text_ += '<';
    ++i;
  }
  pos_ = n;
  if (!text_.empty()) return TokenType::kText;
  // Reached when no text is left; a final text token is returned first and the end is reported by
  // the call after it.
  done_ = true;
  return TokenType::kError;
}

// pos_ is at a "<" that begins a tag, a comment or a doctype.
TokenType Tokenizer::ReadMarkup() {
  char d = in_[pos_ + 1];
  // Starting at the "?" keeps it in the comment: "<?xml?>" gives the text "?xml?".
  if (d == '?') return ReadBogusComment(pos_ + 1);
  if (d == '!') {
    std::size_t s = pos_ + 2;
    if (in_.substr(s, 2) == "--") return ReadComment(s + 2);
    std::string_view word = in_.substr(s, 7);
    // The size test matters because the comparison runs over the length of `word`; without it a
    // cut-off "<!doc" would match as a prefix.
    if (word.size() == 7 && std::equal(word.begin(), word.end(), "doctype",
                                       [](char a, char b) { return lower(a) == b; })) {
      return ReadDoctype(s + 7);
    }
    return ReadBogusComment(s);
  }
  bool endTag = d == '/';
  if (endTag && !isAlpha(in_[pos_ + 2])) return ReadBogusComment(pos_ + 2);
  // A tag cut off by the end of the input is dropped with its attributes, and tokenizing stops
  // there.
  if (!ReadTag(endTag)) {
    done_ = true;
    return TokenType::kError;
  }
  // An end tag reports neither attributes nor a closing slash, though ReadTag() parses both to
  // find where the tag ends.
  if (endTag) {
    attributes_.clear();
    return TokenType::kEndTag;
  }
  // Returns before mode_ is touched, so what follows a self-closing tag is read as ordinary
  // markup, even for "<script/>".
  if (selfClosing_) return TokenType::kSelfClosingTag;
  if (tagName_ == "script") {
    mode_ = Mode::kScriptData;
  } else if (tagName_ == "style" || tagName_ == "xmp" || tagName_ == "iframe" ||
             tagName_ == "noembed" || tagName_ == "noframes") {
    mode_ = Mode::kRawText;
  } else if (tagName_ == "textarea" || tagName_ == "title") {
    mode_ = Mode::kRcdata;
  } else if (tagName_ == "plaintext") {
    mode_ = Mode::kPlaintext;
  }
  // Kept separately because the next call clears tagName_ before it looks for the end tag. The
  // name is already lower-cased, as IsEndTagOf() needs.
  if (mode_ != Mode::kData) rawEnd_ = tagName_;
  return TokenType::kStartTag;
}

// Begins an empty attribute at the back of attributes_, where the states of ReadTag() write key
// and value. The previous attribute is complete by now, so it can be dropped first if its key was
// a repeat.
void Tokenizer::StartAttribute() {
  DropDuplicateAttribute();
  attributes_.emplace_back();
}

// Called when a key is complete, to note whether an earlier attribute has it. The attribute is
// only marked, since its value must still be read somewhere; DropDuplicateAttribute() removes it
// later. So "<a href=x href=y>" keeps "x".
void Tokenizer::EndAttributeName() {
  const std::string& key = attributes_.back().key;
  // The attributes before the current one, repeats already removed. With a limit of 16, the first
  // 16 are checked by scanning and the set is used once 16 are stored.
  std::size_t count = attributes_.size() - 1;
  if (count < kAttributeScanLimit) {
    duplicateAttribute_ = std::any_of(attributes_.begin(), attributes_.end() - 1,
                                      [&](const Attribute& a) { return a.key == key; });
    return;
  }
  // The first use of the set has to catch up with the keys that were checked by scanning;
  // afterwards each new key is added by the insertion below.
  if (keys_.empty()) {
    for (std::size_t k = 0; k < count; ++k) keys_.insert(attributes_[k].key);
  }
  duplicateAttribute_ = !keys_.insert(key).second;
}

void Tokenizer::DropDuplicateAttribute() {
  if (duplicateAttribute_) attributes_.pop_back();
  duplicateAttribute_ = false;
}

// Reads a start or end tag from pos_; false when the input ends inside it.
bool Tokenizer::ReadTag(bool endTag) {
  enum class State {
    kName,
    kBeforeAttributeName,
    kAttributeName,
    kAfterAttributeName,
    kBeforeValue,
    kQuotedValue,
    kUnquotedValue,
    kAfterQuotedValue,
    kSelfClosing,
  };
  const std::size_t n = in_.size();
  keys_.clear();
  duplicateAttribute_ = false;
  bool selfClosing = false;
  char quote = '"';
  std::size_t i = pos_ + (endTag ? 2 : 1);
  State state = State::kName;
  // Ends the tag at the ">" at `at`. The last attribute has no StartAttribute() after it, so a
  // repeated key is dropped here.
  auto emit = [&](std::size_t at) {
    DropDuplicateAttribute();
    keys_.clear();
    pos_ = at + 1;
    selfClosing_ = selfClosing;
    return true;
  };
  // A state that leaves `i` alone hands the same character to the state it switches to.
  while (i < n) {
    char c = in_[i];
    switch (state) {
      case State::kName:
        if (isWhitespace(c)) {
          state = State::kBeforeAttributeName;
        } else if (c == '/') {
          state = State::kSelfClosing;
        } else if (c == '>') {
          return emit(i);
        } else {
          appendNameChar(c, tagName_);
        }
        ++i;
        break;
      case State::kBeforeAttributeName:
        if (isWhitespace(c)) {
          ++i;
        } else if (c == '/' || c == '>') {
          // "/" and ">" are handled by the next state without starting an attribute. Because
          // neither is consumed, that state sees "=" only after a real key, so a value has an
          // attribute to go to.
          state = State::kAfterAttributeName;
        } else {
          StartAttribute();
          // Taken here because "=" in the key state would end the key: "<a =x>" has the key "=x".
          if (c == '=') {  // a key may begin with "="
            attributes_.back().key += c;
            ++i;
          }
          state = State::kAttributeName;
        }
        break;
      case State::kAttributeName:
        if (isWhitespace(c) || c == '/' || c == '>') {
          EndAttributeName();
          state = State::kAfterAttributeName;
        } else if (c == '=') {
          EndAttributeName();
          state = State::kBeforeValue;
          ++i;
        } else {
          appendNameChar(c, attributes_.back().key);
          ++i;
        }
        break;
      case State::kAfterAttributeName:
        if (isWhitespace(c)) {
          ++i;
        } else if (c == '/') {
          state = State::kSelfClosing;
          ++i;
        } else if (c == '=') {
          // Allows whitespace between key and "=", as in "href = x".
          state = State::kBeforeValue;
          ++i;
        } else if (c == '>') {
          return emit(i);
        } else {
          StartAttribute();
          state = State::kAttributeName;
        }
        break;
      case State::kBeforeValue:
        if (isWhitespace(c)) {
          ++i;
        } else if (c == '"' || c == '\'') {
          quote = c;
          state = State::kQuotedValue;
          ++i;
        } else if (c == '>') {
          // "<a href=>" ends the tag and leaves the value empty.
          return emit(i);
        } else {
          state = State::kUnquotedValue;
        }
        break;
      case State::kQuotedValue: {
        std::string& value = attributes_.back().value;
        if (c == quote) {
          state = State::kAfterQuotedValue;
          ++i;
        } else if (c == '&') {
          i = decodeCharacterReference(in_, i, true, value);
        } else if (c == '\0') {
          value += kReplacement;
          ++i;
        } else {
          // Copies up to the closing quote, a reference or a NUL in one go. The current character
          // is none of these, so at least one character is taken; the other kind of quote is plain
          // text.
          const char stops[] = {quote, '&', '\0'};
          std::size_t j = std::min(in_.find_first_of(std::string_view(stops, 3), i), n);
          value.append(in_.substr(i, j - i));
          i = j;
        }
        break;
      }
      case State::kUnquotedValue: {
        std::string& value = attributes_.back().value;
        if (isWhitespace(c)) {
          state = State::kBeforeAttributeName;
          ++i;
        } else if (c == '&') {
          i = decodeCharacterReference(in_, i, true, value);
        } else if (c == '>') {
          return emit(i);
        } else if (c == '\0') {
          value += kReplacement;
          ++i;
        } else {
          // A slash is ordinary here, so "<a href=x/>" has the value "x/" and is not self-closing.
          value += c;
          ++i;
        }
        break;
      }
      case State::kAfterQuotedValue:
        if (isWhitespace(c)) {
          state = State::kBeforeAttributeName;
          ++i;
        } else if (c == '/') {
          state = State::kSelfClosing;
          ++i;
        } else if (c == '>') {
          return emit(i);
        } else {
          // A missing space between attributes is tolerated: in a="1"b="2" the "b" starts a new
          // key.
          state = State::kBeforeAttributeName;
        }
        break;
      case State::kSelfClosing:
        if (c == '>') {
          selfClosing = true;
          return emit(i);
        }
        // A slash not directly followed by ">" is ignored, and the character after it is read as
        // if after whitespace.
        state = State::kBeforeAttributeName;
        break;
    }
  }
  return false;
}

// Comment text from `start`, just after "<!--", up to "-->" (or the other endings HTML5 allows)
// or the end of the input.
TokenType Tokenizer::ReadComment(std::size_t start) {
  // Dashes that may belong to the ending are held back in the state and written to text_ only once
  // the comment turns out to go on.
  enum class State { kStart, kStartDash, kComment, kEndDash, kEnd, kEndBang };
  const std::size_t n = in_.size();
  State state = State::kStart;
  std::size_t i = start;
  while (i < n) {
    char c = in_[i];
    switch (state) {
      case State::kStart:
        if (c == '-') {
          state = State::kStartDash;
          ++i;
        } else if (c == '>') {  // "<!-->"
          pos_ = i + 1;
          return TokenType::kComment;
        } else {
          state = State::kComment;
        }
        break;
      case State::kStartDash:
        if (c == '-') {
          // Both dashes may already be the ending, so "<!---->" is an empty comment.
          state = State::kEnd;
          ++i;
        } else if (c == '>') {  // "<!--->"
          pos_ = i + 1;
          return TokenType::kComment;
        } else {
          text_ += '-';
          state = State::kComment;
        }
        break;
      case State::kComment:
        if (c == '-') {
          state = State::kEndDash;
          ++i;
        } else if (c == '\0') {
          text_ += kReplacement;
          ++i;
        } else {
          std::size_t j = findEither(in_, i, '-', '\0');
          text_.append(in_.substr(i, j - i));
          i = j;
        }
        break;
      case State::kEndDash:
        if (c == '-') {
          state = State::kEnd;
          ++i;
        } else {
          text_ += '-';
          state = State::kComment;
        }
        break;
      case State::kEnd:
        if (c == '>') {
          pos_ = i + 1;
          return TokenType::kComment;
        }
        if (c == '!') {
          state = State::kEndBang;
          ++i;
        } else if (c == '-') {
          // Of three or more dashes the last two stay held back: "<!--a--->" gives "a-".
          text_ += '-';
          ++i;
        } else {
          text_ += "--";
          state = State::kComment;
        }
        break;
      case State::kEndBang:
        if (c == '>') {
          pos_ = i + 1;
          return TokenType::kComment;
        }
        text_ += "--!";
        // A dash after "--!" may start a new ending, so it is held back like a first dash;
        // "<!--a--!b-->" gives "a--!b".
        state = c == '-' ? State::kEndDash : State::kComment;
        if (c == '-') ++i;
        break;
    }
  }
  // Cut off by the end of the input: the comment holds what was read, and nothing follows it.
  pos_ = n;
  // Dashes still held back are lost: "<!--a--" gives "a".
  return TokenType::kComment;
}

// Reads malformed or unsupported declarations as a comment: everything from `start` to the next
// ">", which is consumed but not kept, or to the end of the input.
TokenType Tokenizer::ReadBogusComment(std::size_t start) {
  std::size_t end = std::min(in_.find('>', start), in_.size());
  appendReplacingNul(in_, start, end, text_);
  pos_ = end == in_.size() ? end : end + 1;
  return TokenType::kComment;
}

// The doctype's name, from `start` just after "<!doctype"; the rest of the declaration, public
// and system identifiers included, ends at the next ">" and is not kept.
TokenType Tokenizer::ReadDoctype(std::size_t start) {
  const std::size_t n = in_.size();
  std::size_t i = start;
  while (i < n && isWhitespace(in_[i])) ++i;
  while (i < n && !isWhitespace(in_[i]) && in_[i] != '>') appendNameChar(in_[i++], text_);
  // The search does not regard quotes, so a ">" inside a quoted identifier ends the declaration
  // too.
  std::size_t end = std::min(in_.find('>', i), n);
  pos_ = end == n ? n : end + 1;
  return TokenType::kDoctype;
}

// Whether in[at] begins "</" + rawEnd_ followed by whitespace, "/" or ">", the only end tag
// that closes raw text.
bool Tokenizer::IsEndTagOf(std::size_t at) const {
  std::size_t len = rawEnd_.size();
  // Demands a character after the name, so "</title" at the very end of the input does not close
  // the element.
  if (at + 2 + len >= in_.size() || in_[at] != '<' || in_[at + 1] != '/') return false;
  for (std::size_t k = 0; k < len; ++k) {
    if (lower(in_[at + 2 + k]) != rawEnd_[k]) return false;
  }
  // Without this check "</titles>" would close a title.
  char c = in_[at + 2 + len];
  return isWhitespace(c) || c == '/' || c == '>';
}

std::size_t Tokenizer::FindEndTag(std::size_t from) const {
  for (std::size_t i = in_.find("</", from); i != std::string_view::npos;
       i = in_.find("</", i + 1)) {
    if (IsEndTagOf(i)) return i;
  }
  // An element that is never closed takes the rest of the input as its content.
  return in_.size();
}

// The end of script content: the script data states of HTML5, in which "</script" inside an
// escaped "<!-- <script> ... -->" section does not end the element.
std::size_t Tokenizer::FindScriptEnd(std::size_t from) const {
  enum class State {
    kData,
    kEscaped,
    kEscapedDash,
    kEscapedDashDash,
    kDouble,
    kDoubleDash,
    kDoubleDashDash
  };
  const std::size_t n = in_.size();
  // The letters from `at` and whether they spell "script" and are followed by whitespace, "/"
  // or ">"; `end` receives the position after the letters.
  auto scriptWord = [&](std::size_t at, std::size_t& end) {
    // Set even when the word does not match, because callers continue from there. With no letters
    // at all it equals `at`.
    end = at;
    while (end < n && isAlpha(in_[end])) ++end;
    if (end >= n || end - at != 6) return false;
    char c = in_[end];
    if (!(isWhitespace(c) || c == '/' || c == '>')) return false;
    for (std::size_t k = 0; k < 6; ++k) {
      if (lower(in_[at + k]) != "script"[k]) return false;
    }
    return true;
  };
  // kData is plain script, kEscaped is inside "<!--", and kDouble is inside a "<script>" within
  // that. The Dash forms count the dashes just read, so that "-->" is recognised. In "<!--
  // <script>a</script> --></script>" the first "</script>" leads from kDouble back to kEscaped,
  // "-->" back to kData, and the last one is the end.
  State state = State::kData;
  std::size_t i = from;
  while (i < n) {
    char c = in_[i];
    switch (state) {
      case State::kData:
        if (c == '<') {
          if (IsEndTagOf(i)) return i;
          if (in_.substr(i, 4) == "<!--") {
            // The opening's own dashes count towards the ending, so "<!-->" returns to plain
            // script at once.
            state = State::kEscapedDashDash;
            i += 4;
            continue;
          }
        }
        ++i;
        break;
      case State::kEscaped:
      case State::kEscapedDash:
      case State::kEscapedDashDash:
        if (c == '-') {
          state = state == State::kEscaped ? State::kEscapedDash : State::kEscapedDashDash;
          ++i;
        } else if (c == '<') {
          // A single level of escaping does not protect the end tag: "<!-- </script>" still ends
          // the script.
          if (IsEndTagOf(i)) return i;
          state = State::kEscaped;
          std::size_t end;
          if (i + 1 < n && isAlpha(in_[i + 1])) {
            if (scriptWord(i + 1, end)) {
              state = State::kDouble;
              i = end + 1;
            } else {
              i = end;
            }
          } else {
            ++i;
          }
        } else {
          // Needs two dashes or more directly before the ">"; other characters reset the count.
          if (c == '>' && state == State::kEscapedDashDash) {
            state = State::kData;
          } else {
            state = State::kEscaped;
          }
          ++i;
        }
        break;
      case State::kDouble:
      case State::kDoubleDash:
      case State::kDoubleDashDash:
        if (c == '-') {
          state = state == State::kDouble ? State::kDoubleDash : State::kDoubleDashDash;
          ++i;
        } else if (c == '<') {
          state = State::kDouble;
          std::size_t end;
          if (i + 1 < n && in_[i + 1] == '/') {
            // No IsEndTagOf() check is made in these states, so "</script>" here closes the inner
            // script and leaves the section escaped.
            if (scriptWord(i + 2, end)) {
              state = State::kEscaped;
              i = end + 1;
            } else {
              i = end;
            }
          } else {
            ++i;
          }
        } else {
          if (c == '>' && state == State::kDoubleDashDash) {
            state = State::kData;
          } else {
            state = State::kDouble;
          }
          ++i;
        }
        break;
    }
  }
  return n;
}

}  // namespace licensedb::internal::processors
