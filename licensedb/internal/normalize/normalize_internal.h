// Internals of the text normalization: the step-by-step regular-expression form that serves as
// the reference for the hand-written passes, and the traced pipelines. Thread-safe, like the API.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace licensedb::internal::normalize::detail {

// The length of the valid UTF-8 sequence at the start of `p` (1 to 4 bytes, `n` available) with
// its code point in `cp`, or 0 when the first byte does not start one. Overlong forms, surrogates
// and code points above U+10FFFF are invalid.
inline int DecodeUtf8(const unsigned char* p, size_t n, char32_t& cp) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if (b0 < 0xC2) return 0;
  if (b0 < 0xE0) {
    if (n < 2 || (p[1] & 0xC0) != 0x80) return 0;
    cp = (static_cast<char32_t>(b0 & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (b0 < 0xF0) {
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (n < 3 || p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80) return 0;
    cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) |
         (p[2] & 0x3F);
    return 3;
  }
  if (b0 < 0xF5) {
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (n < 4 || p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) {
      return 0;
    }
    cp = (static_cast<char32_t>(b0 & 0x07) << 18) | (static_cast<char32_t>(p[1] & 0x3F) << 12) |
         (static_cast<char32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    return 4;
  }
  return 0;
}

// The word that marks a license heading while empty lines are removed.
inline constexpr std::string_view kPlaceholder = "thisislikelyalicenseheaderplaceholder";

// The words after "© " that make a line starting with "©" part of a sentence, not a copyright
// statement: such a line stays at levels 1 and 2. "or" comes from "copyright owner or", which the
// spelling table shortens to "copyright or".
inline constexpr std::array<std::string_view, 12> kSentenceWordsAfterCopyright = {
    "notice", "notices",    "holder",   "holders",      "or",      "law",
    "laws",   "protection", "protects", "infringement", "license", "licenses"};

// Called with the number of the last step done (1 to 19 of LicenseText, 1 to 6 of Relax) and the
// text after it.
using StepTrace = std::function<void(int step, std::string_view text)>;

// LicenseText and Relax built from one regular-expression replacement per step (RE2), plainly and
// slowly; the fast passes must give byte-identical results. `trace`, when set, sees every step.
std::string ReferenceLicenseText(std::string_view text, int level,
                                 const StepTrace* trace = nullptr);
std::string ReferenceRelax(std::string_view text, const StepTrace* trace = nullptr);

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
