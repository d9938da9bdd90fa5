// Internals of the text normalization: the tables the passes share with the reference form
// (testing/normalize_reference.h), and the traced pipelines. Thread-safe, like the API.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "licensedb/api/text.h"

namespace licensedb::internal::normalize::detail {

// The length of the valid UTF-8 sequence at the start of `p` (1 to 4 bytes, `n` available) with
// its code point in `cp`, or 0 when the first byte does not start one, as api::DecodeUtf8 reads it.
inline int DecodeUtf8(const unsigned char* p, size_t n, char32_t& cp) {
  return static_cast<int>(api::DecodeUtf8({reinterpret_cast<const char*>(p), n}, cp));
}

// The word that marks a license heading while empty lines are removed.
inline constexpr std::string_view kPlaceholder = "thisislikelyalicenseheaderplaceholder";

// The words after "© " that make a line starting with "©" part of a sentence, not a copyright
// statement: such a line stays at levels 1 and 2, as one where a comma or a semicolon follows
// "©" at once ("copyright, patent, trademark ..."). "or" comes from "copyright owner or", which
// the spelling table shortens to "copyright or".
// StatesCopyright (copyright_line.h) reads them for the normalization and the copyright
// extractor alike.
inline constexpr std::array<std::string_view, 16> kSentenceWordsAfterCopyright = {
    "notice",   "notices",      "holder",  "holders",  "or",    "law", "laws",     "protection",
    "protects", "infringement", "license", "licenses", "grant", "and", "interest", "statement"};

// Called with the number of the last step done (1 to 19 of LicenseText, 1 to 6 of Relax) and the
// text after it, by the fast pipelines and the reference form alike.
using StepTrace = std::function<void(int step, std::string_view text)>;

// The fast pipelines behind the public functions; `trace`, when set, sees the text at the end of
// each pass (a pass may do several steps, and reports the last of them).
std::string FastLicenseText(std::string_view text, int level, const StepTrace* trace);
std::string FastRelax(std::string_view text, const StepTrace* trace);

// One row of the spelling table: applied left to right, the first row whose `from` begins at a
// position wins, and replaced text is never examined again.
struct Spelling {
  std::string_view from;
  std::string_view to;
};

constexpr std::array<Spelling, 42> kSpellings = {{
    {"acknowledgment", "acknowledgement"},
    {"analogue", "analog"},
    {"analyse", "analyze"},
    {"artefact", "artifact"},
    {"authorisation", "authorization"},
    {"authorised", "authorized"},
    {"calibre", "caliber"},
    {"cancelled", "canceled"},
    {"capitalisations", "capitalizations"},
    {"catalogue", "catalog"},
    {"categorise", "categorize"},
    {"centre", "center"},
    {"emphasised", "emphasized"},
    {"favour", "favor"},
    {"favourite", "favorite"},
    {"fulfil", "fulfill"},
    {"fulfilment", "fulfillment"},
    {"initialise", "initialize"},
    {"judgment", "judgement"},
    {"labelling", "labeling"},
    {"labour", "labor"},
    {"licence", "license"},
    {"maximise", "maximize"},
    {"modelled", "modeled"},
    {"modelling", "modeling"},
    {"offence", "offense"},
    {"optimise", "optimize"},
    {"organisation", "organization"},
    {"organise", "organize"},
    {"practise", "practice"},
    {"programme", "program"},
    {"realise", "realize"},
    {"recognise", "recognize"},
    {"signalling", "signaling"},
    {"sub-license", "sublicense"},
    {"sub license", "sub-license"},
    {"utilisation", "utilization"},
    {"whilst", "while"},
    {"wilful", "wilfull"},
    {"non-commercial", "noncommercial"},
    {"per cent", "percent"},
    {"copyright owner", "copyright"},
}};

}  // namespace licensedb::internal::normalize::detail
