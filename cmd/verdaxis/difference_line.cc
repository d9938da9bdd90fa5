/*
 * Formats one difference as a line of the text report, appended to the caller's string.
 * AppendDifferenceLine puts the file name and the words through AppendShown, but colour codes are
 * added directly, since AppendShown would turn their escape byte into "?".
 */
#include "cmd/verdaxis/difference_line.h"

#include <unistd.h>

#include <cstdlib>

namespace verdaxis::cli {
namespace {

constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kReset = "\x1b[m";

// Control bytes of a file's words would reach the terminal: each shows as "?".
void AppendShown(std::string& out, std::string_view words) {
  for (const char ch : words) {
    // Where char is signed, bytes from 0x80 up would be negative and so below 0x20, and every
    // non-ASCII letter would show as "?".
    const auto c = static_cast<unsigned char>(ch);
    out += c < 0x20 || c == 0x7f ? '?' : ch;
  }
}

void AppendMarked(std::string& out, std::string_view words, bool added, bool color) {
  if (color) {
    out += added ? kGreen : kRed;
  } else {
    out += added ? "{+" : "[-";
  }
  AppendShown(out, words);
  if (color) {
    out += kReset;
  } else {
    out += added ? "+}" : "-]";
  }
}

}  // namespace

void AppendDifferenceLine(std::string& out, std::string_view file, const licensedb::Difference& d,
                          bool color) {
  using Kind = licensedb::Difference::Kind;
  out += "\t\t";
  AppendShown(out, file);
  out += ':';
  out += std::to_string(d.FirstLine);
  if (d.LastLine != d.FirstLine) {
    out += '-';
    out += std::to_string(d.LastLine);
  }
  out += ':';
  if (!d.Before.empty()) {
    out += ' ';
    AppendShown(out, d.Before);
  }
  out += ' ';
  // A kind other than Added and Missing passes both tests: the license's words, then the file's,
  // with no space between.
  if (d.kind != Kind::Added) AppendMarked(out, d.LicenseWords, false, color);
  if (d.kind != Kind::Missing) AppendMarked(out, d.FileWords, true, color);
  if (!d.After.empty()) {
    out += ' ';
    AppendShown(out, d.After);
  }
  out += '\n';
}

bool ColorFor(int fd) {
  const char* no = std::getenv("NO_COLOR");
  if (no != nullptr && *no != '\0') return false;
  return ::isatty(fd) == 1;
}

}  // namespace verdaxis::cli
