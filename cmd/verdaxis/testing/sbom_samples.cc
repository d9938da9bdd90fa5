// Writes the CycloneDX BOM of hand-built results to standard output, for the schema test: the
// kinds of evidence and licenses that a run on local fixtures cannot make (declarations, their
// expressions and free text, a lone exception), with the license list's real identifiers.
#include <cstdio>

#include "cmd/verdaxis/cyclonedx.h"
#include "licensedb/version.h"

namespace {

licensedb::Match Make(std::string license, licensedb::Evidence kind, std::string file) {
  licensedb::Match m{std::move(license), 1.0f, file};
  m.Kind = kind;
  m.Files = {{file, 1.0f, ""}, {"docs/" + file, 0.5f, ""}};
  return m;
}

}  // namespace

int main() {
  using licensedb::Evidence;
  std::vector<licensedb::Result> results(4);
  results[0].Arg = "text";
  results[0].Matches = {Make("MIT", Evidence::Text, "LICENSE"),
                        Make("LLVM-exception", Evidence::Notice, "NOTICE"),
                        Make("deprecated_GPL-2.0", Evidence::Readme, "README.md"),
                        Make("Not-On-The-List", Evidence::Text, "COPYING")};
  results[1].Arg = "declared expression";
  results[1].Matches = {
      Make("MIT OR Apache-2.0", Evidence::Declared, "package.json"),
      Make("GPL-2.0-only WITH Classpath-exception-2.0", Evidence::Declared, "pom.xml"),
      Make("Custom: see <file>", Evidence::Declared, "setup.cfg"),
      Make("ISC", Evidence::Text, "LICENSE"), Make("LLVM-exception", Evidence::Text, "LICENSE")};
  results[2].Arg = "declared names";
  results[2].Matches = {Make("BSD-3-Clause", Evidence::Declared, "Cargo.toml"),
                        Make("Custom: see <file>", Evidence::Declared, "setup.cfg")};
  results[3].Arg = "https://<redacted>@example.org/r.git";
  results[3].ErrStr = "could not clone";
  verdaxis::cli::SBOMSettings settings;
  settings.created = 1798934400;
  settings.toolVersion = std::string(licensedb::Version());
  settings.listed = {licensedb::IsLicenseIdentifier, licensedb::IsExceptionIdentifier};
  settings.repository = [](const std::string& arg) { return arg.starts_with("https://"); };
  auto bom = verdaxis::cli::CycloneDX(results, settings);
  if (!bom) return 1;
  std::fputs(bom->c_str(), stdout);
  return 0;
}
