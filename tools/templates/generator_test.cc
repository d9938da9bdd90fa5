/*
 * Runs Generate and FormatReport on a small set of texts built afresh for each test in a temporary
 * directory, and checks the spans file, the reports and the errors. SetUp writes the XML files as
 * they are and packs the texts with makeTar and gzip, so that Generate reads real compressed
 * archives. The tests choose through options which archives to pass and in what order; TearDown
 * removes the directory.
 */
#include "tools/templates/generator.h"
#include "licensedb/internal/db/word_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "licensedb/internal/normalize/normalize.h"
#include "tools/dbbuild/testing/tar_fixture.h"
#include "tools/templates/spans_file.h"
#include "tools/templates/testing/template_fixture.h"

namespace verdaxis::tools::templates {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::string gzip(std::string_view data) {
  z_stream zs{};
  // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead of
  // its own.
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // One deflate call with Z_FINISH must take everything, so the buffer is sized for the worst case
  // up front and cut to total_out afterwards.
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

void write(const fs::path& path, std::string_view data) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // Generate opens the file.
  std::ofstream(path, std::ios::binary) << data;
}

// An XML source with a license and an exception, and two archives: the license under its own
// and a deprecated name with a text that has no XML, and the exception.
class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the string holds the new directory's name
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "template_spans_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    write(dir_ / "xml" / "Acme-1.0.xml", testing::kAcmeXml);
    write(dir_ / "xml" / "exceptions" / "Acme-exception.xml", testing::kAcmeExceptionXml);
    using dbbuild::testing::makeTar;
    write(licenses(),
          gzip(makeTar({{"./", ""},
                        {"./Acme-1.0.txt", std::string(testing::kAcmeText)},
                        {"./Zed.txt", "Zed terms\n"},
                        {"./deprecated_Acme-1.0.txt", std::string(testing::kAcmeText)}})));
    write(exceptions(),
          gzip(makeTar({{"./Acme-exception.txt", std::string(testing::kAcmeExceptionText)}})));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string licenses() const { return (dir_ / "licenses.tar.gz").string(); }
  std::string exceptions() const { return (dir_ / "exceptions.tar.gz").string(); }
  // The empty last field is dumpDir, so no dump files are written.
  GenerateOptions options(std::vector<std::string> archives) const {
    return {(dir_ / "xml").string(), std::move(archives), "9.9.9", ""};
  }

  fs::path dir_;
};

// The second run guards against thread timing showing in the output, the swapped one against
// archive order.
TEST_F(GeneratorTest, SameBytesWhateverTheArchiveOrder) {
  auto first = Generate(options({licenses(), exceptions()}));
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  auto again = Generate(options({licenses(), exceptions()}));
  auto swapped = Generate(options({exceptions(), licenses()}));
  ASSERT_TRUE(again.has_value() && swapped.has_value());
  EXPECT_EQ(again->file, first->file);
  EXPECT_EQ(swapped->file, first->file);
  EXPECT_THAT(first->file, HasSubstr("release 9.9.9;"));

  auto parsed = ParseSpansFile(first->file);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Text();
  std::vector<std::string> ids;
  for (const TextSpans& t : *parsed) ids.push_back(t.id);
  // Keys sort by byte value, so the capital Z comes before the small d.
  EXPECT_THAT(ids, ElementsAre("Acme-1.0", "Acme-exception", "Zed", "deprecated_Acme-1.0"));
  const std::string acme = licensedb::internal::normalize::LicenseText(testing::kAcmeText, 1);
  EXPECT_EQ((*parsed)[0].length, static_cast<int64_t>(acme.size()));
  EXPECT_EQ((*parsed)[0].hash, licensedb::internal::db::HashWord(acme));
  EXPECT_EQ((*parsed)[0].spans.size(), 10u);  // seven of the text, three of the header
  // Both keys share one id, hence one XML file, and the same text.
  EXPECT_EQ((*parsed)[3].spans, (*parsed)[0].spans);
  ASSERT_EQ((*parsed)[1].spans.size(), 1u);
  EXPECT_EQ((*parsed)[1].spans[0].kind, "alt");
  EXPECT_TRUE((*parsed)[2].spans.empty());
}

TEST_F(GeneratorTest, ReportsWhatItCouldNotDo) {
  auto g = Generate(options({licenses(), exceptions()}));
  ASSERT_TRUE(g.has_value());
  ASSERT_EQ(g->reports.size(), 4u);
  EXPECT_EQ(g->reports[0].xml, "Acme-1.0.xml");
  EXPECT_EQ(g->reports[1].xml, "exceptions/Acme-exception.xml");
  EXPECT_EQ(g->reports[2].xml, "");
  const std::string moved =
      "header: 1 span ends stood on lines that the normalization deleted; placed where those "
      "lines were";
  EXPECT_THAT(g->reports[0].notes, ElementsAre(moved));
  // ElementsAre checks order too: the deprecation note is added before the header is placed.
  EXPECT_THAT(g->reports[3].notes, ElementsAre("deprecated in the archive, not in its XML", moved));
  const std::string report = FormatReport(*g);
  // All 60 required words match although one span has no place: words inside an optional part are
  // not required.
  EXPECT_THAT(report, HasSubstr("  Acme-1.0\t100.0% (60/60)\t10 spans, 1 not placed\n"));
  EXPECT_THAT(report, HasSubstr("Texts without XML: Zed\n"));
  EXPECT_THAT(report, HasSubstr("  Acme-1.0: optional at word 40 (\"a ...\", 8 words)"));
  EXPECT_THAT(report, HasSubstr("  Acme-exception: 3 of its 5 required words are not in the text "
                                "in order: \"linking\" \"is\" \"allowed\""));
  // Two Acme texts with 10 spans each and the exception with 1 make 21 lines; 60 + 60 + 11 words
  // make 131. Of the three outside headers, the exception's is the one not expressed.
  EXPECT_THAT(report,
              HasSubstr("Summary: 4 texts, 3 with XML\n"
                        "  span lines: 21 (alt 7 bullet 2 copyright 2 header 2 headeralt 2 "
                        "headerpart 4 title 2)\n"
                        "  required words matched: 131 of 131 (100.0%)\n"
                        "  template spans not placed: 2 (optional 2)\n"
                        "  headers inside the text: 2 in 2 texts, 2 placed; outside it: 3, 2 "
                        "expressed, 1 not\n"));
}

TEST_F(GeneratorTest, Errors) {
  // The second copy fails at its first text, and the message names the archive in which the repeat
  // was met.
  auto twice = Generate(options({licenses(), licenses()}));
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().Text(), licenses() + ": Acme-1.0 twice");
  auto missing = Generate(options({(dir_ / "none.tar.gz").string()}));
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().Text(), HasSubstr("no such file or directory"));
  // Unlike the missing archive, this one exists but holds no gzip data; the message must still
  // name it.
  write(dir_ / "bad.tar.gz", "not gzip");
  auto bad = Generate(options({(dir_ / "bad.tar.gz").string()}));
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error().Text(), HasSubstr("bad.tar.gz"));
}

}  // namespace
}  // namespace verdaxis::tools::templates
