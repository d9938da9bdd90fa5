// The committed table of README license statements (testdata/readme/statements.txt), read by the
// README search's tests and benchmark. Pure functions; safe from any thread.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace licensedb::internal::db::testing {

// One README with the licenses it states (the first must rank first) and those it must not give.
struct ReadmeStatement {
  std::string name;
  std::vector<std::string> stated;
  std::vector<std::string> absent;
  std::string text;
};

inline std::vector<std::string> readmeStatementWords(const std::string& field) {
  std::vector<std::string> words;
  std::istringstream in(field);
  for (std::string w; in >> w;) {
    if (w != "-") words.push_back(w);
  }
  return words;
}

// Records start with "@@@@ name | stated | absent"; the lines up to the next record are the
// README. An unreadable file gives an empty table.
inline std::vector<ReadmeStatement> readReadmeStatements(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<ReadmeStatement> table;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("@@@@ ")) {
      ReadmeStatement s;
      std::vector<std::string> fields;
      std::istringstream header(line.substr(5));
      for (std::string f; std::getline(header, f, '|');) fields.push_back(f);
      fields.resize(3);
      s.name = readmeStatementWords(fields[0]).empty() ? "" : readmeStatementWords(fields[0])[0];
      s.stated = readmeStatementWords(fields[1]);
      s.absent = readmeStatementWords(fields[2]);
      table.push_back(std::move(s));
    } else if (!table.empty()) {
      table.back().text += line + "\n";
    }
  }
  return table;
}

// The table in the testdata/ folder beside this one in the source tree.
inline std::vector<ReadmeStatement> readmeStatements() {
  return readReadmeStatements(std::filesystem::path(__FILE__).parent_path().parent_path() /
                              "testdata" / "readme" / "statements.txt");
}

}  // namespace licensedb::internal::db::testing
