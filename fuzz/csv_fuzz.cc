// The CSV reader on any bytes, with the first byte choosing the fields per record (0 takes the
// first record's): records all have that many fields, and written back in RFC 4180 form and read
// again they are the same records, but for "\r\n" in a quoted field, which reads as "\n".
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "tools/dbbuild/csv.h"

namespace dbbuild = verdaxis::tools::dbbuild;

namespace {

std::string Written(const std::vector<dbbuild::CSVRecord>& records) {
  std::string out;
  for (const dbbuild::CSVRecord& record : records) {
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (i > 0) out += ',';
      out += '"';
      for (char c : record[i]) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += '\n';
  }
  return out;
}

// `records` with each "\r\n" inside a field made "\n", as reading a quoted field does.
std::vector<dbbuild::CSVRecord> LineEndsFolded(std::vector<dbbuild::CSVRecord> records) {
  for (dbbuild::CSVRecord& record : records) {
    for (std::string& field : record) {
      std::string folded;
      for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\r' && i + 1 < field.size() && field[i + 1] == '\n') continue;
        folded += field[i];
      }
      field = std::move(folded);
    }
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t fields = data[0] % 4;
  auto records = dbbuild::ReadCSV(verdaxis::fuzz::AsText(data + 1, size - 1), fields);
  if (!records) return 0;
  for (const dbbuild::CSVRecord& record : *records) {
    verdaxis::fuzz::Check(record.size() == (fields ? fields : (*records)[0].size()),
                          "every record has the fields asked for");
  }
  const std::string written = Written(*records);
  auto again = dbbuild::ReadCSV(written, fields);
  verdaxis::fuzz::Check(again.has_value(), "written records read again");
  verdaxis::fuzz::CheckEqual(Written(*again), Written(LineEndsFolded(*records)),
                             "written records read back the same");
  return 0;
}
