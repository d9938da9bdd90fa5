#include "tools/language/treebank.h"

#include <re2/re2.h>

#include <memory>
#include <utility>

namespace licensedb::internal::nlp {
namespace {

struct Rule {
  std::unique_ptr<const RE2> pattern;
  std::string rewrite;
};

std::vector<Rule> compile(std::initializer_list<std::pair<const char*, const char*>> rules) {
  std::vector<Rule> out;
  for (const auto& [pattern, rewrite] : rules) {
    out.push_back({std::make_unique<const RE2>(pattern), rewrite});
  }
  return out;
}

// Applied in order to the sentence; the rules before the padding see the bare sentence, the
// ones after it may rely on a space at both ends.
struct Rules {
  std::vector<Rule> beforePadding = compile({
      // Opening quotes.
      {R"(^")", "``"},
      {R"((``))", R"( \1 )"},
      {R"(([ (\[{<])("|''))", R"(\1 `` )"},
      // The sentence's final period, before any closing brackets or quotes.
      {R"(([^.])(\.)([\])}>"']*)\s*$)", R"(\1 \2\3 )"},
      // Commas and colons, unless a digit follows (1,000 and 10:30 stay whole).
      {R"(([:,])([^\d]))", R"( \1 \2)"},
      {R"(([:,])$)", R"( \1 )"},
      {R"(\.\.\.)", " ... "},
      {R"([;@#$%&])", R"( \0 )"},
      {R"([?!])", R"( \0 )"},
      {R"(([^'])' )", R"(\1 ' )"},
      {R"([\]\[(){}<>])", R"( \0 )"},
      {R"(--)", " -- "},
  });
  std::vector<Rule> afterPadding = compile({
      // Closing quotes and the clitics of English contractions.
      {R"(")", " '' "},
      {R"((\S)(''))", R"(\1 \2 )"},
      {R"(([^' ])('[sS]|'[mM]|'[dD]|') )", R"(\1 \2 )"},
      {R"(([^' ])('ll|'LL|'re|'RE|'ve|'VE|n't|N'T) )", R"(\1 \2 )"},
      {R"((?i)\b(can)(not)\b)", R"( \1 \2 )"},
      {R"((?i)\b(d)('ye)\b)", R"( \1 \2 )"},
      {R"((?i)\b(gim)(me)\b)", R"( \1 \2 )"},
      {R"((?i)\b(gon)(na)\b)", R"( \1 \2 )"},
      {R"((?i)\b(got)(ta)\b)", R"( \1 \2 )"},
      {R"((?i)\b(lem)(me)\b)", R"( \1 \2 )"},
      {R"((?i)\b(more)('n)\b)", R"( \1 \2 )"},
      {R"((?i)\b(wan)(na)\s)", R"( \1 \2 )"},
      {R"((?i) ('t)(is)\b)", R"( \1 \2 )"},
      {R"((?i) ('t)(was)\b)", R"( \1 \2 )"},
  });
};

const Rules& rules() {
  static const Rules r;
  return r;
}

[[maybe_unused]] const Rules& startupRules = rules();

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::vector<std::string> treebankWords(std::string_view sentence) {
  std::string text(sentence);
  for (const Rule& rule : rules().beforePadding)
    RE2::GlobalReplace(&text, *rule.pattern, rule.rewrite);
  text = " " + text + " ";
  for (const Rule& rule : rules().afterPadding)
    RE2::GlobalReplace(&text, *rule.pattern, rule.rewrite);
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    if (i > start) words.emplace_back(text, start, i - start);
  }
  return words;
}

}  // namespace licensedb::internal::nlp
