/*
 * Parses CSV text in one forward pass and stops at the first error. The outer loop takes one
 * record per turn, the middle loop one field, and the inner loops the bytes of a quoted or an
 * unquoted field. The line number and line start are updated together whenever the offset passes a
 * line end, quoted ones included, so error messages can give line and column.
 */
#include "tools/dbbuild/csv.h"

#include <string>

namespace verdaxis::tools::dbbuild {

namespace {

// A "\r" counts only with "\n" right after it; a lone "\r" stays an ordinary byte of the field.
bool atLineEnd(std::string_view data, size_t pos) {
  return pos < data.size() && (data[pos] == '\n' || (data[pos] == '\r' && pos + 1 < data.size() &&
                                                     data[pos + 1] == '\n'));
}

// Steps over the line end at `pos` ("\n" or "\r\n").
size_t skipLineEnd(std::string_view data, size_t pos) {
  // Reads data[pos] unchecked, so callers must have seen atLineEnd() hold at `pos`.
  return data[pos] == '\r' ? pos + 2 : pos + 1;
}

std::string parseError(int line, int column) {
  return "parse error on line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": ";
}

std::string quoteError(int line, int column) {
  return parseError(line, column) + "extraneous or missing \" in quoted-field";
}

}  // namespace

api::Expected<std::vector<CSVRecord>> ReadCSV(std::string_view data, size_t fieldsPerRecord) {
  std::vector<CSVRecord> records;
  size_t pos = 0;
  int line = 1;          // line of `pos`, counted from 1
  size_t lineStart = 0;  // offset of the current line's first byte
  // Columns count bytes from 1, so a character of two bytes moves the column by two.
  auto column = [&](size_t at) { return static_cast<int>(at - lineStart) + 1; };

  while (pos < data.size()) {
    if (atLineEnd(data, pos)) {  // an empty line
      pos = skipLineEnd(data, pos);
      ++line;
      lineStart = pos;
      continue;
    }
    const int recordLine = line;
    CSVRecord record;
    while (true) {
      std::string field;
      if (pos < data.size() && data[pos] == '"') {
        // Kept from before the scan: a missing closing quote shows only at the end of the data,
        // when `line` may have moved on.
        const int quoteLine = line;
        const int quoteColumn = column(pos);
        ++pos;
        bool closed = false;
        while (pos < data.size()) {
          const char c = data[pos];
          if (c == '"') {
            if (pos + 1 < data.size() && data[pos + 1] == '"') {
              field.push_back('"');
              pos += 2;
              continue;
            }
            ++pos;
            closed = true;
            break;
          }
          if (atLineEnd(data, pos)) {
            // A quoted "\r\n" is stored as a plain "\n".
            field.push_back('\n');
            pos = skipLineEnd(data, pos);
            ++line;
            lineStart = pos;
            continue;
          }
          field.push_back(c);
          ++pos;
        }
        if (!closed) {
          return api::Fail(quoteError(quoteLine, quoteColumn));
        }
        if (pos < data.size() && data[pos] != ',' && !atLineEnd(data, pos)) {
          return api::Fail(quoteError(line, column(pos)));
        }
      } else {
        while (pos < data.size() && data[pos] != ',' && !atLineEnd(data, pos)) {
          if (data[pos] == '"') {
            return api::Fail(parseError(line, column(pos)) + "bare \" in non-quoted field");
          }
          field.push_back(data[pos]);
          ++pos;
        }
      }
      record.push_back(std::move(field));
      if (pos < data.size() && data[pos] == ',') {
        ++pos;
        // A comma promises another field even at the end of the data: "a," gives "a" and "".
        continue;
      }
      break;  // a line end or the end of the data
    }
    if (pos < data.size()) {
      pos = skipLineEnd(data, pos);
      ++line;
      lineStart = pos;
    }
    if (fieldsPerRecord == 0) {
      // From here on the first record's count binds the later ones.
      fieldsPerRecord = record.size();
    }
    if (record.size() != fieldsPerRecord) {
      return api::Fail("record on line " + std::to_string(recordLine) + ": wrong number of fields");
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace verdaxis::tools::dbbuild
