// Filtered clones of a large tree over loopback http (git http-backend): the commit and its root
// tree alone, then LICENSE, against the commit with every tree, then LICENSE. Counts the bytes
// the server sent and the requests it answered per clone, to choose the first fetch's filter.

#include <benchmark/benchmark.h>

#include "licensedb/internal/git/repository.h"
#include "licensedb/internal/git/testing/testserver.h"

namespace licensedb::internal::git {
namespace {

// 20,000 small files in 200 directories beside LICENSE: the trees are what differs.
const std::string& base() {
  static testing::ScratchDir dir;
  static const std::string path = [] {
    testing::Sh(dir.path(),
                "git init -q --bare large.git && "
                "git -C large.git config uploadpack.allowFilter true && "
                "awk 'BEGIN { print \"commit refs/heads/main\"; "
                "print \"committer B <b@example.com> 1700000000 +0000\"; print \"data 1\"; "
                "print \"m\"; print \"M 100644 inline LICENSE\"; print \"data 12\"; "
                "print \"MIT License\"; for (i = 0; i < 20000; i++) { "
                "printf \"M 100644 inline src/dir%d/file%d.c\\ndata %d\\n%d\\n\", "
                "i / 100, i, length(i \"\") + 1, i } }' "
                "| git -C large.git fast-import --quiet && "
                "git -C large.git symbolic-ref HEAD refs/heads/main");
    return dir.path();
  }();
  return path;
}

void clone(benchmark::State& state, std::string_view filter) {
  testing::HTTPBackend http(base());
  CloneOptions options;
  options.Fetch.Filter = filter;
  const std::size_t bytes = http.BytesSent(), requests = http.Requests();
  for (auto _ : state) {
    auto repo = Repository::Clone(http.URL("large.git"), options);
    if (!repo) {
      state.SkipWithError(repo.error().Text().c_str());
      break;
    }
    auto root = repo->TreeObject(repo->CommitObject(*repo->ResolveHEAD())->TreeID);
    auto license = root->File("LICENSE");
    if (!license || license->Contents().value_or("") != "MIT License\n") {
      state.SkipWithError("LICENSE not read");
      break;
    }
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["bytes_sent"] = static_cast<double>(http.BytesSent() - bytes) / n;
  state.counters["requests"] = static_cast<double>(http.Requests() - requests) / n;
}

void BM_CloneRootTreeOnly(benchmark::State& state) { clone(state, kFilterTrees); }
void BM_CloneEveryTree(benchmark::State& state) { clone(state, kFilterBlobs); }

BENCHMARK(BM_CloneRootTreeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CloneEveryTree)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace licensedb::internal::git
