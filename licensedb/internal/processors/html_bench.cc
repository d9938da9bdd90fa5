// Throughput of HTML() on a realistic license page and on inputs built to be slow.
#include <benchmark/benchmark.h>

#include <string>

#include "licensedb/internal/processors/html2text.h"

namespace licensedb::internal::processors {
namespace {

// 1,048,576 bytes here and 10,485,760 bytes for the inputs below, both as lower bounds, since
// generators add whole units.
constexpr std::size_t kRealisticSize = 1 << 20;
constexpr std::size_t kPathologicalSize = 10 << 20;

// Repeats whole units until `size` is reached, so the result can be up to one unit less a byte
// longer; the reserve covers that. `unit` must not be empty, or the loop would make no progress.
std::string repeat(std::string_view unit, std::size_t size) {
  std::string s;
  s.reserve(size + unit.size());
  while (s.size() < size) s += unit;
  return s;
}

// A license page: head with style and script, headings, paragraphs with entities and links,
// lists and a table, repeated up to the size.
std::string realisticPage(std::size_t size) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>License &mdash; Project</title>\n</head>\n"
      "<style>body { font: 14px/1.5 serif; } h2 { color: #333; }</style>\n"
      "<script type=\"text/javascript\">var a = 1 < 2 && 3 > 2;</script>\n<body>\n";
  // The first link has a text of its own and the second repeats its target, so both outcomes of
  // the writer's comparison are measured.
  const std::string section =
      "<h2 id=\"terms\">Terms and Conditions</h2>\n"
      "<p>Copyright &copy; 2004&ndash;2020 The Example Foundation &amp; contributors. "
      "Licensed under the <a href=\"https://www.apache.org/licenses/LICENSE-2.0\">Apache "
      "License, Version 2.0</a> (the &ldquo;License&rdquo;); you may not use this file except "
      "in compliance with the License.</p>\n"
      "<p class=\"notice\">Unless required by applicable law or agreed to in writing, software "
      "distributed under the License is distributed on an <em>&quot;AS IS&quot; BASIS</em>, "
      "WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.<br>\n"
      "See <a href='https://example.org/LICENSE'>https://example.org/LICENSE</a>.</p>\n"
      "<ul>\n<li>Redistributions of source code must retain the above notice;</li>\n"
      "<li>Redistributions in binary form must reproduce the notice&nbsp;in the "
      "documentation.</li>\n</ul>\n"
      "<table><tr><th>File</th><th>License</th></tr><tr><td>src/a.c</td><td>MIT</td></tr>"
      "</table>\n<!-- end of section -->\n<hr>\n";
  while (page.size() < size) page += section;
  return page + "</body>\n</html>\n";
}

// DoNotOptimize keeps the compiler from discarding the unused result. The byte count is of input,
// not of the text produced.
void BM_Html(benchmark::State& state, const std::string& input) {
  for (auto _ : state) benchmark::DoNotOptimize(HTML(input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

const std::string& Input(int which) {
  // Built together on the first call, whichever index is asked for. That call happens while the
  // arguments of BM_Html are evaluated, so the cost stays outside the timed loop. In the last
  // input each repeated key is dropped as a duplicate, so the attribute list stays short however
  // long the tag is.
  static const std::string inputs[] = {
      realisticPage(kRealisticSize),
      "<p>a</p><!-- " + repeat("unclosed comment <p> text ", kPathologicalSize),
      "<a href=\"" + repeat("unclosed attribute quote ", kPathologicalSize),
      repeat("<div>", kPathologicalSize / 2) + "x" + repeat("</div>", kPathologicalSize / 2),
      repeat("<a href=u>u</a>", kPathologicalSize),
      repeat("&amp;&#x41;&notit;&", kPathologicalSize),
      "<script>" + repeat("<!--<script>-->", kPathologicalSize),
      repeat("< </ <! <? </>", kPathologicalSize),
      "<a" + repeat(" k=v", kPathologicalSize) + ">",
  };
  return inputs[which];
}

void registerBenchmarks() {
  const char* names[] = {"realistic_1MB",
                         "unclosed_comment_10MB",
                         "unclosed_quote_10MB",
                         "nested_divs_10MB",
                         "links_10MB",
                         "references_10MB",
                         "script_escapes_10MB",
                         "stray_markup_10MB",
                         "one_tag_attributes_10MB"};
  // The index ties a name to its input, so both arrays must keep the same order and length as this
  // bound.
  for (int i = 0; i < 9; ++i) {
    benchmark::RegisterBenchmark((std::string("BM_Html/") + names[i]).c_str(),
                                 [i](benchmark::State& s) { BM_Html(s, Input(i)); })
        ->Unit(benchmark::kMillisecond);
  }
}

// Initialising this constant runs the registration before main; the comma expression only supplies
// a value to store.
const bool registered = (registerBenchmarks(), true);

}  // namespace
}  // namespace licensedb::internal::processors
