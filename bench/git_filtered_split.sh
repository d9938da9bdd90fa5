#!/usr/bin/env bash
# Where the wall time of one filtered remote analysis goes. On loopback http:// (git
# http-backend, filtering allowed) with an MIT LICENSE beside 20,000 files of 1 KB in 200
# directories, runs in turn, RUNS times each: verdaxis on the URL; `git clone --depth 1
# --filter=blob:none --no-checkout` of it; verdaxis on a local directory holding the same LICENSE
# (the process and its database, no network); verdaxis on an empty directory (the process
# alone); and, when BASELINE names another verdaxis binary, that one on the URL. Prints the median
# of each and the requests one remote run makes. Interleaving the commands keeps a changing load
# on the machine from favouring any one.
# Usage: bench/git_filtered_split.sh [BUILD_DIR] [RUNS] [BASELINE]   (default build/release, 15)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
runs="${2:-15}"
baseline="${3:-}"
bin="$build/cmd/verdaxis/verdaxis"
serve="$build/licensedb/internal/git/git_serve"
source "$root/bench/common.sh"
need_executables "$bin" "$serve" ${baseline:+"$baseline"}

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
mkdir -p "$tmp/repos" "$tmp/local" "$tmp/empty"
cp "$root/bench/mit_license.txt" "$tmp/local/LICENSE"
git init -q --bare "$tmp/repos/r.git"
{
  echo "commit refs/heads/main"
  echo "committer B <b@example.com> 1700000000 +0000"
  echo "data 4"; echo "one"
  echo "M 100644 inline LICENSE"; echo "data $(wc -c <"$root/bench/mit_license.txt")"
  cat "$root/bench/mit_license.txt"
  for ((i = 0; i < 20000; i++)); do
    echo "M 100644 inline src/d$((i / 100))/f$i.c"; echo "data 1024"; head -c 1024 /dev/urandom
    echo
  done
} | git -C "$tmp/repos/r.git" fast-import --quiet
git -C "$tmp/repos/r.git" symbolic-ref HEAD refs/heads/main
git -C "$tmp/repos/r.git" config uploadpack.allowFilter true

"$serve" "$tmp/repos" >"$tmp/urls" &
server=$!
for _ in $(seq 100); do [ -s "$tmp/urls" ] && break; sleep 0.05; done
read -r _ httpBase <"$tmp/urls"
url="${httpBase}r.git"

# The requests the http:// server has answered so far.
served() {
  local counts
  counts="$(served_counts "$httpBase")"
  echo "${counts%% *}"
}

names=(remote git-blobless local empty)
[ -n "$baseline" ] && names+=(baseline)
run() {
  case "$1" in
    remote) "$bin" "$url" ;;
    git-blobless) rm -rf "$tmp/clone"
      git clone -q --depth 1 --filter=blob:none --no-checkout "$url" "$tmp/clone" ;;
    local) "$bin" "$tmp/local" ;;
    empty) "$bin" "$tmp/empty" || true ;;
    baseline) "$baseline" "$url" ;;
  esac
}
for _ in $(seq "$runs"); do
  for name in "${names[@]}"; do
    t0="${EPOCHREALTIME/./}"
    run "$name" >"$tmp/out" 2>/dev/null
    t1="${EPOCHREALTIME/./}"
    echo "$(((t1 - t0) / 10))" >>"$tmp/$name.times"  # hundredths of a millisecond
    if [ "$name" != empty ] && [ "$name" != git-blobless ] && ! grep -qP '\tMIT$' "$tmp/out"; then
      echo "unexpected report of $name:" >&2; cat "$tmp/out" >&2; exit 1
    fi
  done
done
echo "$runs runs each, interleaved, medians:"
for name in "${names[@]}"; do
  printf '  %-14s %8.1f ms\n' "$name" "$(median <"$tmp/$name.times" | awk '{print $1 / 100}')"
done
before=$(served)
"$bin" "$url" >/dev/null
echo "  requests of one remote run: $(($(served) - before))"
