/*
 * Measures how fast the normalization runs on a synthetic license text, pass by pass group and
 * against the reference form. One shared text is built on first use, and each benchmark fetches it
 * before its timed loop, so building it is not counted. Inside the loop only the normalization
 * calls run, and their results go to DoNotOptimize so that the work is not dropped as unused.
 * Throughput is reported in bytes of raw input, which keeps the rates comparable although the
 * stages return texts of different lengths.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "licensedb/internal/normalize/normalize.h"
#include "licensedb/internal/normalize/normalize_internal.h"
#include "licensedb/internal/normalize/testing/normalize_reference.h"

namespace licensedb::internal::normalize {
namespace {

// About 400 KB of license-like prose: headings, numbered and bulleted lists, copyright lines,
// URLs, quotes, dashes, British spellings, CR LF line ends in places and some non-ASCII text.
const std::string& licenseLikeText() {
  // Built once, by the first caller, and then shared read-only; a benchmark that needs another
  // size must take its own copy.
  static const std::string text = [] {
    const std::string section =
        "                    GENERAL PUBLIC LICENCE\n"
        "                       Version 3, 29 June 2007\n\n"
        " Copyright (C) 2007 Free Software Foundation, Inc. <https://fsf.org/>\n"
        " Everyone is permitted to copy and distribute verbatim copies\n"
        " of this license document, but changing it is not allowed.\n\n"
        "                            Preamble\n\n"
        "  The licenses for most software and other practical works are designed\n"
        "to take away your freedom to share and change the works.  By contrast,\n"
        "the GNU General Public License is intended to guarantee your freedom to\n"
        "share and change all versions of a programme--to make sure it remains free\r\n"
        "software for all its users.  We, the Free Software Foundation, use the\r\n"
        "GNU General Public License for most of our software; it applies also to\n"
        "any other work released this way by its authors.  You can apply it to\n"
        "your programs, too.\n\n"
        "  1. Definitions.\n\n"
        "  \u201cThis License\u201d refers to version 3 of the GNU General Public License.\n"
        "  a) The \u2018Program\u2019 refers to any copyrightable work licensed under this\n"
        "License.  Each licensee is addressed as \"you\".  \"Licensees\" and\n"
        "\"recipients\" may be individuals or organisations \u2014 whilst the centre\n"
        "of the licence\u2019s favour is the authorised judgment of the copyright owner.\n"
        "  ii. To \"modify\" a work means to copy from or adapt all or part of the work\n"
        "in a fashion requiring copyright permission, other than the making of an\n"
        "exact copy (see http://www.gnu.org/licenses/gpl-3.0.html).\n"
        "  * Na\u00efve caf\u00e9 r\u00e9sum\u00e9 \u2013 \u00a9 M\u00fcller & S\u00f8rensen\n"
        "  \u2022 The resulting work is called a \"modified version\" of the earlier work.\n"
        "-----------------------------------------------------------------------------\n"
        "  THERE IS NO WARRANTY FOR THE PROGRAM, TO THE EXTENT PERMITTED BY\n"
        "APPLICABLE LAW.  EXCEPT WHEN OTHERWISE STATED IN WRITING THE COPYRIGHT\n"
        "HOLDERS AND/OR OTHER PARTIES PROVIDE THE PROGRAM \"AS IS\" WITHOUT WARRANTY\n"
        "OF ANY KIND, EITHER EXPRESSED OR IMPLIED, INCLUDING, BUT NOT LIMITED TO,\n"
        "THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR\n"
        "PURPOSE.  All rights reserved.\n\n\n";
    // Whole sections are appended, so the text ends slightly above 409600 bytes and is never cut
    // inside a line or a UTF-8 character.
    std::string t;
    while (t.size() < 400 * 1024) t += section;
    return t;
  }();
  return text;
}

// Level 1 leaves the relaxing to the outer call; level 2 would already do it inside LicenseText,
// and the text would be relaxed twice.
void BM_LicenseTextRelax(benchmark::State& state) {
  const std::string& text = licenseLikeText();
  for (auto _ : state) benchmark::DoNotOptimize(Relax(LicenseText(text, 1)));
  // The size is cast to a signed type so that the product with the signed iteration count stays
  // signed.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LicenseTextRelax)->Unit(benchmark::kMillisecond);

// One license file of the size of the GPL 3.0 (35 KB), as a query normalizes it: the latency of a
// call, allocations included.
void BM_LicenseTextRelax35K(benchmark::State& state) {
  // The copy is made before the timed loop. The cut at byte 35840 may fall inside a line or a
  // character; a broken character is folded to U+FFFD like other invalid bytes.
  const std::string text = licenseLikeText().substr(0, 35 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(Relax(LicenseText(text, 1)));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LicenseTextRelax35K)->Unit(benchmark::kMicrosecond);

// The same input and level as BM_LicenseTextRelax without the outer call, so the difference
// between the two times is roughly the cost of Relax.
void BM_LicenseText(benchmark::State& state) {
  const std::string& text = licenseLikeText();
  for (auto _ : state) benchmark::DoNotOptimize(LicenseText(text, 1));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LicenseText)->Unit(benchmark::kMillisecond);

// Split gets the raw text, not a normalized one. Each section holds a separator line, so the
// result carries many pieces besides the whole text, and their allocation is part of the time.
void BM_Split(benchmark::State& state) {
  const std::string& text = licenseLikeText();
  for (auto _ : state) benchmark::DoNotOptimize(Split(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Split)->Unit(benchmark::kMillisecond);

// The regular-expression form that the fast passes replace, for the ratio.
void BM_ReferenceLicenseTextRelax(benchmark::State& state) {
  const std::string& text = licenseLikeText();
  for (auto _ : state) {
    // Input, level and nesting match BM_LicenseTextRelax; change them together, or the ratio of
    // the two loses its meaning.
    benchmark::DoNotOptimize(testing::ReferenceRelax(testing::ReferenceLicenseText(text, 1)));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReferenceLicenseTextRelax)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace licensedb::internal::normalize
