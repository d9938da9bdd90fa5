#!/usr/bin/env bash
# Times verdaxis as a cold process on a depth-1 clone over loopback git:// of a commit whose root
# holds 64 license-file names of one 100 MiB blob (the MIT text followed by 100 MiB of line
# feeds; the pack is about 0.1 MB), RUNS times; prints the median wall time and peak memory, and
# how the run ended. The process runs under an address-space cap (CAP_MB, default 6144) so that
# a build that keeps a copy per name fails with "out of memory" instead of taking the machine.
# Server: git daemon, via git_serve.
# Usage: bench/git_names.sh [BUILD_DIR] [RUNS] [CAP_MB]   (default build/release, 5, 6144)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
runs="${2:-5}"
cap="${3:-6144}"
bin="$build/cmd/verdaxis/verdaxis"
serve="$build/licensedb/internal/git/testing/git_serve"
source "$root/bench/common.sh"
need_executables "$bin" "$serve"  # build verdaxis and git_serve

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

mkdir "$tmp/repos" "$tmp/work"
(
  cd "$tmp/work"
  git init -q -b main
  cp "$root/bench/mit_license.txt" LICENSE-1
  head -c $((100 << 20)) /dev/zero | tr '\0' '\n' >> LICENSE-1
  for i in $(seq 2 64); do cp LICENSE-1 "LICENSE-$i"; done
  git add -A
  git -c user.name=B -c user.email=b@example.com commit -qm names
)
git clone -q --bare "$tmp/work" "$tmp/repos/names.git"
git -C "$tmp/repos/names.git" repack -adq
rm -rf "$tmp/work"

"$serve" "$tmp/repos" >"$tmp/urls" &
server=$!
for _ in $(seq 100); do [ -s "$tmp/urls" ] && break; sleep 0.05; done
read -r gitBase _ <"$tmp/urls"
url="${gitBase}names.git"

rm -f "$tmp/times"
for _ in $(seq "$runs"); do
  (ulimit -v $((cap << 10)); /usr/bin/time -a -o "$tmp/times" -f '%e %M' "$bin" "$url" >"$tmp/out" 2>/dev/null) || true
done
wall=$(cut -d' ' -f1 "$tmp/times" | median)
peak=$(cut -d' ' -f2 "$tmp/times" | median)
pack=$(du -k "$tmp/repos/names.git/objects/pack/"*.pack | cut -f1)
outcome="$(tr '\n\t' '  ' <"$tmp/out" | cut -c1-160)"
echo "64 names of one 100 MiB blob (pack $pack KB), $runs cold runs under a $cap MB cap: median wall $wall s, median peak $peak KB; last report: $outcome"
