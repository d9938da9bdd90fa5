// The per-token half of HTML(): turns tokens into text, for converters that make tokens directly.
// Not thread-safe: one writer per conversion.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "licensedb/internal/processors/html_tokenizer.h"

namespace licensedb::internal::processors {

// Takes the tokens of one document in order, as the tokenizer gives them, and builds its text.
class TextWriter {
 public:
  explicit TextWriter(std::size_t expectedSize = 0) { out_.reserve(expectedSize); }

  // A text, comment or doctype token with its decoded text.
  void Text(TokenType type, std::string_view text);
  // A start, end or self-closing tag; `href` is the value of its first href attribute, if any.
  void Tag(TokenType type, std::string_view name, std::optional<std::string_view> href);

  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  bool skip_ = false;
  std::optional<std::string> pendingTarget_;  // a copy: the tokenizer reuses its buffers
};

}  // namespace licensedb::internal::processors
