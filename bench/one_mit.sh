#!/usr/bin/env bash
# Runs verdaxis as a cold process on a project holding one MIT LICENSE, RUNS times, and prints
# the median wall time and the median peak memory. The report must name MIT at 100%.
# Usage: bench/one_mit.sh [BINARY] [RUNS]   (default build/release/cmd/verdaxis/verdaxis, 21)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/release/cmd/verdaxis/verdaxis}")"
runs="${2:-21}"
source "$root/bench/common.sh"
need_executables "$bin"

mkdir "$tmp/project"
cp "$root/bench/mit_license.txt" "$tmp/project/LICENSE"

"$bin" "$tmp/project" >"$tmp/out"
grep -qP '^\t100%\tMIT$' "$tmp/out" || { echo "unexpected report:" >&2; cat "$tmp/out" >&2; exit 1; }
for _ in $(seq "$runs"); do
  /usr/bin/time -a -o "$tmp/times" -f '%e %M' "$bin" "$tmp/project" >/dev/null
done
wall=$(cut -d' ' -f1 "$tmp/times" | median)
peak=$(cut -d' ' -f2 "$tmp/times" | median)
echo "one MIT LICENSE, $runs cold runs: median wall $wall s, median peak $peak KB"
