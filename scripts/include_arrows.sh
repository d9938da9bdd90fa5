#!/usr/bin/env bash
# Prints the include arrows between folders that start in the runtime sources, those the installed
# library, program and Python module are built from: the C++ files under licensedb/, cmd/verdaxis/
# and python/ that are no test (_test.cc), benchmark (_bench.cc) or fixture data and lie in no
# testing/ folder. Each line is "COUNT FROM -> TO", with "!" before an arrow into code that does
# not ship (tools/, a testing/ folder, tests, benchmarks, fuzz/). Exits 1 when there is one.
#   scripts/include_arrows.sh [--all]   (--all: every arrow, those inside one folder too)
set -euo pipefail
cd "$(dirname "$0")/.."
all="${1:-}"

runtime() {  # path: 0 when the file is a runtime source
  [[ "$1" =~ ^(licensedb|cmd/verdaxis|python)/ ]] || return 1
  if [[ "$1" =~ (_test|_bench)\.cc$ || "$1" =~ (^|/)(testing|testdata)/ ]]; then return 1; fi
  return 0
}

# The C++ files of the tree: those Git tracks, or in a copy without Git those of its folders.
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- '*.h' '*.cc'
  else
    find licensedb cmd python tools fuzz bench packaging \( -name '*.h' -o -name '*.cc' \) | sort
  fi
}

bad=0
arrows=$(
  sources | while IFS= read -r f; do
    runtime "$f" || continue
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f" |
      while IFS= read -r inc; do
        [ -e "$inc" ] || continue  # a system header or one the build generates
        from=$(dirname "$f") to=$(dirname "$inc")
        if [ "$from" = "$to" ] && [ "$all" != --all ]; then continue; fi
        mark=" "
        if ! runtime "$inc"; then mark="!"; fi
        echo "$mark $from -> $to"
      done
  done | sort | uniq -c
)
if [ -n "$arrows" ]; then echo "$arrows"; fi
if grep -q '^ *[0-9]* !' <<<"$arrows"; then
  bad=1
  echo "runtime sources include code that does not ship (marked !):" >&2
  sources | while IFS= read -r f; do
    runtime "$f" || continue
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f" |
      while IFS= read -r inc; do
        if [ -e "$inc" ] && ! runtime "$inc"; then echo "  $f: $inc" >&2; fi
      done
  done
fi
exit "$bad"
