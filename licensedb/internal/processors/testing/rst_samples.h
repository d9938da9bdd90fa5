// reStructuredText inputs shared by the tests and the benchmarks: a README-like document and
// inputs built around constructs that never end or nest without limit. Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace licensedb::internal::processors::testing::rst_samples {

// A README-like document: titles, paragraphs with inline markup, references and targets, lists,
// literal blocks, tables, directives and comments, with words drawn from a fixed vocabulary.
inline std::string realisticDocument(size_t size) {
  static constexpr std::string_view kWords[] = {
      "license", "software",  "permission", "copyright", "notice",  "the",   "of",
      "and",     "to",        "in",         "is",        "granted", "free",  "charge",
      "person",  "obtaining", "copy",       "files",     "without", "limit", "rights",
      "use",     "modify",    "merge",      "publish",   "install", "run",   "tests"};
  // The seed is a constant, so a given size yields the same document on every run and timings stay
  // comparable.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of a generator modulo 2^64 repeat after short cycles, and callers reduce the
    // result with a small modulus, so the upper 31 bits are used.
    return static_cast<size_t>(state >> 33);
  };
  auto sentence = [&](std::string& out, size_t words) {
    for (size_t k = 0; k < words; ++k) {
      // No separator comes before the first word; words 12, 24 and so on start a new line, so a
      // 60-word call spans five lines.
      if (k > 0) out += (k % 12 == 0) ? '\n' : ' ';
      std::string_view w = kWords[next() % std::size(kWords)];
      // Five of the sixteen outcomes add markup; the other eleven leave the word plain.
      switch (next() % 16) {
        case 0:
          out.append("*").append(w).append("*");
          break;
        case 1:
          out.append("**").append(w).append("**");
          break;
        case 2:
          out.append("``").append(w).append("()``");
          break;
        case 3:
          out.append("`").append(w).append(" <https://example.org/").append(w).append(">`_");
          break;
        case 4:
          // The drawn word is dropped here; the reference resolves to the target defined once at
          // the end of the document.
          out += "target_";
          break;
        default:
          out += w;
      }
    }
    out += ".\n";
  };
  std::string doc;
  doc.reserve(size + 4096);
  for (size_t section = 0; doc.size() < size; ++section) {
    std::string title = "Section " + std::to_string(section);
    // The underline is as long as the title, as reStructuredText needs for a heading. Sections 0,
    // 3, 6 use '=' and the two after each use '-', which makes those its subsections.
    doc += title + "\n" + std::string(title.size(), section % 3 == 0 ? '=' : '-') + "\n\n";
    sentence(doc, 60);
    doc += "\n- first item with ``code`` and |project|\n- second item\n\n  continued\n\n";
    doc += "1. one\n2. two\n\n";
    sentence(doc, 30);
    doc += "\nExample::\n\n    $ pip install project\n    $ project --help\n\n";
    doc += ".. note:: Remember to read the LICENSE file.\n\n";
    doc +=
        "=====  ===========\nName   Description\n=====  ===========\nfoo    does things\n"
        "bar    other things\n=====  ===========\n\n";
    doc += ".. image:: https://example.org/badge.svg\n   :alt: badge\n\n";
    doc += ".. a comment that is dropped\n\n";
    doc += "See https://example.org/docs for more, or mail dev@example.org.\n\n";
  }
  // Written after the loop so that each name is defined once, however many sections refer to it.
  // These lines come on top of `size`, and are the whole document when it is 0.
  doc += ".. _target: https://example.org/target\n.. |project| replace:: *Project*\n";
  return doc;
}

// `head` counts towards `size` and units are never cut: "- " at size 5 gives 6 bytes. `unit` must
// not be empty when `head` is shorter than `size`.
inline std::string repeat(std::string_view unit, size_t size, std::string_view head = {}) {
  std::string s(head);
  s.reserve(size + unit.size());
  while (s.size() < size) s.append(unit);
  return s;
}

// Inputs of about `size` bytes, each built around one construct that never ends or nests without
// limit.
enum Pathology {
  kBlankLines,
  kUnclosedLiteral,
  kUnterminatedStarts,
  kNestedBullets,
  kNestedQuotesByIndent,
  kGridWithoutBottom,
  kNestedAdmonitions,
};

inline std::string pathologicalInput(Pathology p, size_t size) {
  switch (p) {
    case kBlankLines:
      return std::string(size, '\n');
    case kUnclosedLiteral:
      return repeat("word ", size, "``");
    case kUnterminatedStarts:
      return repeat("*a `b ``c |d _`e ", size);
    case kNestedBullets:
      return repeat("- ", size);
    case kNestedQuotesByIndent: {
      std::string s;
      s.reserve(size + 8192);
      // Indents run 0, 1, 2 up to 4095, then restart at 0. Entry k adds its indent plus 7 bytes,
      // so size 20 gives three levels (7, 15, 24 bytes), and depth grows only with the square root
      // of the size.
      for (size_t k = 0; s.size() < size; ++k) {
        s.append(k % 4096, ' ');
        s += "level\n\n";
      }
      return s;
    }
    case kGridWithoutBottom:
      return repeat("| cell | cell |\n", size, "+------+------+\n");
    case kNestedAdmonitions:
      return repeat(".. note:: ", size);
  }
  // Reached only for a value outside the enumerators.
  return {};
}

}  // namespace licensedb::internal::processors::testing::rst_samples
