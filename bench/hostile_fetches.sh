#!/usr/bin/env bash
# Wall time and peak memory of one verdaxis call on a local directory holding an MIT LICENSE plus
# one git:// URL on loopback whose server (bench/hostile_fetches.py) answers the clone and the
# README, and then every later fetch of the files the README names as its mode says: silent and
# trickle (NAMES files, under --clone-timeout TIMEOUT), junk (JUNK_NAMES files, three new 300 MB
# trees in every later pack). The local directory's report must name MIT in every run. Runs under
# an address-space limit of LIMIT_GB (default 16), so that an unbounded run fails instead of
# taking the machine's memory.
# Usage: bench/hostile_fetches.sh [BUILD_DIR] [NAMES] [TIMEOUT] [JUNK_NAMES]
#        (default build/release, 20, 3s, 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
names="${2:-20}"
timeout="${3:-3s}"
junkNames="${4:-5}"
bin="$build/cmd/verdaxis/verdaxis"
source "$root/bench/common.sh"
need_executables "$bin"  # build verdaxis
command -v python3 >/dev/null || { echo "needs python3" >&2; exit 1; }

mkdir "$tmp/local"
cp "$root/bench/mit_license.txt" "$tmp/local/LICENSE"

# run MODE NAMES [OPTION...]: starts the server, runs verdaxis once and prints its figures.
run() {
  local mode="$1" count="$2"
  shift 2
  rm -f "$tmp/port"
  python3 "$root/bench/hostile_fetches.py" "$mode" "$count" >"$tmp/port" &
  server=$!
  for _ in $(seq 200); do [ -s "$tmp/port" ] && break; sleep 0.05; done
  local url="git://127.0.0.1:$(cat "$tmp/port")/repo"
  (ulimit -v $((${LIMIT_GB:-16} << 20)) && /usr/bin/time -o "$tmp/time" -f '%e %M' \
    "$bin" "$@" "$tmp/local" "$url" >"$tmp/out" 2>"$tmp/err") || true
  kill "$server" && wait "$server" 2>/dev/null || true
  server=""
  read -r wall kib <"$tmp/time"
  grep -qP '^\t.*\tMIT$' <(sed -n 2p "$tmp/out") ||
    { echo "$mode: no MIT for the local directory:" >&2; head -5 "$tmp/out" >&2; }
  local remote
  remote="$(sed -n '3,$p' "$tmp/out" | tr '\n\t' '  ' | cut -c1-90)"
  printf '%-8s %3s names %-22s wall %7.2f s  peak %6d MB  warnings %3d  remote: %s\n' \
    "$mode" "$count" "$*" "$wall" $((kib >> 10)) "$(grep -c . "$tmp/err" || true)" "$remote"
}

run silent "$names" --clone-timeout "$timeout"
run trickle "$names" --clone-timeout "$timeout"
run junk "$junkNames"
