#!/usr/bin/env bash
# Installs a build tree into a scratch prefix, builds the consumer program of packaging/consumer
# against the installed library through its CMake package, and runs it and the installed
# verdaxis as cold processes on a project holding one MIT LICENSE, RUNS times each, in turns.
# Prints the size of the install tree, each program's median wall time and median peak memory,
# and the ratio of the medians. Both must report MIT at 100%, the same way.
# Usage: bench/library_consumer.sh [BUILD_DIR] [RUNS]   (default build/release, 21)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
runs="${2:-21}"
source "$root/bench/common.sh"
need_executables "$(command -v cmake)"

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
cmake -S "$root/packaging/consumer" -B "$tmp/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/consumer" >/dev/null
verdaxis="$tmp/prefix/bin/verdaxis" consumer="$tmp/consumer/consumer"

mkdir "$tmp/project"
cp "$root/bench/mit_license.txt" "$tmp/project/LICENSE"
"$verdaxis" "$tmp/project" >"$tmp/want"
grep -qP '^\t100%\tMIT$' "$tmp/want" || { echo "unexpected report:" >&2; cat "$tmp/want" >&2; exit 1; }
"$consumer" "$tmp/project" | diff -u "$tmp/want" - >&2 || { echo "the consumer differs" >&2; exit 1; }

# run NAME BINARY: one cold run; appends its wall time in milliseconds and its peak memory.
run() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -a -o "$tmp/$1.peak" -f '%M' "$2" "$tmp/project" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000)) | awk '{printf "%.2f\n", $1 / 1000}' >>"$tmp/$1.wall"
}
for _ in $(seq "$runs"); do
  run verdaxis "$verdaxis"
  run consumer "$consumer"
done
v=$(median <"$tmp/verdaxis.wall") c=$(median <"$tmp/consumer.wall")
echo "install tree: $(du -sh "$tmp/prefix" | cut -f1) ($(du -sh "$tmp/prefix/lib" | cut -f1) in lib/)"
echo "verdaxis: median wall $v ms, median peak $(median <"$tmp/verdaxis.peak") KB ($runs runs)"
echo "consumer: median wall $c ms, median peak $(median <"$tmp/consumer.peak") KB ($runs runs)"
awk -v c="$c" -v v="$v" 'BEGIN {printf "consumer / verdaxis: %.3f\n", c / v}'
