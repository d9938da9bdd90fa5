// Pack parsing speed on packs made by git: a whole history (mostly deltas) and one commit's
// tree (whole objects, what a depth-1 clone receives).

#include <benchmark/benchmark.h>

#include "licensedb/internal/git/pack.h"
#include "licensedb/internal/git/testing/testserver.h"

namespace licensedb::internal::git {
namespace {

// Both packs come from one repository; `parse` turns each inflated size into the throughput of its
// own pack.
struct Packs {
  std::string history, tip;
  double historyInflated = 0, tipInflated = 0;  // bytes of all objects, deltas applied
};

// Builds the packs on the first call and hands the same ones to both benchmarks. That call comes
// while the arguments of `parse` are evaluated, before its loop, so running git is not timed.
const Packs& packs() {
  static const Packs p = [] {
    static testing::ScratchDir dir;
    testing::Sh(
        dir.path(),
        "git init -q -b main r && cd r && mkdir -p src docs && "
        "for f in $(seq 1 300); do seq $f 3 $((f * 3 + 1200)) | sed 's/$/ lorem ipsum dolor/' "
        "> src/file$f.txt; done && git add -A && git commit -qm base && "
        "for c in $(seq 1 30); do for f in $(seq $c 15 300); do "
        "echo \"change $c\" >> src/file$f.txt; done; git add -A; git commit -qm c$c; done && "
        "git repack -adq --depth=50");
    Packs out;
    out.history = testing::Sh(dir.path() + "/r",
                              "git rev-list --objects --all | git pack-objects -q --stdout "
                              "--delta-base-offset");
    // `--no-walk` lists the tip commit with its tree and no ancestors, and `--depth=0` forbids
    // deltas, so the objects are stored whole.
    out.tip = testing::Sh(dir.path() + "/r",
                          "git rev-list --objects --no-walk HEAD | git pack-objects -q --stdout "
                          "--delta-base-offset --depth=0");
    // Sums object sizes with deltas applied. `rev-list --objects` prints a path after some ids,
    // which `cut` drops so that `cat-file` sees bare ids.
    auto inflated = [&](const std::string& revs) {
      return std::stod(testing::Sh(
          dir.path() + "/r", "git rev-list --objects " + revs +
                                 " | cut -d' ' -f1 | git cat-file --batch-check='%(objectsize)'"
                                 " | awk '{s += $1} END {print s}'"));
    };
    out.historyInflated = inflated("--all");
    out.tipInflated = inflated("--no-walk HEAD");
    return out;
  }();
  return p;
}

void parse(benchmark::State& state, const std::string& pack, double inflated) {
  // The copy and the new store are made with the clock stopped; the store goes out of scope with
  // it running, so freeing it counts.
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = pack;  // ParsePack keeps the pack it is given
    ObjectStore store;
    state.ResumeTiming();
    auto ok = ParsePack(std::move(copy), store);
    if (!ok) state.SkipWithError(ok.error().Text().c_str());
    benchmark::DoNotOptimize(store.Size());
  }
  // Throughput is given twice: by compressed pack bytes here, and below by inflated bytes, a total
  // over the iterations that `kIsRate` divides by time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pack.size()));
  state.counters["pack_bytes"] = static_cast<double>(pack.size());
  state.counters["inflated_per_second"] =
      benchmark::Counter(inflated * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}

void BM_ParsePackHistory(benchmark::State& state) {
  parse(state, packs().history, packs().historyInflated);
}
void BM_ParsePackTip(benchmark::State& state) { parse(state, packs().tip, packs().tipInflated); }

BENCHMARK(BM_ParsePackHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePackTip)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace licensedb::internal::git
