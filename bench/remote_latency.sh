#!/usr/bin/env bash
# Round trips of a remote analysis on loopback, against the least a Git client does for the same
# URL: median wall time of RUNS cold verdaxis runs on one small repository (an MIT LICENSE, a
# README and 40 source files in one commit) over git:// (git daemon) and http:// (git
# http-backend), beside `git clone --depth 1 --filter=blob:none --no-checkout`, which reads no
# file at all; then one verdaxis call on 200 such URLs beside the 200 blob-less clones run 6 at a
# time. With several binaries (a build before a change and one after) their runs alternate.
# Servers: git_serve from the first binary's build, or GIT_SERVE.
# Usage: bench/remote_latency.sh [RUNS] [BINARY...]   (default 21, build/release/cmd/verdaxis/verdaxis)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-21}"
shift || true
bins=()
for b in "${@:-$root/build/release/cmd/verdaxis/verdaxis}"; do bins+=("$(realpath "$b")"); done
serve="$(realpath "${GIT_SERVE:-$(dirname "${bins[0]}")/../../licensedb/internal/git/testing/git_serve}")"
source "$root/bench/common.sh"
need_executables "${bins[@]}" "$serve"  # build verdaxis and git_serve (tests or benchmarks on)

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

mkdir -p "$tmp/work" "$tmp/repos"
(
  cd "$tmp/work"
  git init -q -b main
  cp "$root/bench/mit_license.txt" LICENSE
  printf '# Demo\n\nA small project.\n' >README.md
  for i in $(seq 40); do printf 'int f%d(void) { return %d; }\n' "$i" "$i" >"f$i.c"; done
  git add -A
  git -c user.name=B -c user.email=b@example.com commit -qm demo
)
git clone -q --bare "$tmp/work" "$tmp/repos/demo.git"
for i in $(seq 200); do ln -s demo.git "$tmp/repos/r$i.git"; done

"$serve" "$tmp/repos" >"$tmp/urls" &
server=$!
for _ in $(seq 100); do [ -s "$tmp/urls" ] && break; sleep 0.05; done
read -r gitBase httpBase <"$tmp/urls"

# ms COMMAND...: wall milliseconds of one run.
ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

blobless() { rm -rf "$tmp/clone" && git clone -q --depth 1 --filter=blob:none --no-checkout "$1" "$tmp/clone"; }

for base in "$gitBase" "$httpBase"; do
  url="${base}demo.git"
  for b in "${!bins[@]}"; do
    "${bins[$b]}" "$url" | grep -qP '\tMIT$' || { echo "${bins[$b]}: no MIT for $url" >&2; exit 1; }
    rm -f "$tmp/t-$b"
  done
  rm -f "$tmp/t-git"
  for _ in $(seq "$runs"); do
    for b in "${!bins[@]}"; do ms "${bins[$b]}" "$url" >>"$tmp/t-$b"; done
    ms blobless "$url" >>"$tmp/t-git"
  done
  clone=$(median <"$tmp/t-git")
  echo "${url%%:*}: blob-less clone ${clone} ms (median of $runs)"
  for b in "${!bins[@]}"; do
    v=$(median <"$tmp/t-$b")
    echo "  ${bins[$b]}: ${v} ms, $(awk -v a="$v" -v b="$clone" 'BEGIN {printf "%.2f", a / b}')x the clone"
  done
done

# 200 URLs, half git:// and half http://, in one call and as 200 clones 6 at a time.
for i in $(seq 200); do
  if ((i % 2)); then echo "${gitBase}r$i.git"; else echo "${httpBase}r$i.git"; fi
done >"$tmp/list"
many() { "$1" --args-from "$tmp/list" >"$tmp/out" && [ "$(grep -c 'MIT' "$tmp/out")" -eq 200 ]; }
clones() {
  rm -rf "$tmp/c" && mkdir "$tmp/c"
  awk '{print NR, $0}' "$tmp/list" |
    xargs -P 6 -n 2 sh -c 'git clone -q --depth 1 --filter=blob:none --no-checkout "$2" "$0/$1"' \
      "$tmp/c"
}
for b in "${!bins[@]}"; do rm -f "$tmp/m-$b"; done
rm -f "$tmp/m-git"
for _ in $(seq 5); do
  for b in "${!bins[@]}"; do ms many "${bins[$b]}" >>"$tmp/m-$b"; done
  ms clones >>"$tmp/m-git"
done
clone=$(median <"$tmp/m-git")
echo "200 URLs: blob-less clones 6 at a time ${clone} ms (median of 5)"
for b in "${!bins[@]}"; do
  v=$(median <"$tmp/m-$b")
  echo "  ${bins[$b]}: ${v} ms, $(awk -v a="$v" -v b="$clone" 'BEGIN {printf "%.2f", a / b}')x the clones"
done
