/*
 * Turns text into words by splitting it into sentences first and running treebankWords on each
 * one. The order matters because treebankWords detaches only a period at the very end of its
 * input, so unsplit text would keep inner sentence periods glued to their words.
 */
#include "tools/language/tokenizer.h"

#include "tools/language/model.h"
#include "tools/language/treebank.h"

namespace licensedb::internal::nlp {

std::vector<std::string> tokenizeWords(std::string_view text, const PunktParameters& params) {
  std::vector<std::string> words;
  for (std::string_view sentence : splitSentences(text, params)) {
    for (std::string& w : treebankWords(sentence)) words.push_back(std::move(w));
  }
  return words;
}

std::vector<std::string> tokenizeWords(std::string_view text) {
  return tokenizeWords(text, languageModel().punkt);
}

std::vector<std::vector<std::string>> tokenizeSentences(std::string_view text) {
  std::vector<std::vector<std::string>> sentences;
  for (std::string_view sentence : splitSentences(text, languageModel().punkt)) {
    auto words = treebankWords(sentence);
    // A sentence of nothing but whitespace yields no words, so callers never receive an empty
    // inner vector.
    if (!words.empty()) sentences.push_back(std::move(words));
  }
  return sentences;
}

}  // namespace licensedb::internal::nlp
