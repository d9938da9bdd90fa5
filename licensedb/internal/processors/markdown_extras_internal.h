// Text helpers of the Markdown converter on plain strings: character classes, heading identifiers,
// dashes, bare links, typographic punctuation and escaping. Pure functions; thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/internal/processors/html_escape.h"

namespace licensedb::internal::processors::markdown::extras {

inline bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Letters and digits, counting every byte of a non-ASCII character as part of a word.
inline bool isWordByte(char c) { return isAsciiAlnum(c) || static_cast<unsigned char>(c) >= 0x80; }

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The heading text without a trailing identifier in braces, such as " {#usage}".
inline std::string removeHeadingIdentifier(std::string_view text) {
  std::size_t end = text.find_last_not_of(" \t");
  if (end == std::string_view::npos || text[end] != '}') return std::string(text);
  std::size_t open = text.rfind("{#", end);
  if (open == std::string_view::npos || open + 2 == end) return std::string(text);
  std::string_view id = text.substr(open + 2, end - open - 2);
  if (id.find_first_of(" \t{}") != std::string_view::npos) return std::string(text);
  std::size_t keep = open;
  while (keep > 0 && (text[keep - 1] == ' ' || text[keep - 1] == '\t')) --keep;
  return std::string(text.substr(0, keep));
}

inline void appendHyphens(std::size_t count, std::string& out) {
  if (count == 1) {
    out += '-';
    return;
  }
  // As LaTeX does: runs split into em dashes (three) and en dashes (two), em dashes first.
  std::size_t em = 0, en = 0;
  if (count % 3 == 0) {
    em = count / 3;
  } else if (count % 2 == 0) {
    en = count / 2;
  } else if (count % 3 == 2) {
    em = (count - 2) / 3;
    en = 1;
  } else {
    em = (count - 4) / 3;
    en = 2;
  }
  for (std::size_t k = 0; k < em; ++k) out += "\u2014";
  for (std::size_t k = 0; k < en; ++k) out += "\u2013";
}

inline bool opensQuote(char before) {
  return before == '\0' || isSpace(before) || before == '(' || before == '[' || before == '{' ||
         before == '-';
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    char c = a[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[k]) return false;
  }
  return true;
}

// A bare URL, www address or email address found in text, and the target it links to.
struct Autolink {
  std::size_t from, to;  // in the context
  std::string href;
};

inline bool isDomainChar(char c) { return isAsciiAlnum(c) || c == '-' || c == '_' || c == '.'; }

inline bool isEmailLocalChar(char c) {
  return isAsciiAlnum(c) || c == '.' || c == '-' || c == '_' || c == '+';
}

// The end of a link that starts at `from` with its domain at `domain`: the domain, then
// everything up to whitespace or "<", less trailing punctuation, unbalanced closing parentheses
// and a trailing entity-like "&name;". Returns `from` when the domain is not valid: empty, or
// with "_" in one of its last two labels.
inline std::size_t autolinkEnd(std::string_view c, std::size_t from, std::size_t domain,
                               std::size_t to) {
  std::size_t d = domain;
  while (d < to && isDomainChar(c[d])) ++d;
  std::string_view host = c.substr(domain, d - domain);
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty()) return from;
  std::size_t lastDot = host.rfind('.');
  std::size_t beforeLast =
      lastDot == std::string_view::npos ? std::string_view::npos : host.rfind('.', lastDot - 1);
  std::size_t tail = beforeLast == std::string_view::npos || lastDot == 0 ? 0 : beforeLast + 1;
  if (host.substr(tail).find('_') != std::string_view::npos) return from;
  std::size_t end = d;
  std::ptrdiff_t unclosed = 0;  // closing parentheses less opening ones, in c[from, end)
  while (end < to && !isSpace(c[end]) && c[end] != '<') {
    unclosed += (c[end] == ')') - (c[end] == '(');
    ++end;
  }
  for (bool trimmed = true; trimmed && end > domain;) {
    trimmed = false;
    char last = c[end - 1];
    if (std::string_view("?!.,:*_~").find(last) != std::string_view::npos) {
      --end;
      trimmed = true;
    } else if (last == ')' && unclosed > 0) {
      --end;
      --unclosed;
      trimmed = true;
    } else if (last == ';') {
      std::size_t k = end - 1;
      while (k > domain && isAsciiAlnum(c[k - 1])) --k;
      if (k < end - 1 && k > domain && c[k - 1] == '&') {
        end = k - 1;
        trimmed = true;
      }
    }
  }
  return end > domain ? end : from;
}

