#!/usr/bin/env bash
# Runs verdaxis as a cold process on projects whose candidate files are far larger than any real
# license: a 2 GB sparse LICENSE, the MIT text followed by a 2 GB hole, a 512 MB sparse
# README.md and 200 sparse license files of 8 MB each; then on 2 MiB READMEs (cut to their first MiB) of the markup that costs each converter
# most memory, and on a small README for the baseline. Prints, for each, the median wall time, the
# median peak memory, the report and the number of warnings. The files are sparse where they are
# large, in a temporary directory that is removed at the end.
# Usage: bench/large_candidates.sh [BINARY] [RUNS]   (default build/release/cmd/verdaxis/verdaxis, 3)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/release/cmd/verdaxis/verdaxis}")"
runs="${2:-3}"
source "$root/bench/common.sh"
need_executables "$bin"


mkdir "$tmp/sparse-license" "$tmp/mit-then-hole" "$tmp/sparse-readme"
truncate -s 2G "$tmp/sparse-license/LICENSE"
cp "$root/bench/mit_license.txt" "$tmp/mit-then-hole/LICENSE"
truncate -s 2G "$tmp/mit-then-hole/LICENSE"
truncate -s 512M "$tmp/sparse-readme/README.md"
mkdir "$tmp/many-licenses"
for i in $(seq 200); do truncate -s 8M "$tmp/many-licenses/LICENSE-$i"; done

# README.<ext> of 2 MiB: `pattern` repeated.
readme() {
  mkdir "$tmp/$1"
  perl -e 'my $n = 2 * 1048576; print substr($ARGV[0] x ($n / length($ARGV[0]) + 1), 0, $n)' \
    "$3" >"$tmp/$1/README.$2"
}
mkdir "$tmp/baseline" && echo "A small project." >"$tmp/baseline/README.md"
readme md-emphasis md '*_'
readme md-brackets md '[*'
readme md-list-emphasis md '* _'
readme md-control md $'\x01'
readme rst-paragraphs rst $'a\n\n'
readme html-nested-tags html '<i><b>'


for project in sparse-license mit-then-hole sparse-readme many-licenses baseline md-emphasis md-brackets \
  md-list-emphasis md-control rst-paragraphs html-nested-tags; do
  rm -f "$tmp/times"
  for _ in $(seq "$runs"); do
    /usr/bin/time -a -o "$tmp/times" -f '%e %M' "$bin" "$tmp/$project" >"$tmp/out" 2>"$tmp/err"
  done
  wall=$(cut -d' ' -f1 "$tmp/times" | median)
  peak=$(cut -d' ' -f2 "$tmp/times" | median)
  report=$(tr '\t\n' ' ' <"$tmp/out")
  warnings=$(grep -c ' warning: ' "$tmp/err" || true)
  echo "$project, $runs cold runs: median wall $wall s, median peak $peak KB;" \
    "report: $report; $warnings warning line(s)"
done
