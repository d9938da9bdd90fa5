#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang 16 under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every target (or the ones named) for SECONDS each, several
# at once:
#   bash scripts/fuzz.sh [SECONDS [TARGET...]]      (default 600 seconds a target)
# Each target starts from its seeds, its regression inputs and what earlier runs kept in
# build/fuzz/corpus/. Any crash, failed check, leak, timeout or out-of-memory fails the run and
# leaves its input in build/fuzz/artifacts/. Prints each target's executions, executions per
# second and coverage at the end. FUZZ_JOBS sets how many targets run at once (default: cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true

# The fuzz build's own packages besides the usual ones: a clang that compiles the project, and
# its libFuzzer runtime.
bash "$root/scripts/deps.sh" clang-16 libclang-rt-16-dev

dir="$root/build/fuzz"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DVERDAXIS_FUZZ=ON -DVERDAXIS_TESTS=OFF -DVERDAXIS_BENCHMARKS=OFF >/dev/null
cmake --build "$dir"

# target: the longest input it is given, and its dictionary ("-" for none).
declare -A max_len=(
  [html]=16384 [markdown]=16384 [markdown_cmark]=41 [rst]=16384
  [normalize_license_text]=16384 [normalize_relax]=16384 [normalize_split]=16384
  [copyright_statements]=16384
  [query_license_text]=20480 [query_readme_text]=20480
  [pktline]=70000 [protocol_v2]=16384 [protocol_v0]=16384 [pack]=16384 [delta]=8192
  [tree]=4096 [url]=4096 [args]=4096 [flags]=4096 [tar]=16384 [csv]=4096 [argfile]=140000
)
declare -A dict=(
  [html]=html [markdown]=markdown [markdown_cmark]=- [rst]=rst
  [normalize_license_text]=normalize [normalize_relax]=normalize [normalize_split]=normalize
  [copyright_statements]=copyright
  [query_license_text]=query [query_readme_text]=query
  [pktline]=pktline [protocol_v2]=protocol [protocol_v0]=protocol [pack]=pack [delta]=-
  [tree]=tree [url]=url [args]=url [flags]=flags [tar]=tar [csv]=csv [argfile]=-
)
for f in "$root"/fuzz/*_fuzz.cc; do
  t=$(basename "$f" _fuzz.cc)
  [ -n "${max_len[$t]:-}" ] || { echo "fuzz target $t has no entry in scripts/fuzz.sh" >&2; exit 2; }
done
# Options of a target beyond those. The queries take inputs of any length up to their limit from
# the start, rather than growing them slowly from the seeds.
declare -A extra=([query_license_text]=-len_control=0 [query_readme_text]=-len_control=0)
# Targets that fail on an open finding (its inputs in fuzz/findings/<target>/) run only when
# named. markdown_cmark: after "**" and a "*" that cannot close it (the sum of their lengths being
# a multiple of 3), cmark-gfm 0.29 no longer lets a later "*" run close "**" ("**__*](u)****");
# the own renderer does, as the CommonMark algorithm has since 0.30 (its lower bound for openers
# also kept apart by whether the closer can open).
open_findings=(markdown_cmark)
targets=("$@")
if ((${#targets[@]} == 0)); then
  for t in $(printf '%s\n' "${!max_len[@]}" | sort); do
    [[ " ${open_findings[*]} " == *" $t "* ]] && echo "skipping $t: open finding in fuzz/findings/$t/" && continue
    targets+=("$t")
  done
fi
for t in "${targets[@]}"; do
  [ -n "${max_len[$t]:-}" ] || { echo "unknown fuzz target: $t" >&2; exit 2; }
done

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p "$dir/artifacts" "$dir/logs"
run() {
  local t="$1" args=()
  mkdir -p "$dir/corpus/$t"
  [ "${dict[$t]}" = - ] || args+=("-dict=$root/fuzz/dicts/${dict[$t]}.dict")
  [ -z "${extra[$t]:-}" ] || args+=("${extra[$t]}")
  local dirs=("$dir/corpus/$t" "$root/fuzz/seeds/$t")
  [ -d "$root/fuzz/regressions/$t" ] && dirs+=("$root/fuzz/regressions/$t")
  if "$dir/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -max_len="${max_len[$t]}" -print_final_stats=1 -artifact_prefix="$dir/artifacts/$t-" \
    "${args[@]}" "${dirs[@]}" >"$dir/logs/$t.log" 2>&1; then
    echo "$t ok"
  else
    echo "$t FAILED (see build/fuzz/logs/$t.log)"
  fi
}
export -f run
export dir root seconds
export max_len_table="$(declare -p max_len dict extra)"
jobs="${FUZZ_JOBS:-$(nproc)}"
results=$(printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'eval "$max_len_table"; run {}')

printf '%-24s %-7s %12s %9s %7s %8s %7s\n' target result executions exec/s cov features corpus
status=0
for t in "${targets[@]}"; do
  log="$dir/logs/$t.log"
  result=$(grep -q "^$t ok$" <<<"$results" && echo ok || echo FAILED)
  [ "$result" = ok ] || status=1
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | grep -E ' cov: ' | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  printf '%-24s %-7s %12s %9s %7s %8s %7s\n' "$t" "$result" "${runs:--}" "${speed:--}" \
    "${cov:--}" "${ft:--}" "${corp:--}"
done
if ((status)); then
  grep -h -E 'ERROR: libFuzzer|fuzz check failed|SUMMARY: ' "$dir"/logs/*.log | sort | uniq -c >&2 || true
fi
exit "$status"
