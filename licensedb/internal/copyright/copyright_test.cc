#include "licensedb/internal/copyright/copyright.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "licensedb/api/text.h"

namespace licensedb::internal::copyright {

// What a failed expectation shows of a statement.
void PrintTo(const CopyrightStatement& s, std::ostream* os) {
  *os << "{line " << s.line << ", years \"" << s.years << "\", holder \"" << s.holder
      << "\", text \"" << s.text << "\"}";
}

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

CopyrightStatement Statement(std::string text, std::string years, std::string holder, int line) {
  return {std::move(text), std::move(years), std::move(holder), line};
}

// One input line and the fields its only statement must have. The expected line number is not
// stored, since it is 1 for each of them.
struct LineCase {
  std::string line;
  std::string years;
  std::string holder;
  // Comes last, so a case whose statement covers the whole line ends with "". It is given where
  // whitespace collapses, markup drops out, or the statement starts after or stops before the ends
  // of the line.
  std::string text;  // empty: the whole line
};

// One statement a line, as projects and license texts write them.
TEST(CopyrightStatements, RealWorldLines) {
  const LineCase cases[] = {
      {"Copyright (c) 2019-2024 Jane Doe <jane@example.org>", "2019-2024",
       "Jane Doe <jane@example.org>", ""},
      {"\u00a9 2020 Foo Inc.", "2020", "Foo Inc.", ""},
      {"(C) 1995-2003 by Some Body", "1995-2003", "Some Body", ""},
      {"Copyright 2001, 2005 The Widget Authors. All rights reserved.", "2001, 2005",
       "The Widget Authors", ""},
      {"Copyright (C) 2008 Free Software Foundation, Inc. <https://fsf.org/>", "2008",
       "Free Software Foundation, Inc. <https://fsf.org/>", ""},
      {"Copyright (c) 2016, Jane Doe <jane@example.org>", "2016", "Jane Doe <jane@example.org>",
       ""},
      {"Copyright (C) 2020 by Jane Doe <jane@example.org>", "2020", "Jane Doe <jane@example.org>",
       ""},
      {"Copyright (c) 2021 Example Tech Co., Ltd.", "2021", "Example Tech Co., Ltd.", ""},
      {"Copyright (c) 1999 Jane Doe.  All rights reserved.", "1999", "Jane Doe",
       "Copyright (c) 1999 Jane Doe. All rights reserved."},
      {"Copyright(c) 2006 Adobe Systems Incorporated. All rights reserved.", "2006",
       "Adobe Systems Incorporated", ""},
      {"Copyright 1999 2002-2008 LaTeX3 Project", "1999 2002-2008", "LaTeX3 Project", ""},
      {"Copyright 2015-present Facebook, Inc.", "2015-present", "Facebook, Inc.", ""},
      {"Copyright (C) 1991-2, RSA Data Security, Inc. Created 1991.", "1991-2",
       "RSA Data Security, Inc.", "Copyright (C) 1991-2, RSA Data Security, Inc."},
      {"Copyright \u00a9 2002. OCLC Online Computer Library Center, Inc. All Rights Reserved",
       "2002", "OCLC Online Computer Library Center, Inc.", ""},
      {"SPDX-FileCopyrightText: 2022 Jane Doe <jane@example.org>", "2022",
       "Jane Doe <jane@example.org>", ""},
      {"Copyright &copy; 2014 Entity Person", "2014", "Entity Person", ""},
      {"Copyright @copyright{} 1995, 1996 Joseph Arceneaux.", "1995, 1996", "Joseph Arceneaux", ""},
      // Years after the holder.
      {"\u00a9 the European Union 2007, 2016", "2007, 2016", "the European Union", ""},
      {"Copyright(C) Caldera International Inc.  2001-2002.  All rights reserved.", "2001-2002",
       "Caldera International Inc.",
       "Copyright(C) Caldera International Inc. 2001-2002. All "
       "rights reserved."},
      {"(c) Jim Davies, January 1995", "1995", "Jim Davies", ""},
      // No years.
      {"Copyright (c) Zope Corporation. All rights reserved.", "", "Zope Corporation", ""},
      {"Copyright The Widget Authors", "", "The Widget Authors", ""},
      // Where the holder ends.
      {"Copyright 2019 Foo Inc. Licensed under the MIT License.", "2019", "Foo Inc.",
       "Copyright 2019 Foo Inc."},
      {"Copyright 2012 Example University Licensed under the", "2012", "Example University",
       "Copyright 2012 Example University"},
      {"Copyright (c) 1998 Hewlett-Packard Company */", "1998", "Hewlett-Packard Company",
       "Copyright (c) 1998 Hewlett-Packard Company"},
      {"Copyright 2005 M. Y. Name", "2005", "M. Y. Name", ""},
      {"(Based on the BISON general public license, copyright 1988 Richard M. Stallman)", "1988",
       "Richard M. Stallman", "copyright 1988 Richard M. Stallman)"},
      // Inside a sentence.
      {"This product includes software developed at The Apache Software Foundation "
       "(http://www.apache.org/). Copyright 2015 The Apache Software Foundation",
       "2015", "The Apache Software Foundation", "Copyright 2015 The Apache Software Foundation"},
      {"Portions Copyright (C) 2001 Foo Bar", "2001", "Foo Bar", "Copyright (C) 2001 Foo Bar"},
      {"libpng versions 1.0.7, July 1, 2000 through 1.2.5, October 3, 2002, are Copyright (c) "
       "2000-2002 Glenn Randers-Pehrson, and are distributed according to the same disclaimer",
       "2000-2002", "Glenn Randers-Pehrson", "Copyright (c) 2000-2002 Glenn Randers-Pehrson"},
      {"16) Modification of This License. This License is Copyright \u00a9 2005 Lawrence Rosen. "
       "Permission is granted to copy",
       "2005", "Lawrence Rosen", "Copyright \u00a9 2005 Lawrence Rosen."},
      {"License text: Copyright (c) J Ross Beresford 1993-1999. All Rights Reserved.", "1993-1999",
       "J Ross Beresford", "Copyright (c) J Ross Beresford 1993-1999. All Rights Reserved."},
      // Markup around it.
      {"**Copyright (c) 2019 [Jane Doe](https://jane.example)**", "2019", "Jane Doe",
       "Copyright (c) 2019 Jane Doe"},
      {"> \u00a9 2021 _Quoted Holder_", "2021", "Quoted Holder", "\u00a9 2021 Quoted Holder"},
      {"- Copyright (c) 2017 Bullet Person", "2017", "Bullet Person",
       "Copyright (c) 2017 Bullet Person"},
      {"## Copyright 2018 `Heading Person`", "2018", "Heading Person",
       "Copyright 2018 Heading Person"},
      {":copyright: 2015 Rst Person", "2015", "Rst Person", "copyright: 2015 Rst Person"},
      {"   # Copyright 2013 jane_doe", "2013", "jane_doe", "Copyright 2013 jane_doe"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = c.text.empty() ? c.line : c.text;
    EXPECT_THAT(CopyrightStatements(c.line), ElementsAre(Statement(text, c.years, c.holder, 1)));
  }
}

// Lines that mention copyright, and templates' placeholders, that state none.
TEST(CopyrightStatements, LookAlikes) {
  const std::string_view lines[] = {
      "The above copyright notice and this permission notice shall be included in all",
      "copyright notice and this permission notice appear in supporting documentation.",
      "Redistributions of source code must retain the above copyright notice, this list of",
      "THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\"",
      "IN NO EVENT SHALL THE COPYRIGHT HOLDER BE LIABLE",
      "COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\" AND ANY EXPRESS OR IMPLIED WARRANTIES,",
      "COPYRIGHT OWNER OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL,",
      "copyright owner or by an individual or Legal Entity authorized to submit on behalf of",
      "copyright law",
      "copyright license to reproduce, prepare Derivative Works of,",
      "copyright on the software, and (2) offer you this License",
      "Copyright and Similar Rights means copyright and/or similar rights closely related to",
      "Copyright Treaty adopted on December 20, 1996, and/or similar",
      "Copyright, Designs and Patents Act 1988.",
      "copyright. These rights may include the right to be identified as the author",
      "Everyone is permitted to copy and distribute verbatim copies",
      "ACE(TM) and TAO(TM) are copyrighted by Douglas C. Schmidt",
      "copyrighted",
      "Yoyodyne, Inc., hereby disclaims all copyright interest in the program",
      "copyright statement",
      "Copyright Notice",
      "Copyright Status",
      "COPYRIGHT NOTIFICATION",
      "## Copyright",
      "Copyright (c)",
      "Copyright (c) 2019",
      "(c) You must cause any modified files to carry prominent notices stating",
      "(c) 2015 ALL RIGHTS RESERVED VERSION 2.1",
      "Copyright (c) <year> <copyright holders>",
      "Copyright [yyyy] [name of copyright owner]",
      "Copyright (c) {year} {fullname}",
      "Copyright (C) <year>  <name of author>",
      "    <program>  Copyright (C) <year>  <name of author>",
      "Copyright (C) yyyy name of author",
      "Copyright (C) 19yy  <name of author>",
      "Gnomovision version 69, Copyright (C) year name of author",
      "Copyright (C) YEAR by AUTHOR EMAIL",
      "Copyright (c) [xxxx]-[xxxx] [Owner Organization]",
      "Copyright (c) 2019 <owner>",
      "Copyright (C) 20[jj] [Name des Rechtsinhabers].",
      "Copyright (c) (CopyrightHoldersName) (From 4-digit-year)-(To 4-digit-year)",
      "Copyright (c) 2000- (insert then current year) OCLC Online Computer Library Center",
      "/*! jquery | (c) OpenJS Foundation and other contributors | jquery.org/license */",
  };
  for (std::string_view line : lines) {
    EXPECT_THAT(CopyrightStatements(line), IsEmpty()) << line;
  }
}

// A file with several notices, where the line numbers have to count blank lines and prose too. The
// same holder turns up twice and stays two statements, since nothing is merged across the text.
TEST(CopyrightStatements, NoticeFile) {
  const std::string notice =
      "Apache Commons Lang\n"
      "Copyright 2001-2019 The Apache Software Foundation\n"
      "\n"
      "This product includes software developed at\n"
      "The Apache Software Foundation (http://www.apache.org/).\n"
      "\n"
      "This product includes software from the Spring Framework,\n"
      "under the Apache License 2.0 (see: StringUtils.containsWhitespace())\n"
      "Copyright (c) 2002-2019 Pivotal Software, Inc.\n"
      "\n"
      "This product includes software developed at The Apache Software Foundation "
      "(http://www.apache.org/). Copyright 2015 The Apache Software Foundation\n";
  EXPECT_THAT(CopyrightStatements(notice),
              ElementsAre(Statement("Copyright 2001-2019 The Apache Software Foundation",
                                    "2001-2019", "The Apache Software Foundation", 2),
                          Statement("Copyright (c) 2002-2019 Pivotal Software, Inc.", "2002-2019",
                                    "Pivotal Software, Inc.", 9),
                          Statement("Copyright 2015 The Apache Software Foundation", "2015",
                                    "The Apache Software Foundation", 11)));
}

// Comment leaders of several languages, in one text so that each statement also has to end before
// the next comment. Leaders have to be taken off before continuation lines are judged: only then
// does " *               2012 Bob Example" begin with a year.
TEST(CopyrightStatements, CommentBlocks) {
  const std::string source =
      "/*\n"
      " * Copyright (c) 2010 Alice Example\n"
      " *               2012 Bob Example\n"
      " *\n"
      " * Permission is hereby granted, free of charge, to any person obtaining a copy\n"
      " */\n"
      "# Copyright 2019 The Foo Authors. All rights reserved.\n"
      "// Copyright (C) 2020-2021 Bar Corp. <legal@bar.example>\n"
      "// Use of this source code is governed by a BSD-style license\n"
      ";; Copyright (C) 2001, 2002 Free Software Foundation, Inc.\n"
      "-- Copyright 2018 Lua Person\n"
      "REM Copyright 2017 Batch Person\n"
      "/* Copyright 2016 Inline Person */ int x;\n"
      "<!-- Copyright 2015 Html Person -->\n";
  EXPECT_THAT(CopyrightStatements(source),
              ElementsAre(Statement("Copyright (c) 2010 Alice Example 2012 Bob Example",
                                    "2010, 2012", "Alice Example, Bob Example", 2),
                          Statement("Copyright 2019 The Foo Authors. All rights reserved.", "2019",
                                    "The Foo Authors", 7),
                          Statement("Copyright (C) 2020-2021 Bar Corp. <legal@bar.example>",
                                    "2020-2021", "Bar Corp. <legal@bar.example>", 8),
                          Statement("Copyright (C) 2001, 2002 Free Software Foundation, Inc.",
                                    "2001, 2002", "Free Software Foundation, Inc.", 10),
                          Statement("Copyright 2018 Lua Person", "2018", "Lua Person", 11),
                          Statement("Copyright 2017 Batch Person", "2017", "Batch Person", 12),
                          Statement("Copyright 2016 Inline Person", "2016", "Inline Person", 13),
                          Statement("Copyright 2015 Html Person", "2015", "Html Person", 14)));
}

// A text of several lines and the statements it must give, in order. An empty want means that the
// text has none.
struct ContinuationCase {
  // Says what makes the lines belong together or not; it appears in the trace of a failure.
  const char* name;
  std::string text;
  std::vector<CopyrightStatement> want;
};

TEST(CopyrightStatements, Continuations) {
  // A line may continue a statement because it starts with years or a joining word, because it is
  // aligned, or because the line before is plainly unfinished. Years and holders of joined lines
  // are appended as they come: "2008-2012" and then "2010" give "2008-2012, 2010", neither sorted
  // nor merged although 2010 lies in the range. When years run on before any name, as in "1999,"
  // and then "2000, 2001", they form one list for one holder. The last case holds the limits: a
  // closing phrase, a license clause, a blank line or a missing comment leader ends the statement,
  // even if the next line starts with a year.
  const ContinuationCase cases[] = {
      {"years, aligned or not, and an and",
       "Copyright (c) 2010 Alice Example\n"
       "              2012 Bob Example\n"
       "Copyright (c) 2015-2016, Carol\n"
       "  and Dave\n"
       "Copyright (c) 2017 Eve\n"
       "2018 Frank\n",
       {Statement("Copyright (c) 2010 Alice Example 2012 Bob Example", "2010, 2012",
                  "Alice Example, Bob Example", 1),
        Statement("Copyright (c) 2015-2016, Carol and Dave", "2015-2016", "Carol and Dave", 3),
        Statement("Copyright (c) 2017 Eve 2018 Frank", "2017, 2018", "Eve, Frank", 5)}},
      {"a name aligned after Copyright",
       "Copyright (c) 2010 The Board of Trustees of the Leland\n"
       "                   Stanford Junior University\n"
       "Permission to use, copy, modify, and distribute this software\n",
       {Statement("Copyright (c) 2010 The Board of Trustees of the Leland Stanford Junior "
                  "University",
                  "2010", "The Board of Trustees of the Leland Stanford Junior University", 1)}},
      {"a copyright file's field",
       "Files: *\n"
       "Copyright: 2008-2012 Jane Doe <jane@example.org>\n"
       "           2010 Bob Roe\n"
       "License: MIT\n",
       {Statement("Copyright: 2008-2012 Jane Doe <jane@example.org> 2010 Bob Roe",
                  "2008-2012, 2010", "Jane Doe <jane@example.org>, Bob Roe", 2)}},
      {"years that go on over lines before the holder",
       "Copyright (c) 1997, 1998, 1999,\n"
       "                2000, 2001\n"
       "       Inferno Nettverk A/S, Norway.  All rights reserved.\n",
       {Statement("Copyright (c) 1997, 1998, 1999, 2000, 2001 Inferno Nettverk A/S, Norway. All "
                  "rights reserved.",
                  "1997, 1998, 1999, 2000, 2001", "Inferno Nettverk A/S, Norway", 1)}},
      {"the holder on the next line",
       "COPYRIGHT 1990\nDIGITAL EQUIPMENT CORPORATION\nMAYNARD, MASSACHUSETTS\n",
       {Statement("COPYRIGHT 1990 DIGITAL EQUIPMENT CORPORATION", "1990",
                  "DIGITAL EQUIPMENT CORPORATION", 1)}},
      {"no holder on the next line",
       "Copyright (C) 2023\nPermission is hereby granted, free of charge, to any person\n",
       {}},
      {"a comma, a joining word and an open parenthesis at the line's end",
       "Copyright 2002 Purdue Research Foundation, West Lafayette,\n"
       "Indiana 47907.  All rights reserved.\n"
       "Copyright 1990 by the Regents of\n"
       "the University of California\n"
       "Copyright (C) 2006 NTT (Nippon Telegraph and Telephone\n"
       "Corporation). All rights reserved.\n",
       {Statement("Copyright 2002 Purdue Research Foundation, West Lafayette, Indiana 47907. All "
                  "rights reserved.",
                  "2002", "Purdue Research Foundation, West Lafayette, Indiana 47907", 1),
        Statement("Copyright 1990 by the Regents of the University of California", "1990",
                  "the Regents of the University of California", 3),
        Statement("Copyright (C) 2006 NTT (Nippon Telegraph and Telephone Corporation). All "
                  "rights reserved.",
                  "2006", "NTT (Nippon Telegraph and Telephone Corporation)", 5)}},
      {"an address alone",
       "Copyright (C) 2000, 2001, 2002, 2007, 2008 Free Software Foundation, Inc.\n"
       "<http://fsf.org/>\n",
       {Statement("Copyright (C) 2000, 2001, 2002, 2007, 2008 Free Software Foundation, Inc. "
                  "<http://fsf.org/>",
                  "2000, 2001, 2002, 2007, 2008",
                  "Free Software Foundation, Inc. <http://fsf.org/>", 1)}},
      {"a name that a filled paragraph wrapped",
       "16) Modification of This License. This License is Copyright \u00a9 2005 Lawrence\n"
       "    Rosen. Permission is granted to copy, distribute, or communicate this\n",
       {Statement("Copyright \u00a9 2005 Lawrence Rosen.", "2005", "Lawrence Rosen", 1)}},
      {"lines that continue nothing",
       " Copyright (C) 2007 Free Software Foundation, Inc. <https://fsf.org/>\n"
       " Everyone is permitted to copy and distribute verbatim copies\n"
       "Copyright (c) 2014, Jane Doe (jane@example.org),\n"
       "with Reserved Font Name Frob Sans.\n"
       "Copyright (c) 2017, Jane Doe\n"
       "All rights reserved.\n"
       "    2018 Not A Holder\n"
       "Copyright 2019 Foo. Licensed under the MIT License.\n"
       "              2020 Not A Holder\n"
       "Copyright 2020 Bar\n"
       "\n"
       "2021 Not A Holder\n"
       "# Copyright 2021 Baz\n"
       "2022 Not A Holder\n",
       {Statement("Copyright (C) 2007 Free Software Foundation, Inc. <https://fsf.org/>", "2007",
                  "Free Software Foundation, Inc. <https://fsf.org/>", 1),
        Statement("Copyright (c) 2014, Jane Doe (jane@example.org),", "2014",
                  "Jane Doe (jane@example.org)", 3),
        Statement("Copyright (c) 2017, Jane Doe", "2017", "Jane Doe", 5),
        Statement("Copyright 2019 Foo.", "2019", "Foo", 8),
        Statement("Copyright 2020 Bar", "2020", "Bar", 10),
        Statement("Copyright 2021 Baz", "2021", "Baz", 13)}},
  };
  for (const ContinuationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole vectors with the defaulted operator==, so the joined text and the starting
    // line are checked along with the years and holder. A joined statement keeps the line of its
    // first part: in the last case the lines are 1, 3, 5, 8, 10 and 13.
    EXPECT_EQ(CopyrightStatements(c.text), c.want);
  }
}

TEST(CopyrightStatements, SeveralOnOneLine) {
  EXPECT_THAT(
      CopyrightStatements("Copyright \u00a9 2002-2004 James W. Newkirk, Charlie Poole or Copyright "
                          "\u00a9 2000-2002 Philip A. Craig"),
      ElementsAre(Statement("Copyright \u00a9 2002-2004 James W. Newkirk, Charlie Poole",
                            "2002-2004", "James W. Newkirk, Charlie Poole", 1),
                  Statement("Copyright \u00a9 2000-2002 Philip A. Craig", "2000-2002",
                            "Philip A. Craig", 1)));
}

TEST(CopyrightStatements, LineEndsAndBytes) {
  // No text at all is valid input and gives an empty result.
  EXPECT_THAT(CopyrightStatements(""), IsEmpty());
  // CR LF and a lone CR end lines as a line feed does.
  EXPECT_THAT(CopyrightStatements("x\r\nCopyright 2019 A B\rCopyright 2020 C D\n\n\u00a9 2021 E F"),
              ElementsAre(Statement("Copyright 2019 A B", "2019", "A B", 2),
                          Statement("Copyright 2020 C D", "2020", "C D", 3),
                          Statement("\u00a9 2021 E F", "2021", "E F", 5)));
  // Bytes that are not UTF-8 come out as U+FFFD, control characters as blanks.
  const std::string bytes(
      "Copyright 2019 J\xff"
      "ne\0\tDoe\x80",
      25);
  // The string was built with its length, 17 bytes in the first literal and 8 in the second,
  // because a constructor that looks for the terminator would stop at the NUL inside. That NUL and
  // the tab after it collapse into one blank, and each of the two stray bytes becomes one U+FFFD.
  EXPECT_THAT(CopyrightStatements(bytes),
              ElementsAre(Statement("Copyright 2019 J\ufffdne Doe\ufffd", "2019",
                                    "J\ufffdne Doe\ufffd", 1)));
}

// Inputs on which a reader that goes back over earlier text, or looks ahead to the end of the line
// from each marker, would take quadratic time. No time is measured: such a reader would show as a
// test that hardly ends, while the expectations check the results.
TEST(CopyrightStatements, LongRepetitiveLines) {
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "Copyright (c) 2019 A ";
  const std::vector<CopyrightStatement> found = CopyrightStatements(many);
  // Fatal, because back() below is undefined on an empty vector.
  ASSERT_EQ(found.size(), 20000u);
  // The last statement has no successor to end it and a trailing blank, yet it must equal the
  // others.
  EXPECT_EQ(found.back(), Statement("Copyright (c) 2019 A", "2019", "A", 1));

  std::string signs;
  // Two markers in each 7 bytes and no name anywhere: a run of markers must be passed over without
  // a statement and without being read again from each of them.
  for (int i = 0; i < 200000; ++i) signs += "(c) \u00a9 ";
  EXPECT_THAT(CopyrightStatements(signs), IsEmpty());

  // A list of years longer than any real one leaves a "holder" of years that is too long to be
  // a name, as is a holder that runs on over a whole long line.
  std::string years = "Copyright ";
  for (int i = 0; i < 100000; ++i) years += "2019, ";
  years += "Holder Name";
  EXPECT_THAT(CopyrightStatements(years), IsEmpty());
  EXPECT_THAT(CopyrightStatements("Copyright 2019 " + std::string(100000, 'A')), IsEmpty());

  std::string names;
  // Each sign has a name after it and so looks like a start. Reading on to the end of the line
  // from each would touch about 35 billion bytes (7 bytes times 100,000 squared, halved) for an
  // input of 700,000.
  for (int i = 0; i < 100000; ++i) names += "\u00a9 Foo ";
  EXPECT_THAT(CopyrightStatements(names), IsEmpty());

  // Continuation lines each add to the holder.
  std::string continued = "Copyright (c) 2010 Alice (Example\n";
  // The parenthesis opened on the first line is never closed, and 2 MB of lines follow that start
  // with a joining word. Looking through the whole holder again for each added line would be
  // quadratic.
  for (int i = 0; i < 200000; ++i) continued += "  and Bob\n";
  const std::vector<CopyrightStatement> joined = CopyrightStatements(continued);
  // Also shows that no joined line started a statement of its own; fatal, because joined[0] is
  // read next.
  ASSERT_EQ(joined.size(), 1u);
  // The length that rules out a holder on one long line does not apply to this one, which grows by
  // continuation lines far beyond 100,000 characters. The unclosed parenthesis stays in it as
  // written.
  EXPECT_TRUE(joined[0].holder.starts_with("Alice (Example and Bob and Bob"));
  EXPECT_TRUE(joined[0].holder.ends_with("and Bob"));
}

// Every statement's strings are valid UTF-8 on one line, whatever the input.
TEST(CopyrightStatements, OutputIsOneLineOfUtf8) {
  std::string soup;
  // 7919 is odd and so has no factor in common with 256: any 256 successive values of i give each
  // byte value once, line ends, NUL and bytes that are not UTF-8 included. The products stay below
  // 32 million, well within int, and the input is the same on each run.
  for (int i = 0; i < 4000; ++i) {
    soup += static_cast<char>((i * 7919) % 256);
    // Puts starts of statements into the bytes so that there is something to read. The steps 97
    // and 131 do not divide 256, so the starts are followed by different bytes each time. Both
    // conditions hold at i = 0, which puts two markers in a row on one line.
    if (i % 97 == 0) soup += "\nCopyright (c) 2019 ";
    if (i % 131 == 0) soup += " \u00a9 2020 ";
  }
  const std::vector<CopyrightStatement> found = CopyrightStatements(soup);
  // Without a statement the loops below would check nothing and the test would pass.
  EXPECT_FALSE(found.empty());
  for (const CopyrightStatement& s : found) {
    // Pointers, so that the three strings are not copied into the list.
    for (const std::string* field : {&s.text, &s.years, &s.holder}) {
      // Has no step of its own: i moves on by the length of the sequence just checked and so stays
      // at the start of a character.
      for (size_t i = 0; i < field->size();) {
        const size_t n = api::ValidSequenceLength(std::string_view(*field).substr(i));
        // Zero is taken to mean that no valid sequence starts here. The check has to be fatal,
        // since i would not move and the loop would not end.
        ASSERT_GT(n, 0u) << *field;
        // Rules out line feeds, tabs and the other control characters below the blank. Looking at
        // the first byte is enough, because the later bytes of a UTF-8 sequence are 0x80 or above.
        ASSERT_GE(static_cast<unsigned char>((*field)[i]), 0x20) << *field;
        i += n;
      }
    }
    // A statement has to name someone, even in such input. The years get no such check, because a
    // statement may have none.
    EXPECT_FALSE(s.holder.empty());
  }
}

}  // namespace
}  // namespace licensedb::internal::copyright
