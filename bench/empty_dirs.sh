#!/usr/bin/env bash
# Runs verdaxis once over 10,000 empty directories and prints its wall time and peak memory.
# Usage: bench/empty_dirs.sh [BINARY] [COUNT]   (default build/release/cmd/verdaxis/verdaxis, 10000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/release/cmd/verdaxis/verdaxis}")"
count="${2:-10000}"
[ -x "$bin" ] || { echo "no executable at $bin" >&2; exit 1; }
source "$root/bench/common.sh"

mkdir "$tmp/projects"
cd "$tmp/projects"
seq -f 'p%05g' 1 "$count" | xargs mkdir
mapfile -t dirs < <(seq -f 'p%05g' 1 "$count")

if [ -x /usr/bin/time ]; then
  /usr/bin/time -o "$tmp/time" -f '%e s %M KB' "$bin" "${dirs[@]}" >"$tmp/out"
  figures="$(cat "$tmp/time")"
else
  # No time(1): wall time from bash, peak resident memory sampled from /proc while it runs.
  start=$(date +%s.%N)
  "$bin" "${dirs[@]}" >"$tmp/out" &
  pid=$! peak=0
  while kill -0 "$pid" 2>/dev/null; do
    hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
    sleep 0.01
  done
  wait "$pid"
  end=$(date +%s.%N)
  figures="$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.2f", e - s}') s ${peak} KB (sampled)"
fi

lines=$(wc -l <"$tmp/out")
[ "$lines" -eq $((2 * count)) ] || { echo "unexpected report: $lines lines for $count projects" >&2; exit 1; }
echo "$count empty directories: $figures"
