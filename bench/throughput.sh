#!/usr/bin/env bash
# Warm throughput of the license query on one core: 1,000 project directories of ten license files
# each (10,000 files), made from 96 texts: the real-world forms (realworld_forms) of at most
# 3,000 bytes, the archive texts of seventeen short licenses and Apache-2.0, and eleven medium and
# four long forms (Apache-2.0, LGPL-3.0, MPL-2.0, the GPLs ...), each text in about 104 files
# under ten license file names. One warm-up run, then RUNS runs of the whole set pinned to one processor; prints the
# median wall time and files/s, and with a second binary runs the two in turn (A B A B ...),
# prints both and the median of the pairs' ratios, and checks that their JSON reports are the
# same. Then, with valgrind, the instructions one more file costs (a project with 1 + 4 copies
# of the text against one with 1) for the archive's MIT, Apache-2.0 and GPL-3.0 texts. Valgrind
# offers no AVX-512, so there the word diff takes its portable steps: the counts are those of a
# processor without it, and they leave out what the vector steps save.
# Usage: bench/throughput.sh [BINARY] [BASELINE_BINARY]
#   (default build/release/cmd/verdaxis/verdaxis; RUNS=5, CPU=<last processor>,
#    FORMS=build/test/licensedb/internal/db/testing/realworld_forms, INSTRUCTIONS=0 skips valgrind,
#    MIX=DIR keeps the mix in DIR, its list of projects in DIR/projects)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/release/cmd/verdaxis/verdaxis}")"
base="${2:+$(realpath "$2")}"
runs="${RUNS:-5}"
cpu="${CPU:-$(($(nproc) - 1))}"
forms="${FORMS:-$root/build/test/licensedb/internal/db/testing/realworld_forms}"
source "$root/bench/common.sh"
need_executables "$bin" ${base:+"$base"}
[ -x "$forms" ] || { echo "no realworld_forms at $forms (cmake --build build/test --target realworld_forms)" >&2; exit 1; }
command -v taskset >/dev/null || { echo "needs taskset (util-linux)" >&2; exit 1; }

