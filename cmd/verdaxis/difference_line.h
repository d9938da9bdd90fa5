// How the text report shows one difference of a match: a line
// "\t\t<file>:<lines>: <before> <marked words> <after>", the lines "12" or "12-14". Missing words
// are marked "[-words-]", added ones "{+words+}", changed ones "[-license's-]{+file's+}"; in colour
// (for a terminal) missing words are red and added ones green, without the brackets. Pure
// functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "licensedb/difference.h"

namespace verdaxis::cli {

// Appends the line of `d`, a difference of `file`, with its newline.
void AppendDifferenceLine(std::string& out, std::string_view file, const licensedb::Difference& d,
                          bool color);

// Whether the text report on descriptor `fd` is to be coloured: `fd` is a terminal and NO_COLOR
// is unset or empty.
bool ColorFor(int fd);

}  // namespace verdaxis::cli
