#!/usr/bin/env bash
# Runs verdaxis as a cold process on license files that are costly to score: two CeCILL texts one
# after the other (42 KB), the same pair two and four times, one license text repeated to 1 MiB
# (MIT, GPL-3.0), lines of one letter, and a 20 KB GFDL text with a third of its words moved.
# The texts come from the embedded license archive. Prints, for each, the median wall time, the
# median peak memory and the first line of the report.
# Usage: bench/costly_texts.sh [BINARY] [RUNS]   (default build/release/cmd/verdaxis/verdaxis, 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/release/cmd/verdaxis/verdaxis}")"
runs="${2:-5}"
source "$root/bench/common.sh"
need_executables "$bin"

mkdir "$tmp/texts"
tar -xzf "$root/tools/assets/data/licenses.tar.gz" -C "$tmp/texts"
t="$tmp/texts"

project() {  # project NAME: makes $tmp/NAME and prints its LICENSE path
  mkdir -p "$tmp/$1"
  echo "$tmp/$1/LICENSE"
}
cat "$t/CECILL-1.1.txt" "$t/CECILL-2.0.txt" >"$(project cecill-pair)"
cat "$tmp/cecill-pair/LICENSE" "$tmp/cecill-pair/LICENSE" >"$(project cecill-pair-x2)"
cat "$tmp/cecill-pair-x2/LICENSE" "$tmp/cecill-pair-x2/LICENSE" >"$(project cecill-pair-x4)"
mkdir "$tmp/mit-1mib" "$tmp/gpl3-1mib" "$tmp/letter-lines" "$tmp/gfdl-shuffled"
python3 - "$t" "$tmp" <<'PY'
import random, sys
texts, out = sys.argv[1], sys.argv[2]
def write(name, text):
    open(f"{out}/{name}/LICENSE", "w").write(text)
for name, source in (("mit-1mib", "MIT"), ("gpl3-1mib", "GPL-3.0-only")):
    t = open(f"{texts}/{source}.txt").read() + "\n"
    write(name, (t * (1024 * 1024 // len(t) + 1))[: 1024 * 1024])
write("letter-lines", "a\n" * (512 * 1024))
random.seed(3)
words = open(f"{texts}/GFDL-1.3-only.txt").read().split(" ")
for i in range(len(words)):
    if random.random() < 0.3:
        words[i] = random.choice(words)
write("gfdl-shuffled", " ".join(words)[:20000])
PY

for name in cecill-pair cecill-pair-x2 cecill-pair-x4 mit-1mib gpl3-1mib letter-lines \
  gfdl-shuffled; do
  mkdir -p "$tmp/$name"
  times=() mems=()
  for ((i = 0; i < runs; i++)); do
    out="$(/usr/bin/time -f '%e %M' "$bin" "$tmp/$name" 2>&1 >"$tmp/report" | tail -1)"
    times+=("${out% *}") mems+=("${out#* }")
  done
  printf '%-16s %8s s %8s KB  %s\n' "$name" "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${mems[@]}" | median)" \
    "$(sed -n 2p "$tmp/report" | tr '\t' ' ')"
done
