// The language model of the README search: the sentence splitter's parameters and the
// part-of-speech tagger's weights, in one compact binary form that is embedded in the program.
// Parsing is pure; the embedded model is loaded once on first use and is read-only afterwards,
// so any thread may use it.
#pragma once

#include <string>
#include <string_view>

#include "licensedb/api/error.h"
#include "tools/language/punkt.h"
#include "tools/language/tagger.h"

namespace licensedb::internal::nlp {

struct LanguageModel {
  PunktParameters punkt;
  TaggerModel tagger;

  bool operator==(const LanguageModel&) const = default;
};

// The binary form (before compression): little-endian, sets written in sorted order, so that
// the same model always gives the same bytes. Weights are written as 16-bit multiples of a power
// of two (see quantizeWeights): a model whose weights are already quantized reads back exactly.
std::string serializeLanguageModel(const LanguageModel& model);

// Reads the binary form back. Any damage (bad magic, truncation, trailing bytes, an index out of
// range, unsorted tables, a bad weight exponent) gives "language model: <what is wrong>".
api::Expected<LanguageModel> parseLanguageModel(std::string_view bytes);

// The embedded model. The first call decompresses and parses it (other callers wait); a damaged
// model ends the process with status 1 and a log line, as a damaged license database does.
const LanguageModel& languageModel();

// The tagger of the embedded model.
inline const TaggerModel& partOfSpeechTagger() { return languageModel().tagger; }

}  // namespace licensedb::internal::nlp
