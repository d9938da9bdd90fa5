#!/usr/bin/env bash
# Runs verdaxis over COUNT directory arguments (every 100th holding an MIT LICENSE, the rest
# empty; with a COUNT below 100, the first one holds it), RUNS times each way, and prints the
# median wall time and the median peak memory of: --args-from with -f jsonl (the streamed
# report), --args-from with -f json, and the same list on the command line with -f json (the
# whole report written at the end). A BINARY without --args-from runs the last only. With a
# second binary, runs both alternately and prints the ratio of the medians (first / second).
# Usage: bench/args_from.sh [BINARY] [COUNT] [RUNS] [OTHER_BINARY]
#        (default build/release/cmd/verdaxis/verdaxis, 100000, 5, no other binary)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/release/cmd/verdaxis/verdaxis}")"
count="${2:-100000}"
runs="${3:-5}"
other="${4:+$(realpath "$4")}"
source "$root/bench/common.sh"
need_executables "$bin" ${other:+"$other"}

mkdir "$tmp/p"
cd "$tmp/p"
seq -f '%06g' 1 "$count" >"$tmp/list"
xargs mkdir <"$tmp/list"
licensed=$((count / 100))
if [ "$licensed" -eq 0 ]; then
  cp "$root/bench/mit_license.txt" 000001/LICENSE
  licensed=1
else
  for d in $(seq -f '%06g' 100 100 "$count"); do cp "$root/bench/mit_license.txt" "$d/LICENSE"; done
fi
mapfile -t dirs <"$tmp/list"

# run OUT BINARY FORM: one run of a form (jsonl, json or args), its report in OUT, its wall time
# in microseconds and its peak memory in KB on standard output.
run() {
  local out=$1 b=$2 form=$3 start end
  local cmd=("$b" -f json -- "${dirs[@]}")
  case "$form" in
    jsonl) cmd=("$b" -f jsonl --args-from "$tmp/list") ;;
    json) cmd=("$b" -f json --args-from "$tmp/list") ;;
  esac
  start=$EPOCHREALTIME
  /usr/bin/time -o "$tmp/mem" -f '%M' "${cmd[@]}" >"$out" 2>/dev/null
  end=$EPOCHREALTIME
  echo "$(( ${end/./} - ${start/./} )) $(cat "$tmp/mem")"
  local mit
  mit=$(grep -c '"license": *"MIT"' "$out" || true)
  [ "$mit" -eq "$licensed" ] || { echo "$b $form: $mit MIT matches, expected $licensed" >&2; exit 1; }
}

# measure NAME FORM: RUNS runs (alternating with the other binary), then the medians.
measure() {
  local name=$1 form=$2
  : >"$tmp/r1" && : >"$tmp/r2"
  for _ in $(seq "$runs"); do
    run "$tmp/out" "$bin" "$form" >>"$tmp/r1"
    [ -n "$other" ] && run "$tmp/out" "$other" "$form" >>"$tmp/r2"
  done
  local t1 m1
  t1=$(cut -d' ' -f1 "$tmp/r1" | median) m1=$(cut -d' ' -f2 "$tmp/r1" | median)
  if [ -n "$other" ]; then
    local t2 m2
    t2=$(cut -d' ' -f1 "$tmp/r2" | median) m2=$(cut -d' ' -f2 "$tmp/r2" | median)
    awk -v n="$name" -v a="$t1" -v b="$t2" -v c="$m1" -v d="$m2" 'BEGIN {
      printf "%s: median wall %.2f ms, %.2f ms, x%.3f; median peak %d KB, %d KB\n",
        n, a / 1000, b / 1000, a / b, c, d }'
  else
    awk -v n="$name" -v a="$t1" -v c="$m1" 'BEGIN {
      printf "%s: median wall %.2f ms, median peak %d KB\n", n, a / 1000, c }'
  fi
}

echo "$count directories, $licensed with an MIT LICENSE, $runs runs each${other:+ (first: $bin, second: $other)}:"
# A binary from before --args-from (to compare with) runs the command-line form only.
# (--help exits 2, so its usage is read whole rather than through a pipe.)
has_args_from() {
  local usage
  usage=$("$1" --help 2>&1 || true)
  [[ $usage == *--args-from* ]]
}
if has_args_from "$bin" && { [ -z "$other" ] || has_args_from "$other"; }; then
  measure "--args-from, -f jsonl" jsonl
  measure "--args-from, -f json " json
fi
measure "command line, -f json" args
