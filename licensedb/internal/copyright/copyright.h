// Copyright statements of a license, NOTICE, README or source file: the notices that name whom a
// work's copyright belongs to, which MIT, BSD, ISC and the like oblige users to keep. Reads any
// bytes; pure, thread-safe, linear in the input, and never fails (only memory can run out).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace licensedb::internal::copyright {

struct CopyrightStatement {
  // The statement as written, from its "Copyright", "©" or "(c)" on, on one line: its
  // continuation lines joined with a space, whitespace collapsed, comment leaders and Markdown
  // emphasis and link targets left out, bytes that are not UTF-8 as U+FFFD.
  std::string text;
  // The years as written ("2019-2024", "1995, 1998"), those of each holder joined with ", ";
  // empty when the statement gives none.
  std::string years;
  // Whom it names, as written ("Jane Doe <jane@example.org>"), without "by", the years or a
  // trailing "All rights reserved."; holders of continuation lines that give years of their own
  // are joined with ", ".
  std::string holder;
  int line = 0;  // 1-based line of the text where the statement starts

  bool operator==(const CopyrightStatement&) const = default;
};

// Every copyright statement of `text`, in the order of the text. Clauses of a license that
// mention copyright ("the above copyright notice", "copyright holders", "copyright law") are no
// statements, nor are a template's placeholders ("Copyright (c) <year> <copyright holders>").
std::vector<CopyrightStatement> CopyrightStatements(std::string_view text);

}  // namespace licensedb::internal::copyright
