// The SPDX header line scanner on any bytes: it reads nothing past the line that ends at byte
// 4096, finds lines among the first 30 only, and every declaration is well formed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "fuzz/declared_check.h"

namespace declared = licensedb::internal::declared;

namespace {

std::string Summary(const std::vector<declared::Declaration>& found) {
  std::string out;
  for (const declared::Declaration& d : found) out += d.field + "=" + d.written + "\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = verdaxis::fuzz::AsText(data, size);
  const std::vector<declared::Declaration> found = declared::headerDeclarations(text);
  for (const declared::Declaration& d : found) {
    verdaxis::fuzz::CheckDeclaration(d);
    verdaxis::fuzz::Check(d.field.starts_with("line "), "a header declaration names its line");
    verdaxis::fuzz::Check(std::stoul(d.field.substr(5)) <= declared::kHeaderLines,
                          "only the first lines are read");
  }
  // Past the byte after the head, nothing counts: that byte only tells whether the last line ends.
  if (size > declared::kHeaderBytes + 1) {
    verdaxis::fuzz::CheckEqual(
        Summary(declared::headerDeclarations(text.substr(0, declared::kHeaderBytes + 1))),
        Summary(found), "the rest of the file is not read");
  }
  return 0;
}
