#!/usr/bin/env bash
# Times verdaxis as a cold process on a depth-1 clone over loopback git:// of a commit holding an
# MIT LICENSE beside one SIZE_MB file of zeros (default 2048; its pack is a few MB), RUNS times;
# prints the median wall time and peak memory and the report's first license. The large file is
# never read by the analysis, so it should cost the time to hash it and no memory.
# Server: git daemon, via git_serve.
# Usage: bench/git_large_file.sh [BUILD_DIR] [RUNS] [SIZE_MB]   (default build/release, 3, 2048)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
runs="${2:-3}"
size="${3:-2048}"
bin="$build/cmd/verdaxis/verdaxis"
serve="$build/licensedb/internal/git/testing/git_serve"
source "$root/bench/common.sh"
need_executables "$bin" "$serve"  # build verdaxis and git_serve

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

git init -q --bare "$tmp/repos/large.git"
# A fast-import stream, so that the large file never lands on disk: the LICENSE, then the zeros.
{
  echo "commit refs/heads/main"
  echo "committer B <b@example.com> 1700000000 +0000"
  echo "data 5"; echo "large"
  cp "$root/bench/mit_license.txt" "$tmp/license"
  echo "M 100644 inline LICENSE"; echo "data $(wc -c <"$tmp/license")"; cat "$tmp/license"
  echo "M 100644 inline data.bin"; echo "data $((size << 20))"; head -c $((size << 20)) /dev/zero
  echo
} | git -C "$tmp/repos/large.git" fast-import --quiet
git -C "$tmp/repos/large.git" symbolic-ref HEAD refs/heads/main

"$serve" "$tmp/repos" >"$tmp/urls" &
server=$!
for _ in $(seq 100); do [ -s "$tmp/urls" ] && break; sleep 0.05; done
read -r gitBase _ <"$tmp/urls"
url="${gitBase}large.git"

rm -f "$tmp/times"
for _ in $(seq "$runs"); do
  /usr/bin/time -a -o "$tmp/times" -f '%e %M' "$bin" "$url" >"$tmp/out" 2>/dev/null || true
done
wall=$(cut -d' ' -f1 "$tmp/times" | median)
peak=$(cut -d' ' -f2 "$tmp/times" | median)
pack=$(du -sk "$tmp/repos/large.git/objects" | cut -f1)
echo "MIT LICENSE beside a $size MiB file (objects $pack KB), $runs cold runs: median wall $wall s, median peak $peak KB; report: $(tr '\n\t' '  ' <"$tmp/out" | cut -c1-120)"
