#!/usr/bin/env bash
# Runs verdaxis over COUNT directory arguments (every 100th holding an MIT LICENSE, the rest
# empty), RUNS times each way, and prints the median wall time and the median peak memory of:
# --args-from with -f jsonl (the streamed report), --args-from with -f json, and the same list on
# the command line with -f json (the whole report written at the end). A BINARY without
# --args-from runs the last only.
# Usage: bench/args_from.sh [BINARY] [COUNT] [RUNS]
#        (default build/release/cmd/verdaxis/verdaxis, 100000, 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/release/cmd/verdaxis/verdaxis}")"
count="${2:-100000}"
runs="${3:-5}"
source "$root/bench/common.sh"
need_executables "$bin"

mkdir "$tmp/p"
cd "$tmp/p"
seq -f '%06g' 1 "$count" >"$tmp/list"
xargs mkdir <"$tmp/list"
for d in $(seq -f '%06g' 100 100 "$count"); do cp "$root/bench/mit_license.txt" "$d/LICENSE"; done
licensed=$((count / 100))

# measure NAME COMMAND...: RUNS runs, then the medians; the report is checked after each run.
measure() {
  local name="$1"
  shift
  rm -f "$tmp/times"
  for _ in $(seq "$runs"); do
    /usr/bin/time -a -o "$tmp/times" -f '%e %M' "$@" >"$tmp/out"
    local mit
    mit=$(grep -c '"license": *"MIT"' "$tmp/out" || true)
    [ "$mit" -eq "$licensed" ] || { echo "$name: $mit MIT matches, expected $licensed" >&2; exit 1; }
  done
  echo "$name: median wall $(cut -d' ' -f1 "$tmp/times" | median) s," \
    "median peak $(cut -d' ' -f2 "$tmp/times" | median) KB"
}

echo "$count directories, $licensed with an MIT LICENSE, $runs runs each:"
# A binary from before --args-from (to compare with) runs the command-line form only.
if "$bin" --help 2>&1 | grep -q -- --args-from; then
  measure "--args-from, -f jsonl" "$bin" -f jsonl --args-from "$tmp/list"
  measure "--args-from, -f json " "$bin" -f json --args-from "$tmp/list"
fi
mapfile -t dirs <"$tmp/list"
measure "command line, -f json" "$bin" -f json -- "${dirs[@]}"
