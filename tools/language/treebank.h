// Word tokenization of one sentence by the Penn Treebank rules: punctuation stands apart,
// contractions are split ("don't" -> "do n't"), quotes become `` and '', and numbers such as 2.0
// and 1,000 stay whole. Pure and thread-safe: the rules are patterns built at start-up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace licensedb::internal::nlp {

// The words of `sentence`; only its final period is split from the word before it.
std::vector<std::string> treebankWords(std::string_view sentence);

}  // namespace licensedb::internal::nlp
