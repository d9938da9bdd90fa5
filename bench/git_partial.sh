#!/usr/bin/env bash
# Bytes received and wall time of verdaxis on loopback http:// (git http-backend) against a
# server that filters (uploadpack.allowFilter), against its own whole depth-1 fetch (filtering
# forbidden on the server) and against `git clone --depth 1 --bare`, for (a) one commit holding
# an MIT LICENSE beside a 48 MB random file and (b) an MIT LICENSE beside 20,000 random files of
# 10 KB (200 MB) in 200 directories; on (b) also against `git clone --depth 1 --filter=blob:none
# --no-checkout`. Bytes are those the server sent, counted by git_serve; times are medians of
# RUNS cold runs. Then the peak memory of one verdaxis call on 200 URLs over git:// (git daemon):
# of (b) filtered, of (a) filtered and of (a) with filtering forbidden. Every report must name MIT.
# Usage: bench/git_partial.sh [BUILD_DIR] [RUNS]   (default build/release, 7)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
runs="${2:-7}"
bin="$build/cmd/verdaxis/verdaxis"
serve="$build/licensedb/internal/git/testing/git_serve"
source "$root/bench/common.sh"
need_executables "$bin" "$serve"  # build verdaxis and git_serve

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

# A fast-import stream of one commit: the LICENSE, then FILES random files of SIZE bytes, 100 to a
# directory (one file at the root when FILES is 1).
stream() {
  local files="$1" size="$2" i
  echo "commit refs/heads/main"
  echo "committer B <b@example.com> 1700000000 +0000"
  echo "data 4"; echo "one"
  echo "M 100644 inline LICENSE"; echo "data $(wc -c <"$root/bench/mit_license.txt")"
  cat "$root/bench/mit_license.txt"
  for ((i = 0; i < files; i++)); do
    if ((files == 1)); then echo "M 100644 inline data.bin"; else
      echo "M 100644 inline src/d$((i / 100))/f$i.c"; fi
    echo "data $size"; head -c "$size" /dev/urandom; echo
  done
}
mkdir "$tmp/repos"
git init -q --bare "$tmp/repos/a.git"
stream 1 $((48 << 20)) | git -C "$tmp/repos/a.git" fast-import --quiet
git init -q --bare "$tmp/repos/b.git"
stream 20000 10240 | git -C "$tmp/repos/b.git" fast-import --quiet
for r in a b; do git -C "$tmp/repos/$r.git" symbolic-ref HEAD refs/heads/main; done

"$serve" "$tmp/repos" >"$tmp/urls" &
server=$!
for _ in $(seq 100); do [ -s "$tmp/urls" ] && break; sleep 0.05; done
read -r gitBase httpBase <"$tmp/urls"

filtering() { local r; for r in a b; do git -C "$tmp/repos/$r.git" config uploadpack.allowFilter "$1"; done; }
# The bytes the http:// server has sent so far.
sent() {
  local counts
  counts="$(served_counts "$httpBase")"
  echo "${counts##* }"
}
now() { echo "${EPOCHREALTIME/./}"; }  # microseconds

# pct A B: A as a percentage of B.
pct() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f%%", 100 * a / b}'; }

# measure NAME CHECK COMMAND...: runs COMMAND RUNS times; prints the median bytes and seconds.
measure() {
  local name="$1" check="$2" b0 t0 t1
  shift 2
  rm -f "$tmp/bytes" "$tmp/secs"
  for _ in $(seq "$runs"); do
    rm -rf "$tmp/clone"
    b0=$(sent) t0=$(now)
    "$@" >"$tmp/out" 2>/dev/null
    t1=$(now)
    echo $(($(sent) - b0)) >>"$tmp/bytes"
    echo "$(((t1 - t0) / 1000))" >>"$tmp/secs"
    if [ "$check" = mit ] && ! grep -qP '\tMIT$' "$tmp/out"; then
      echo "unexpected report of $name:" >&2; cat "$tmp/out" >&2; exit 1
    fi
  done
  bytes=$(median <"$tmp/bytes") ms=$(median <"$tmp/secs")
  printf '  %-44s %12d bytes %8d ms\n' "$name" "$bytes" "$ms"
}

for r in a b; do
  url="${httpBase}$r.git"
  [ $r = a ] && echo "(a) LICENSE beside one 48 MB file, $runs runs, medians:" ||
    echo "(b) LICENSE beside 20,000 files of 10 KB, $runs runs, medians:"
  filtering true
  measure "verdaxis, filtering allowed" mit "$bin" "$url"
  fb=$bytes fms=$ms
  filtering false
  measure "verdaxis, filtering forbidden (whole pack)" mit "$bin" "$url"
  wb=$bytes wms=$ms
  measure "git clone --depth 1 --bare" - git clone -q --depth 1 --bare "$url" "$tmp/clone"
  gb=$bytes gms=$ms
  filtering true
  line="  filtered against whole: bytes $(pct "$fb" "$wb"), time $(pct "$fms" "$wms")"
  line+="; against git clone: bytes $(pct "$fb" "$gb"), time $(pct "$fms" "$gms")"
  if [ $r = b ]; then
    measure "git clone --depth 1 --filter=blob:none" - \
      git clone -q --depth 1 --filter=blob:none --no-checkout "$url" "$tmp/clone"
    line+="; against blob-less git clone: bytes $(pct "$fb" "$bytes"), time $(pct "$fms" "$ms")"
  fi
  echo "$line"
done

# peak NAME REPO: one call on 200 URLs of REPO over git://; prints its wall time and peak memory.
peak() {
  local args=() i
  for i in $(seq 200); do args+=("${gitBase}$2.git"); done
  /usr/bin/time -o "$tmp/time" -f '%e %M' "$bin" "${args[@]}" >"$tmp/out" 2>/dev/null
  [ "$(grep -cP '\tMIT$' "$tmp/out")" = 200 ] || { echo "not 200 reports of MIT" >&2; exit 1; }
  read -r secs kb <"$tmp/time"
  printf '  200 URLs of %-40s %6s s, peak %8d KB\n' "$1:" "$secs" "$kb"
}
echo "One call on 200 URLs over git://:"
filtering true
peak "(b), filtering allowed" b
peak "(a), filtering allowed" a
filtering false
peak "(a), filtering forbidden" a
