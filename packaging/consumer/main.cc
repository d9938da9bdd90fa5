// A program outside verdaxis, built against an installed libverdaxis: it prints what the
// library finds in each directory named on its command line.
//   consumer PATH...           Analyse, printed as the text report of verdaxis prints it
//   consumer --detect PATH...  Detect over FromDirectory: each license with its best file
//   consumer --version         the releases the library carries, as verdaxis --version does
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "licensedb/analysis.h"
#include "licensedb/filer/filer.h"
#include "licensedb/licensedb.h"
#include "licensedb/version.h"

namespace {

void PrintAnalyses(const std::vector<std::string>& paths) {
  for (const licensedb::Result& result : licensedb::Analyse(paths)) {
    std::printf("%s\n", result.Arg.c_str());
    if (!result.ErrStr.empty()) {
      std::printf("\t%s\n", result.ErrStr.c_str());
      continue;
    }
    for (const licensedb::Match& match : result.Matches) {
      std::printf("\t%1.f%%\t%s\n", static_cast<double>(match.Confidence * 100),
                  match.License.c_str());
    }
  }
}

void PrintDetections(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::printf("%s\n", path.c_str());
    auto source = licensedb::filer::FromDirectory(path);
    if (!source) {
      std::printf("\t%s\n", source.error().Text().c_str());
      continue;
    }
    auto found = licensedb::Detect(**source);
    if (!found) {
      std::printf("\t%s\n", found.error().Text().c_str());
      continue;
    }
    std::vector<std::string> licenses;
    for (const auto& [license, match] : *found) licenses.push_back(license);
    std::sort(licenses.begin(), licenses.end());
    for (const std::string& license : licenses) {
      std::printf("\t%s\t%s\n", license.c_str(), found->at(license).File.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() == 1 && words[0] == "--version") {
    std::printf("verdaxis %s\nSPDX License List %s (%zu licenses and %zu exceptions)\n",
                std::string(licensedb::Version()).c_str(),
                std::string(licensedb::LicenseListRelease()).c_str(), licensedb::LicenseCount(),
                licensedb::ExceptionCount());
  } else if (!words.empty() && words[0] == "--detect") {
    PrintDetections(std::vector<std::string>(words.begin() + 1, words.end()));
  } else {
    PrintAnalyses(words);
  }
  return 0;
}
