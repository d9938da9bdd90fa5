#!/usr/bin/env bash
# Times verdaxis as a cold process on depth-1 clones over loopback git:// and http:// of a
# repository with 400 files, once with 3000 commits of history and once with a single commit
# (depth 1 should make the two alike), and of one commit holding 64 MB of files (peak memory
# should follow the pack, not the files), RUNS times each; prints median wall time and median
# peak memory. Every report must name MIT. Servers: git daemon and git http-backend, via git_serve.
# Usage: bench/git_clone.sh [BUILD_DIR] [RUNS]   (default build/release, 11)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
runs="${2:-11}"
bin="$build/cmd/verdaxis/verdaxis"
serve="$build/licensedb/internal/git/testing/git_serve"
source "$root/bench/common.sh"
need_executables "$bin" "$serve"  # build verdaxis and git_serve

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

# A fast-import stream: 400 files, then COMMITS commits that each rewrite one of them; with
# LINES, each file has that many lines.
stream() {
  awk -v commits="$1" -v lines="${2:-40}" -v license="$root/bench/mit_license.txt" 'BEGIN {
    t = 1700000000
    print "commit refs/heads/main"; print "committer B <b@example.com> " t " +0000"
    print "data 4"; print "base"
    print "M 100644 inline LICENSE"; print "data <<END_OF_FILE"
    while ((getline line < license) > 0) print line
    print "END_OF_FILE"
    for (f = 0; f < 400; f++) {
      printf "M 100644 inline src/dir%d/file%d.c\ndata <<END_OF_FILE\n", f % 20, f
      for (l = 0; l < lines; l++) print "line " l " of file " f " with some words"
      print "END_OF_FILE"
    }
    for (c = 1; c < commits; c++) {
      f = c % 400
      print "commit refs/heads/main"; print "committer B <b@example.com> " (t + c) " +0000"
      print "data 2"; print "c"
      printf "M 100644 inline src/dir%d/file%d.c\ndata <<END_OF_FILE\n", f % 20, f
      for (l = 0; l < lines; l++) print "line " l " of file " f " at revision " c
      print "END_OF_FILE"
    }
  }'
}
mkdir "$tmp/repos"
for spec in long:3000:40 short:1:40 big:1:4500; do
  IFS=: read -r name commits lines <<<"$spec"
  git init -q --bare "$tmp/repos/$name.git"
  stream "$commits" "$lines" | git -C "$tmp/repos/$name.git" fast-import --quiet
  git -C "$tmp/repos/$name.git" repack -adq
  git -C "$tmp/repos/$name.git" symbolic-ref HEAD refs/heads/main
done

"$serve" "$tmp/repos" >"$tmp/urls" &
server=$!
for _ in $(seq 100); do [ -s "$tmp/urls" ] && break; sleep 0.05; done
read -r gitBase httpBase <"$tmp/urls"

for url in "${gitBase}"{long,short,big}.git "${httpBase}"{long,short,big}.git; do
  "$bin" "$url" >"$tmp/out"
  grep -qP '\tMIT$' "$tmp/out" || { echo "unexpected report for $url:" >&2; cat "$tmp/out" >&2; exit 1; }
  rm -f "$tmp/times"
  for _ in $(seq "$runs"); do
    /usr/bin/time -a -o "$tmp/times" -f '%e %M' "$bin" "$url" >/dev/null
  done
  wall=$(cut -d' ' -f1 "$tmp/times" | median)
  peak=$(cut -d' ' -f2 "$tmp/times" | median)
  pack=$(du -k "$tmp/repos/${url##*/}/objects/pack/"*.pack | cut -f1)
  echo "${url%%:*} ${url##*/} (pack $pack KB), $runs cold runs: median wall $wall s, median peak $peak KB"
done
