#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang 16 under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every target (or the ones named) for SECONDS each, several
# at once:
#   bash scripts/fuzz.sh [SECONDS [TARGET...]]      (default 600 seconds a target)
# Each target starts from its seeds, its regression inputs and what earlier runs kept in
# build/fuzz/corpus/. A crash, failed check, leak, timeout or out-of-memory is a finding: its input
# is kept in build/fuzz/artifacts/, it is reported as it happens, and the target goes on fuzzing
# for the rest of its time; any finding fails the run at the end. Prints each target's
# executions, executions per second, coverage and findings at the end. FUZZ_JOBS sets how many
# targets run at once (default: cores).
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
  [spdx_expression]=10000 [spdx_header]=8192 [rfc822]=8192 [ini]=8192 [dep5]=8192
  [manifest]=16384 [manifest_text]=8192
)
declare -A dict=(
  [html]=html [markdown]=markdown [markdown_cmark]=- [rst]=rst
  [normalize_license_text]=normalize [normalize_relax]=normalize [normalize_split]=normalize
  [copyright_statements]=copyright
  [query_license_text]=query [query_readme_text]=query
  [pktline]=pktline [protocol_v2]=protocol [protocol_v0]=protocol [pack]=pack [delta]=-
  [tree]=tree [url]=url [args]=url [flags]=flags [tar]=tar [csv]=csv [argfile]=-
  [spdx_expression]=spdx [spdx_header]=spdx [rfc822]=declared [ini]=declared [dep5]=declared
  [manifest]=manifest [manifest_text]=declared
)
for f in "$root"/fuzz/*_fuzz.cc; do
  t=$(basename "$f" _fuzz.cc)
  [ -n "${max_len[$t]:-}" ] || { echo "fuzz target $t has no entry in scripts/fuzz.sh" >&2; exit 2; }
done
# Options of a target beyond those. The queries take inputs of any length up to their limit from
# the start, rather than growing them slowly from the seeds.
declare -A extra=([query_license_text]=-len_control=0 [query_readme_text]=-len_control=0)
# Targets that fail on an open finding (its inputs in fuzz/findings/<target>/, the reason here)
# run only when named. None does now.
open_findings=()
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
# The line of a failed attempt's log that tells why it failed.
reason() {
  grep -m1 -E 'fuzz check failed: ' "$1" ||
    grep -m1 -E 'ERROR: [A-Za-z]+Sanitizer|runtime error: ' "$1" ||
    grep -m1 -E 'ERROR: libFuzzer: |ALARM: |==[0-9]+== ' "$1" || echo "no reason in the log"
}
# Fuzzes target $1 for $seconds. libFuzzer stops at the first finding, so each attempt that
# fails has its finding reported and the next attempt goes on, for the time left, from the corpus
# as it stands. The seeds and regression inputs are copied to build/fuzz/inputs/$1/: an input read
# at the start (before libFuzzer's INITED) that fails is a finding too, and is left out of the
# attempts after. Writes the findings to logs/$1.findings, the executions to logs/$1.runs.
run() {
  local t="$1"
  local args=() log="$dir/logs/$t.log" attempt="$dir/logs/$t.attempt"
  local inputs="$dir/inputs/$t" findings="$dir/logs/$t.findings" mark="$dir/logs/$t.mark"
  mkdir -p "$dir/corpus/$t"
  rm -rf "$inputs" && mkdir -p "$inputs"
  [ -d "$root/fuzz/seeds/$t" ] && cp -r "$root/fuzz/seeds/$t" "$inputs/seeds"
  [ -d "$root/fuzz/regressions/$t" ] && cp -r "$root/fuzz/regressions/$t" "$inputs/regressions"
  [ "${dict[$t]}" = - ] || args+=("-dict=$root/fuzz/dicts/${dict[$t]}.dict")
  [ -z "${extra[$t]:-}" ] || args+=("${extra[$t]}")
  : >"$log"
  : >"$findings"
  local start=$SECONDS runs=0 left failed n a f sum kept removed
  while left=$((start + seconds - SECONDS)) && ((left > 0)); do
    touch "$mark"
    failed=0
    "$dir/fuzz/${t}_fuzz" -max_total_time="$left" -timeout=25 -rss_limit_mb=2048 \
      -max_len="${max_len[$t]}" -print_final_stats=1 -artifact_prefix="$dir/artifacts/$t-" \
      "${args[@]}" "$dir/corpus/$t" "$inputs" >"$attempt" 2>&1 || failed=1
    cat "$attempt" >>"$log"
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$attempt" | tail -1)
    runs=$((runs + ${n:-0}))
    ((failed)) || break
    kept=$(find "$dir/artifacts" -maxdepth 1 -type f -newer "$mark" \( -name "$t-crash-*" \
      -o -name "$t-leak-*" -o -name "$t-timeout-*" -o -name "$t-oom-*" \))
    if [ -z "$kept" ]; then
      echo "$t: failed, no input kept: $(reason "$attempt")" | tee -a "$findings" >&2
      break
    fi
    for a in $kept; do
      echo "$t: finding build/fuzz/artifacts/$(basename "$a"): $(reason "$attempt")" |
        tee -a "$findings" >&2
    done
    grep -q 'INITED' "$attempt" && continue
    # The input failed as the inputs were read, before fuzzing: leave it out of the attempts after.
    removed=0
    for a in $kept; do
      sum=$(sha1sum <"$a" | cut -d' ' -f1)
      while IFS= read -r f; do
        rm -f "$f"
        removed=1
      done < <(find "$dir/corpus/$t" "$inputs" -type f -exec sha1sum {} + |
        awk -v s="$sum" '$1 == s { print $2 }')
    done
    if ((!removed)); then
      echo "$t: stopped: the failing input is none of those read at the start" |
        tee -a "$findings" >&2
      break
    fi
  done
  echo "$runs $((SECONDS - start))" >"$dir/logs/$t.runs"
  if [ -s "$findings" ]; then
    echo "$t FAILED ($(wc -l <"$findings") findings, see build/fuzz/logs/$t.log)"
  else
    echo "$t ok"
  fi
}
export -f run reason
export dir root seconds
export max_len_table="$(declare -p max_len dict extra)"
jobs="${FUZZ_JOBS:-$(nproc)}"
results=$(printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'eval "$max_len_table"; run {}')

printf '%-24s %-7s %12s %9s %7s %8s %7s %8s\n' target result executions exec/s cov features \
  corpus findings
status=0
for t in "${targets[@]}"; do
  log="$dir/logs/$t.log"
  result=$(grep -q "^$t ok$" <<<"$results" && echo ok || echo FAILED)
  [ "$result" = ok ] || status=1
  read -r runs secs <"$dir/logs/$t.runs" || runs=
  speed=$([ -n "$runs" ] && echo $((runs / (secs > 0 ? secs : 1))) || true)
  last=$(grep -E '^#[0-9]+' "$log" | grep -E ' cov: ' | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  found=$(wc -l <"$dir/logs/$t.findings" 2>/dev/null || echo -)
  printf '%-24s %-7s %12s %9s %7s %8s %7s %8s\n' "$t" "$result" "${runs:--}" "${speed:--}" \
    "${cov:--}" "${ft:--}" "${corp:--}" "$found"
done
if ((status)); then
  # Each reason once, with how often it came and its first input.
  echo "findings (build/fuzz/fuzz/<target>_fuzz <input> replays one):" >&2
  for t in "${targets[@]}"; do
    awk -v t="$t" '
      !/^[^:]*: finding / { print; next }
      {
        sub(/^[^:]*: finding /, ""); input = $0; sub(/: .*/, "", input)
        why = substr($0, length(input) + 3)
        if (!(why in count)) { order[++kinds] = why; first[why] = input }
        count[why]++
      }
      END { for (k = 1; k <= kinds; k++) printf "%s: %d x %s (first %s)\n", t, count[order[k]], order[k], first[order[k]] }
    ' "$dir/logs/$t.findings" 2>/dev/null
  done >&2
fi
exit "$status"
