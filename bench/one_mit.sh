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
cat >"$tmp/project/LICENSE" <<'MIT'
MIT License

Copyright (c) 2024 Example Authors

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
MIT

"$bin" "$tmp/project" >"$tmp/out"
grep -qP '^\t100%\tMIT$' "$tmp/out" || { echo "unexpected report:" >&2; cat "$tmp/out" >&2; exit 1; }
for _ in $(seq "$runs"); do
  /usr/bin/time -a -o "$tmp/times" -f '%e %M' "$bin" "$tmp/project" >/dev/null
done
wall=$(cut -d' ' -f1 "$tmp/times" | median)
peak=$(cut -d' ' -f2 "$tmp/times" | median)
echo "one MIT LICENSE, $runs cold runs: median wall $wall s, median peak $peak KB"
