#include "licensedb/internal/processors/html2text.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

#include "licensedb/internal/processors/html2text_internal.h"
#include "licensedb/internal/processors/html_tokenizer.h"

namespace licensedb::internal::processors {
namespace {

struct Patterns {
  // Elements whose content is left out; each start and end tag flips the skip flag.
  RE2 skippedElementsPattern{"^(head|script|style|object)$"};
  // Headings whose end gets a full stop.
  RE2 subheadingPattern{"^h[2-6]$"};
  // The references that the second decoding pass handles.
  RE2 entityReferencePattern{"&(#[0-9]+|[a-zA-Z]+);"};
  // Characters that end a heading well enough without a full stop.
  RE2 sentenceEndPattern{R"([#$%*\/\\|><~\x60=!?.,:;\"'\])}-])"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// The references that the second pass replaces, looked up in lower case. nbsp gives a plain
// space and rbquo, which HTML lacks, a quotation mark; the others are HTML's own.
constexpr std::array<std::pair<std::string_view, std::string_view>, 33> kEntities = {{
    {"amp", "&"},        {"apos", "'"},        {"bdquo", "\u201E"}, {"bull", "\u2022"},
    {"cent", "\u00A2"},  {"copy", "\u00A9"},   {"deg", "\u00B0"},   {"euro", "\u20AC"},
    {"gt", ">"},         {"hellip", "\u2026"}, {"iexcl", "\u00A1"}, {"laquo", "\u00AB"},
    {"ldquo", "\u201C"}, {"lsaquo", "\u2039"}, {"lsquo", "\u2018"}, {"lt", "<"},
    {"mdash", "\u2014"}, {"minus", "\u2212"},  {"nbsp", " "},       {"ndash", "\u2013"},
    {"pound", "\u00A3"}, {"prime", "\u2032"},  {"quot", "\""},      {"raquo", "\u00BB"},
    {"rbquo", "\""},     {"rdquo", "\u201D"},  {"reg", "\u00AE"},   {"rsaquo", "\u203A"},
    {"rsquo", "\u2019"}, {"sbquo", "\u201A"},  {"sect", "\u00A7"},  {"trade", "\u2122"},
    {"yen", "\u00A5"},
}};

// Replacement of one whole match of entityReferencePattern, or the match itself when it names
// nothing known.
std::string parseHTMLEntity(std::string_view reference) {
  std::string name(reference.substr(1, reference.size() - 2));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name[0] == '#') {
    std::int64_t number = 0;
    const char* first = name.data() + 1;
    const char* last = name.data() + name.size();
    auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last) return std::string(reference);
    // Only the low 32 bits count, as a signed value.
    auto code = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
    std::string out;
    bool valid = code >= 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    appendUtf8(valid ? static_cast<char32_t>(code) : U'\uFFFD', out);
    return out;
  }
  for (const auto& [entity, text] : kEntities) {
    if (entity == name) return std::string(text);
  }
  return std::string(reference);
}

// Writes `text` with the second reference pass applied and no-break spaces made spaces.
void writeText(std::string_view text, std::string& out) {
  const RE2& pattern = patterns().entityReferencePattern;
  std::size_t start = out.size();
  if (text.find('&') == std::string_view::npos) {
    out.append(text);
  } else {
    re2::StringPiece match;
    std::size_t at = 0;
    while (at < text.size() && pattern.Match(text, at, text.size(), RE2::UNANCHORED, &match, 1)) {
      std::size_t begin = static_cast<std::size_t>(match.data() - text.data());
      out.append(text.substr(at, begin - at));
      out += parseHTMLEntity(std::string_view(match.data(), match.size()));
      at = begin + match.size();
    }
    out.append(text.substr(at));
  }
  // U+00A0 is C2 A0 in UTF-8; the space takes its first byte and the second is dropped.
  std::size_t first = out.find('\xC2', start);
  if (first == std::string::npos) return;
  std::size_t write = first;
  for (std::size_t read = first; read < out.size(); ++read) {
    if (out[read] == '\xC2' && read + 1 < out.size() && out[read + 1] == '\xA0') {
      out[write++] = ' ';
      ++read;
    } else {
      out[write++] = out[read];
    }
  }
  out.resize(write);
}

}  // namespace

void TextWriter::Text(TokenType type, std::string_view text) {
  if (skip_) return;
  if (pendingTarget_ && type == TokenType::kText) {
    bool repeated = text == *pendingTarget_;
    pendingTarget_.reset();
    if (repeated) return;  // the link's text is its target, already written
    out_ += ' ';
  }
  writeText(text, out_);
}

void TextWriter::Tag(TokenType type, std::string_view name, std::optional<std::string_view> href) {
  const Patterns& p = patterns();
  // Only names of four to six letters starting with h, s or o can be skipped elements; the
  // check spares the pattern most tags.
  bool maybeSkipped =
      name.size() >= 4 && name.size() <= 6 && (name[0] == 'h' || name[0] == 's' || name[0] == 'o');
  if (maybeSkipped && RE2::PartialMatch(name, p.skippedElementsPattern)) {
    if (type != TokenType::kSelfClosingTag) skip_ = !skip_;
    return;
  }
  if (skip_) return;
  if (name == "br") {
    out_ += '\n';
  } else if (name == "hr") {
    out_ += "---";
  } else if (name == "a") {
    if (href) {
      out_ += *href;
      pendingTarget_ = std::string(*href);
    }
  } else if (type == TokenType::kEndTag && !out_.empty() && name.size() == 2 && name[0] == 'h' &&
             RE2::PartialMatch(name, p.subheadingPattern) &&
             !RE2::FullMatch(std::string_view(&out_.back(), 1), p.sentenceEndPattern)) {
    out_ += '.';
  }
}

std::string HTML(std::string_view html) {
  TextWriter writer(html.size() / 2);
  Tokenizer tokenizer(html);
  for (TokenType type = tokenizer.Next(); type != TokenType::kError; type = tokenizer.Next()) {
    if (type != TokenType::kStartTag && type != TokenType::kEndTag &&
        type != TokenType::kSelfClosingTag) {
      writer.Text(type, tokenizer.Text());
      continue;
    }
    std::string_view name = tokenizer.TagName();
    std::optional<std::string_view> href;
    if (name == "a") {
      const auto& attributes = tokenizer.Attributes();
      auto found = std::find_if(attributes.begin(), attributes.end(),
                                [](const Attribute& a) { return a.key == "href"; });
      if (found != attributes.end()) href = found->value;
    }
    writer.Tag(type, name, href);
  }
  return writer.Take();
}

}  // namespace licensedb::internal::processors
