// The English word tokenizer of the README search: Punkt sentence splitting, then the Penn
// Treebank rules within each sentence. Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/language/punkt.h"

namespace licensedb::internal::nlp {

// The words of `text`, sentence after sentence, split with the given sentence parameters.
std::vector<std::string> tokenizeWords(std::string_view text, const PunktParameters& params);

// tokenizeWords with the parameters of the embedded language model.
std::vector<std::string> tokenizeWords(std::string_view text);

// The words of each sentence of `text`, split with the embedded model's parameters; sentences
// without words are left out.
std::vector<std::vector<std::string>> tokenizeSentences(std::string_view text);

}  // namespace licensedb::internal::nlp
