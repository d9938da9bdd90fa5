// An SPDX license template read from its XML: the rendered <text> reduced to normalized words,
// with its markup spans as ranges of those words. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"

namespace verdaxis::tools::templates {

enum class SpanKind : uint8_t { kTitle, kCopyright, kOptional, kAlt, kBullet, kHeader };

// The name written in spans.tsv: "title", "copyright", "optional", "alt", "bullet", "header".
std::string_view KindName(SpanKind kind);

// One markup element over the template's words. It covers words [first, last); when it starts
// or ends inside a word (as "and<optional>/or</optional>" does), startCut and endCut are the byte
// offsets inside words[first] and words[last - 1] where it starts and ends. A span with
// first == last covers no word and lies between words first - 1 and first.
struct TemplateSpan {
  SpanKind kind = SpanKind::kOptional;
  int32_t first = 0;
  int32_t last = 0;
  int32_t startCut = 0;
  int32_t endCut = 0;
  std::string match;      // the ERE of an <alt>
  std::string name;       // the name attribute of an <alt>
  bool textless = false;  // the element holds no text (as <alt match=",|"/>)
  int32_t order = 0;      // position of the element's start in the document
};

struct Template {
  std::vector<std::string> words;   // the normalized words, markup removed
  std::vector<TemplateSpan> spans;  // in document order
  // What the rendering could not express: unknown elements, markup that the normalization
  // removed together with its text.
  std::vector<std::string> notes;
};

// Whether `span` begins or ends inside a word of `t`.
bool IsPartial(const Template& t, const TemplateSpan& span);

// The characters (code points) of the words that `span` touches, joined by one separator, and
// of the part of them that the span itself covers.
struct PartialChars {
  int64_t whole = 0;
  int64_t inside = 0;
};
PartialChars CharsOf(const Template& t, const TemplateSpan& span);

// The words of `t` joined by spaces, each span shown as "[kind " ... "]" around its words (a
// span inside a word as "[kind|" and "|]"), for looking at what a template came to.
std::string DescribeTemplate(const Template& t);

struct LicenseTemplate {
  std::string id;           // licenseId or the exception's licenseId
  bool deprecated = false;  // a deprecatedVersion attribute or isDeprecated="true"
  Template text;
  // A <standardLicenseHeader> that stands outside <text>, rendered on its own (its markup as
  // spans of its own words); the ones inside <text> are kHeader spans of `text`.
  std::optional<Template> header;
};

// Reads one XML file of the list: the <license> or <exception> element under its root.
// Errors: "parse: <reason> at offset N", "no <license> or <exception> element", "no <text>".
licensedb::api::Expected<LicenseTemplate> ReadLicenseTemplate(std::string_view xml);

// The raw text that a <text> element renders to, before normalization, with each markup span's
// start and end shown as the private-use characters U+F0000 + 2k and U+F0000 + 2k + 1 for the
// k-th span in document order. For tests and for looking at what the generator saw.
licensedb::api::Expected<std::string> RenderForTest(std::string_view xml);

}  // namespace verdaxis::tools::templates