mkdir "$tmp/texts"
tar -xzf "$root/tools/assets/data/licenses.tar.gz" -C "$tmp/texts"
"$forms" "$tmp/forms" >/dev/null
mix="${MIX:-$tmp/mix}"
rm -rf "$mix"
python3 - "$tmp" "$mix" <<'PY'
import os, sys
tmp, mix = sys.argv[1], sys.argv[2]
forms, texts = f"{tmp}/forms", f"{tmp}/texts"
def read(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return f.read()
short = sorted(n for n in os.listdir(forms) if os.path.getsize(f"{forms}/{n}") <= 3000)
pool = [read(f"{forms}/{n}") for n in short]
pool += [read(f"{texts}/{i}.txt") for i in (
    "MIT", "ISC", "BSD-2-Clause", "BSD-3-Clause", "0BSD", "Zlib", "Unlicense", "BSL-1.0",
    "MIT-0", "X11", "PostgreSQL", "NCSA", "WTFPL", "BlueOak-1.0.0", "UPL-1.0", "BSD-4-Clause",
    "MS-PL", "Apache-2.0")]
pool += [read(f"{forms}/{n}.txt") for n in (
    "Apache_2_0_wrap80", "Apache_2_0_no_appendix", "Apache_2_0_notice_first",
    "LGPL_3_0_only_wrap80", "LGPL_3_0_only_notice_first", "MPL_2_0_wrap72", "EPL_2_0_wrap80",
    "CC0_1_0_wrap80", "OFL_1_1_wrap80", "Artistic_2_0_wrap80", "ECL_2_0_wrap80",
    "GPL_3_0_only_wrap80", "GPL_3_0_or_later_notice_first", "GPL_2_0_only_wrap80",
    "AGPL_3_0_only_wrap80")]
names = ["LICENSE", "LICENSE.txt", "LICENCE", "COPYING", "COPYING.txt", "LICENSE-MIT",
         "LICENSE-APACHE", "COPYING.LESSER", "LICENSE.third-party", "UNLICENSE"]
total = 0
os.makedirs(mix)
with open(f"{mix}/projects", "w") as projects:
    for d in range(1000):
        path = f"{mix}/p{d:04d}"
        os.makedirs(path)
        projects.write(path + "\n")
        for slot, name in enumerate(names):
            text = pool[(d * len(names) + slot) % len(pool)]
            with open(f"{path}/{name}", "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(text)
            total += len(text.encode("utf-8", "surrogateescape"))
print(f"mix: 10000 files in 1000 directories, {len(pool)} texts, {total / 1e6:.1f} MB")
PY

# run BINARY: one run over the mix on the chosen processor; prints its wall seconds.
run() {
  local start end
  start=$(date +%s.%N)
  taskset -c "$cpu" "$1" -f json --args-from "$mix/projects" >"$tmp/out" 2>/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f\n", e - s}'
}
run "$bin" >/dev/null
cp "$tmp/out" "$tmp/report-a"
if [ -n "$base" ]; then
  run "$base" >/dev/null
  if cmp -s "$tmp/out" "$tmp/report-a"; then
    echo "reports: the same (-f json over the mix)"
  else
    echo "reports: DIFFERENT (-f json over the mix)"
  fi
fi
: >"$tmp/a" >"$tmp/b" >"$tmp/ratio"
for ((i = 0; i < runs; i++)); do
  a=$(run "$bin")
  echo "$a" >>"$tmp/a"
  if [ -n "$base" ]; then
    b=$(run "$base")
    echo "$b" >>"$tmp/b"
    awk -v a="$a" -v b="$b" 'BEGIN {printf "%.4f\n", b / a}' >>"$tmp/ratio"
  fi
done
line() {  # line LABEL FILE
  local m
  m=$(median <"$2")
  awk -v l="$1" -v m="$m" -v r="$runs" 'BEGIN {printf "%-9s median %.3f s over %d runs, %.0f files/s\n", l, m, r, 10000 / m}'
}
echo "one core (processor $cpu), warm:"
line "binary" "$tmp/a"
if [ -n "$base" ]; then
  line "baseline" "$tmp/b"
  echo "speed-up (baseline time / binary time, median of pairs): $(median <"$tmp/ratio")"
fi

[ "${INSTRUCTIONS:-1}" = 0 ] && exit 0
command -v valgrind >/dev/null || { echo "no valgrind: instructions not counted"; exit 0; }
# instructions BINARY ID: the instructions of a warm query of the archive text ID in one file.
instructions() {
  local dir="$tmp/ir-$2" one five
  rm -rf "$dir" && mkdir -p "$dir/one" "$dir/five"
  cp "$tmp/texts/$2.txt" "$dir/one/LICENSE"
  for name in LICENSE LICENSE-1 LICENSE-2 LICENSE-3 LICENSE-4; do cp "$tmp/texts/$2.txt" "$dir/five/$name"; done
  count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" "$2" 2>&1 >/dev/null |
      awk '/Collected :/ {print $NF}'
  }
  one=$(count "$1" "$dir/one")
  five=$(count "$1" "$dir/five")
  echo $(((five - one) / 4))
}
echo "instructions per warm file (callgrind, the diff's portable steps):"
for id in MIT Apache-2.0 GPL-3.0-only; do
  a=$(instructions "$bin" "$id")
  if [ -n "$base" ]; then
    b=$(instructions "$base" "$id")
    awk -v id="$id" -v a="$a" -v b="$b" 'BEGIN {printf "  %-13s %12d  baseline %12d  (%.2fx fewer)\n", id, a, b, b / a}'
  else
    printf '  %-13s %12d\n' "$id" "$a"
  fi
done
