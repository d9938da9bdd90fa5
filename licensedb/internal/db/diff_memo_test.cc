/*
 * Checks that MemoDiff reuses a script only for the same ordered pair of sequences within an open
 * scope. An observer counts the diffs run, while direct DiffSymbols calls supply the expected
 * scripts. The memo belongs to the thread, so scopes must close between cases.
 */
#include "licensedb/internal/db/diff_memo.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace licensedb::internal::db {
namespace {

// Counts the diffs that MemoDiff runs on this thread while it lives.
class RunCounter {
 public:
  RunCounter() {
    SetDiffObserver([this](std::span<const int32_t>, std::span<const int32_t>) { ++runs; });
  }
  // The thread's observer outlives this object and holds its pointer, so it must be cleared here.
  ~RunCounter() { SetDiffObserver(nullptr); }
  int runs = 0;
};

TEST(DiffMemoTest, RunsEachDiffOnceWhileAScopeIsOpen) {
  const std::vector<int32_t> a{1, 2, 3, 4, 5, 6}, b{1, 2, 9, 4, 5, 7};
  const std::vector<int32_t> sameAsB(b);  // the same symbols in another buffer
  const std::vector<int32_t> other{1, 2, 9, 4, 5, 8};
  struct Case {
    const char* name;
    bool scoped;
    std::vector<std::pair<const std::vector<int32_t>*, const std::vector<int32_t>*>> calls;
    int runs;
  };
  const Case cases[] = {
      {"the same pair again", true, {{&a, &b}, {&a, &b}}, 1},
      {"the same symbols elsewhere", true, {{&a, &b}, {&a, &sameAsB}}, 1},
      {"another second sequence", true, {{&a, &b}, {&a, &other}, {&a, &b}}, 2},
      {"the pair the other way round", true, {{&a, &b}, {&b, &a}}, 2},
      {"no scope", false, {{&a, &b}, {&a, &b}}, 2},
  };
  for (const Case& c : cases) {
    RunCounter counter;
    std::optional<DiffMemoScope> scope;
    if (c.scoped) scope.emplace();
    for (const auto& [first, second] : c.calls) {
      // The direct DiffSymbols call bypasses the observer, leaving the count to MemoDiff alone.
      EXPECT_EQ(MemoDiff(*first, *second), DiffSymbols(*first, *second)) << c.name;
    }
    EXPECT_EQ(counter.runs, c.runs) << c.name;
  }
}

TEST(DiffMemoTest, ForgetsWhenTheOutermostScopeCloses) {
  const std::vector<int32_t> a{1, 2, 3}, b{3, 2, 1};
  RunCounter counter;
  {
    const DiffMemoScope outer;
    {
      const DiffMemoScope inner;
      MemoDiff(a, b);
    }
    MemoDiff(a, b);  // the outer scope still remembers it
    EXPECT_EQ(counter.runs, 1);
  }
  // Depth fell to zero above, so this scope starts empty and the count goes from 1 to 2.
  const DiffMemoScope next;
  MemoDiff(a, b);
  EXPECT_EQ(counter.runs, 2);
}

}  // namespace
}  // namespace licensedb::internal::db
