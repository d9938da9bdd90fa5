// The cost of reading the copyright statements of a text, per byte: a license text, a large file
// of source comments, and a line made to be read slowly (copyright signs each followed by a name,
// which makes every sign a candidate whose holder is read up to its bound).
#include <string>

#include <benchmark/benchmark.h>

#include "licensedb/internal/copyright/copyright.h"
#include "licensedb/internal/db/testing/realworld_forms.h"

namespace licensedb::internal::copyright {
namespace {

void run(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(CopyrightStatements(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["ns/byte"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(text.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Gpl3(benchmark::State& state) {
  const auto& texts = db::testing::realworld::ArchiveTexts();
  const auto it = texts.find("GPL-3.0-or-later");
  if (it == texts.end()) {
    state.SkipWithError("no GPL-3.0-or-later text in the archive");
    return;
  }
  run(state, it->second);
}
BENCHMARK(BM_Gpl3)->Unit(benchmark::kMicrosecond);

// About 1 MB of C source: a license header in a comment block, code, comments that mention
// copyright in passing, and a statement now and then.
const std::string& sourceComments() {
  static const std::string text = [] {
    const std::string unit =
        "/*\n"
        " * Copyright (c) 2010-2019 Alice Example <alice@example.org>\n"
        " *               2012 Bob Example\n"
        " *\n"
        " * Permission is hereby granted, free of charge, to any person obtaining a copy\n"
        " * of this software and associated documentation files (the \"Software\"), to deal\n"
        " * in the Software without restriction. The above copyright notice and this\n"
        " * permission notice shall be included in all copies or substantial portions.\n"
        " */\n"
        "#include <stdio.h>\n\n"
        "// Parses the header of a frame; the copyright field is optional (c) 2 bytes.\n"
        "static int parse(const unsigned char* p, size_t n) {\n"
        "  if (n < 4) return -1;  /* too short */\n"
        "  return (p[0] << 8) | p[1];\n"
        "}\n\n"
        "# Copyright 2021 The Widget Authors. All rights reserved.\n"
        ";; Helper functions for the build, see copyright law for details.\n\n";
    std::string t;
    while (t.size() < 1024 * 1024) t += unit;
    return t;
  }();
  return text;
}

void BM_SourceComments1MB(benchmark::State& state) { run(state, sourceComments()); }
BENCHMARK(BM_SourceComments1MB)->Unit(benchmark::kMillisecond);

void BM_SignsAndNames(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<size_t>(state.range(0))) text += "\u00a9 Foo ";
  run(state, text);
}
BENCHMARK(BM_SignsAndNames)->Arg(64 << 10)->Arg(256 << 10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace licensedb::internal::copyright