// The bare URLs ("http://", "https://", "ftp://"), www addresses and email addresses in
// context[from, to), in order, as GitHub's Markdown links them.
inline std::vector<Autolink> findAutolinks(std::string_view c, std::size_t from, std::size_t to) {
  std::vector<Autolink> links;
  auto before = [&](std::size_t k) { return k == 0 ? '\0' : c[k - 1]; };
  std::size_t i = from;
  while (i < to) {
    std::size_t end = i;
    std::string href;
    std::string_view rest = c.substr(i, to - i);
    char b = before(i);
    if (c[i] == 'w' && rest.starts_with("www.") &&
        (b == '\0' || isSpace(b) || b == '*' || b == '_' || b == '~' || b == '(')) {
      end = autolinkEnd(c, i, i + 4, to);
      if (end > i) href = "http://" + std::string(c.substr(i, end - i));
    } else if ((c[i] == 'h' || c[i] == 'f') && !isAsciiAlnum(b)) {
      std::size_t scheme = rest.starts_with("http://")    ? 7
                           : rest.starts_with("https://") ? 8
                           : rest.starts_with("ftp://")   ? 6
                                                          : 0;
      if (scheme) end = autolinkEnd(c, i, i + scheme, to);
      if (end > i) href = std::string(c.substr(i, end - i));
    } else if (c[i] == '@') {
      std::size_t local = i;
      while (local > from && isEmailLocalChar(c[local - 1])) --local;
      if (!links.empty() && local < links.back().to) local = links.back().to;
      std::size_t d = i + 1;
      while (d < to && (isAsciiAlnum(c[d]) || c[d] == '-' || c[d] == '_' || c[d] == '.')) ++d;
      while (d > i + 1 && c[d - 1] == '.') --d;
      std::string_view domain = c.substr(i + 1, d - i - 1);
      bool valid = local < i && domain.find('.') != std::string_view::npos &&
                   domain.back() != '-' && domain.back() != '_' &&
                   (d >= c.size() || !isEmailLocalChar(c[d]) || c[d] == '.');
      if (valid) {
        links.push_back({local, d, "mailto:" + std::string(c.substr(local, d - local))});
        i = d;
        continue;
      }
    }
    if (end > i) {
      links.push_back({i, end, std::move(href)});
      i = end;
    } else {
      ++i;
    }
  }
  return links;
}

// Whether smartPunctuation can change `t`: a cheap test that spares most text a rewrite.
inline bool mayChange(std::string_view t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    char next = i + 1 < t.size() ? t[i + 1] : '\0';
    switch (c) {
      case '\'':
      case '"':
        return true;
      case '-':
        if (next == '-') return true;
        break;
      case '.':
        if (next == '.' || (next == ' ' && i + 2 < t.size() && t[i + 2] == '.')) return true;
        break;
      case '(':
        if (next == 'c' || next == 'C' || next == 'r' || next == 'R' || next == 't' ||
            next == 'T') {
          return true;
        }
        break;
      case '/':
        if (i > 0 && isDigit(t[i - 1]) && isDigit(next)) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

// A link target as GitHub's renderer escapes it in its HTML, read back by the tokenizer:
// characters that are safe in a URL, or reserved in one, and "&" and "'" stay; every other byte
// becomes %XX.
inline void appendHref(std::string_view url, std::string& out) {
  static constexpr std::array<bool, 256> kSafe = [] {
    std::array<bool, 256> safe{};
    for (int c = '0'; c <= '9'; ++c) safe[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) safe[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) safe[c] = true;
    for (unsigned char c : std::string_view("-_.+!*'(),%#@?=;:/$~&")) safe[c] = true;
    return safe;
  }();
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : url) {
    if (kSafe[c]) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

// A stretch of text and what follows it: nothing (for the last piece), a fraction or a link.
struct SmartPiece {
  enum class After { kNothing, kFraction, kLink };
  std::string text;
  After after = After::kNothing;
  std::string first, second;  // numerator and denominator, or target and text

  void TakeAfter(SmartPiece& other) {
    after = other.after;
    first = std::move(other.first);
    second = std::move(other.second);
  }
};

// context[from, to) rewritten: typographic punctuation and, when `linkable`, bare links, each
// link as the piece after a stretch of text. Empty when neither would change the text.
std::vector<SmartPiece> rewriteText(std::string_view context, std::size_t from, std::size_t to,
                                    bool linkable);

}  // namespace licensedb::internal::processors::markdown::extras
