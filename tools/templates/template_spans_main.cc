// template_spans: writes tools/assets/data/spans.tsv, the SPDX markup spans over the normalized
// embedded license texts, from the list's XML source; run by hand when the data changes:
//   template_spans --xml SRC --archive tools/assets/data/licenses.tar.gz [--archive ...]
//                  (--out FILE | --check FILE) [--release X.Y.Z] [--dump DIR]
// --check exits 1 when FILE differs from what would be written; --dump writes each normalized
// text to DIR/KEY.txt and its template (DescribeTemplate) to DIR/KEY.template, for looking at a
// placement. The report goes to stderr.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "tools/templates/generator.h"

#ifndef VERDAXIS_LICENSE_LIST_RELEASE
#define VERDAXIS_LICENSE_LIST_RELEASE "unknown"
#endif

namespace {

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s --xml DIR --archive FILE.tar.gz [--archive ...] (--out FILE | --check "
               "FILE) [--release X.Y.Z] [--dump DIR]\n",
               program);
  return 2;
}

bool writeFile(const std::string& path, const std::string& data) {
  const std::string tmp = path + ".tmp";
  std::FILE* out = std::fopen(tmp.c_str(), "wb");
  if (out == nullptr) {
    std::perror(tmp.c_str());
    return false;
  }
  const bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
  if (std::fclose(out) != 0 || !written || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace verdaxis::tools::templates;
  GenerateOptions options;
  options.release = VERDAXIS_LICENSE_LIST_RELEASE;
  std::string out, check;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (k + 1 >= argc) return usage(argv[0]);
    const char* value = argv[++k];
    if (arg == "--xml") {
      options.xmlDir = value;
    } else if (arg == "--archive") {
      options.archives.emplace_back(value);
    } else if (arg == "--out") {
      out = value;
    } else if (arg == "--check") {
      check = value;
    } else if (arg == "--dump") {
      options.dumpDir = value;
    } else if (arg == "--release") {
      options.release = value;
    } else {
      return usage(argv[0]);
    }
  }
  if (options.xmlDir.empty() || options.archives.empty() || out.empty() == check.empty()) {
    return usage(argv[0]);
  }
  auto generated = Generate(options);
  if (!generated) {
    std::fprintf(stderr, "template_spans: %s\n", generated.error().Text().c_str());
    return 1;
  }
  const std::string report = FormatReport(*generated);
  std::fwrite(report.data(), 1, report.size(), stderr);
  if (!out.empty()) return writeFile(out, generated->file) ? 0 : 1;
  std::ifstream in(check, std::ios::binary);
  const std::string committed((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  if (!in.is_open() || committed != generated->file) {
    std::fprintf(stderr, "template_spans: %s is not up to date\n", check.c_str());
    return 1;
  }
  std::fprintf(stderr, "template_spans: %s is up to date\n", check.c_str());
  return 0;
}
