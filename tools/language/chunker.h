// The chunker: finds runs of words whose tags match a pattern over the tag string, in which every
// tag stands padded with "_" or cut to four characters ("NNP_", "CD__").
// Pure and thread-safe: RE2 objects keep no matching state between calls, so no lock is needed.
#pragma once

#include <re2/re2.h>

#include <string>
#include <vector>

#include "tools/language/tagger.h"

namespace licensedb::internal::nlp {

// The named-entity pattern: runs of proper nouns with cardinal numbers before, between or after
// them, possibly joined by prepositions. Compiled for leftmost-longest matching.
const RE2& namedEntityPattern();

// The texts of all non-overlapping leftmost-longest matches of `pattern` over the tags of
// `words`: each match's start and end, divided by four, give a range of words joined by spaces.
// `pattern` must be compiled with longest_match.
std::vector<std::string> chunkWords(const std::vector<TaggedWord>& words, const RE2& pattern);

}  // namespace licensedb::internal::nlp
