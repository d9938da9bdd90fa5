// Copyright statements of any bytes: each one starts on a line of the text, names a holder and
// comes out as valid UTF-8 on one line, without control characters.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "licensedb/api/text.h"
#include "licensedb/internal/copyright/copyright.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = verdaxis::fuzz::AsText(data, size);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' || c == '\r';
  int last = 0;
  for (const auto& s : licensedb::internal::copyright::CopyrightStatements(text)) {
    verdaxis::fuzz::Check(s.line >= 1 && static_cast<std::size_t>(s.line) <= lines,
                          "a statement starts on a line of the text");
    verdaxis::fuzz::Check(s.line >= last, "statements come in the order of the text");
    last = s.line;
    verdaxis::fuzz::Check(!s.holder.empty(), "a statement names a holder");
    for (const std::string* field : {&s.text, &s.years, &s.holder}) {
      for (std::size_t i = 0; i < field->size();) {
        const std::size_t n =
            licensedb::api::ValidSequenceLength(std::string_view(*field).substr(i));
        verdaxis::fuzz::Check(n > 0, "a statement is valid UTF-8");
        verdaxis::fuzz::Check(static_cast<unsigned char>((*field)[i]) >= 0x20,
                              "a statement has no control characters");
        i += n;
      }
    }
  }
  return 0;
}
