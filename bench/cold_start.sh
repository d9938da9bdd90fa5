#!/usr/bin/env bash
# Times verdaxis as a whole cold process on the projects a CI job or a registry worker meets:
# an empty directory, one ISC LICENSE, one GPL-3.0 COPYING, a project with only a README, and
# 300 license-file projects in one call. Prints, for each, the median wall time of RUNS runs
# (measured here with bash's microsecond clock) and the median peak memory (/usr/bin/time %M).
# With a second binary, runs both alternately and prints the ratio of the medians (new / old).
# The ISC and GPL-3.0 rows are then timed once more with --diff given to the first binary alone
# (the second runs as before), which is what the differences cost over the plain report.
# The license texts come from the embedded license archive.
# Usage: bench/cold_start.sh [BINARY] [RUNS] [OTHER_BINARY]
#        (default build/release/cmd/verdaxis/verdaxis, 21 runs, no other binary)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/release/cmd/verdaxis/verdaxis}")"
runs="${2:-21}"
other="${3:+$(realpath "$3")}"
source "$root/bench/common.sh"
need_executables "$bin" ${other:+"$other"}

mkdir "$tmp/texts"
tar -xzf "$root/tools/assets/data/licenses.tar.gz" -C "$tmp/texts"
mkdir "$tmp/empty" "$tmp/isc" "$tmp/gpl3" "$tmp/readme" "$tmp/many"
cp "$tmp/texts/ISC.txt" "$tmp/isc/LICENSE"
cp "$tmp/texts/GPL-3.0-only.txt" "$tmp/gpl3/COPYING"
cat >"$tmp/readme/README.md" <<'EOF'
# widget

A small library that turns widgets into gadgets.

## Installation

    make install

## License

Copyright (c) 2024 The Widget Authors.
Licensed under the Apache License, Version 2.0; see https://www.apache.org/licenses/LICENSE-2.0
for the full text.
EOF
# 300 projects, each with one license text of the archive as its LICENSE.
many=()
for f in $(ls "$tmp/texts" | grep -v '^deprecated_' | head -300); do
  d="$tmp/many/${f%.txt}"
  mkdir "$d"
  cp "$tmp/texts/$f" "$d/LICENSE"
  many+=("$d")
done

check() {  # check BINARY: the reports must be as expected before anything is timed
  "$1" "$tmp/isc" | grep -qP '^\t100%\tISC$' || { echo "$1: ISC not found" >&2; exit 1; }
  "$1" "$tmp/gpl3" | grep -qP '^\t\d+%\tGPL-3.0-only$' || { echo "$1: GPL-3.0 not found" >&2; exit 1; }
  "$1" "$tmp/readme" | grep -qP '\tApache-2.0$' || { echo "$1: README not read" >&2; exit 1; }
  [ "$("$1" "${many[@]}" | wc -l)" -gt 300 ] || { echo "$1: short batch report" >&2; exit 1; }
}
check "$bin"
[ -n "$other" ] && check "$other"

# wall BINARY ARGS...: one run's wall time in microseconds.
wall() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  echo $(( ${end/./} - ${start/./} ))
}

measure() {  # measure [--first FLAG] NAME ARGS...: medians of the binary (and the other one)
  local first=()
  if [ "$1" = "--first" ]; then
    first=("$2")
    shift 2
  fi
  local name=$1
  shift
  : >"$tmp/t1" && : >"$tmp/t2" && : >"$tmp/m1" && : >"$tmp/m2"
  for _ in $(seq "$runs"); do
    wall "$bin" "${first[@]}" "$@" >>"$tmp/t1"
    [ -n "$other" ] && wall "$other" "$@" >>"$tmp/t2"
  done
  for _ in $(seq "$runs"); do
    /usr/bin/time -a -o "$tmp/m1" -f '%M' "$bin" "${first[@]}" "$@" >/dev/null 2>&1
    [ -n "$other" ] && /usr/bin/time -a -o "$tmp/m2" -f '%M' "$other" "$@" >/dev/null 2>&1
  done
  local t1 m1
  t1=$(median <"$tmp/t1") m1=$(median <"$tmp/m1")
  if [ -n "$other" ]; then
    local t2 m2
    t2=$(median <"$tmp/t2") m2=$(median <"$tmp/m2")
    awk -v n="$name" -v a="$t1" -v b="$t2" -v c="$m1" -v d="$m2" 'BEGIN {
      printf "%-22s %9.2f ms %9.2f ms  x%.3f   %7d KB %7d KB\n", n, a / 1000, b / 1000, a / b, c, d }'
  else
    awk -v n="$name" -v a="$t1" -v c="$m1" 'BEGIN { printf "%-22s %9.2f ms   %7d KB\n", n, a / 1000, c }'
  fi
}

if [ -n "$other" ]; then
  echo "medians of $runs cold runs: $bin, then $other, ratio (first / second), peak memory"
else
  echo "medians of $runs cold runs of $bin: wall time, peak memory"
fi
measure "empty directory" "$tmp/empty"
measure "one ISC LICENSE" "$tmp/isc"
measure "one GPL-3.0 COPYING" "$tmp/gpl3"
measure "README only" "$tmp/readme"
measure "300 projects" "${many[@]}"
if [ -n "$other" ]; then
  measure --first --diff "ISC, first --diff" "$tmp/isc"
  measure --first --diff "GPL-3.0, first --diff" "$tmp/gpl3"
fi
