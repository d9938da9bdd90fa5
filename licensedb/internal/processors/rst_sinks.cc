// The reStructuredText renderer's text sink: the tokens of the rendering handed to the text
// writer as the HTML tokenizer would read them from the HTML.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "licensedb/internal/processors/html2text_internal.h"
#include "licensedb/internal/processors/html_tokenizer.h"
#include "licensedb/internal/processors/rst_internal.h"

namespace licensedb::internal::processors::rst {
namespace {

// Makes CR LF and a lone CR into LF, as the HTML tokenizer does before anything else.
void normaliseLineEnds(std::string& s) {
  size_t cr = s.find('\r');
  if (cr == std::string::npos) return;
  size_t write = cr;
  for (size_t read = cr; read < s.size(); ++read) {
    if (s[read] != '\r') {
      s[write++] = s[read];
      continue;
    }
    s[write++] = '\n';
    if (read + 1 < s.size() && s[read + 1] == '\n') ++read;
  }
  s.resize(write);
}

}  // namespace

void TextSink::Markup(std::string_view html) {
  size_t i = 0;
  while (i < html.size()) {
    size_t open = html.find('<', i);
    if (open == std::string_view::npos) {
      text_.append(html.substr(i));
      return;
    }
    text_.append(html.substr(i, open - i));
    size_t close = html.find('>', open);
    if (close == std::string_view::npos) close = html.size();
    std::string_view tag = html.substr(open + 1, close - open - 1);
    TokenType type = TokenType::kStartTag;
    if (tag.starts_with('/')) {
      type = TokenType::kEndTag;
      tag.remove_prefix(1);
    } else if (tag.ends_with('/')) {
      type = TokenType::kSelfClosingTag;
    }
    Tag(type, tag.substr(0, std::min(tag.find_first_of(" /"), tag.size())), std::nullopt);
    i = close + 1;
  }
}

void TextSink::StartLink(std::string_view href, std::string_view scheme) {
  href_.assign(scheme);
  for (size_t nul = href.find('\0'); nul != std::string_view::npos; nul = href.find('\0')) {
    href_.append(href.substr(0, nul));
    href_ += "\xEF\xBF\xBD";
    href.remove_prefix(nul + 1);
  }
  href_.append(href);
  normaliseLineEnds(href_);
  Tag(TokenType::kStartTag, "a", href_);
}

void TextSink::Tag(TokenType type, std::string_view name, std::optional<std::string_view> href) {
  Flush();
  // The writer tries its pattern of skipped elements on these two, and neither is one: like
  // every tag here they only end the text token before them, which Flush has done.
  if (name == "strong" || name == "span") return;
  writer_.Tag(type, name, href);
}

void TextSink::Flush() {
  if (!started_) {
    started_ = true;
    if (text_.starts_with("\xEF\xBB\xBF")) text_.erase(0, 3);
  }
  if (text_.empty()) return;
  normaliseLineEnds(text_);
  writer_.Text(TokenType::kText, text_);
  text_.clear();
}

}  // namespace licensedb::internal::processors::rst
