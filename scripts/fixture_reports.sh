#!/usr/bin/env bash
# Writes the text and JSON reports of a verdaxis binary on every fixture of the project into
# OUTDIR, one pair of files per fixture, so that two builds can be compared with `diff -r`:
#   scripts/fixture_reports.sh BINARY OUTDIR
# Query fixtures (single files) are analysed as the LICENSE of a project of their own.
set -euo pipefail
bin="$(realpath "$1")"
out="$(mkdir -p "$2" && realpath "$2")"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

report() {  # name dir...
  local name="$1"
  shift
  (cd "$work" && "$bin" "$@" >"$out/$name.txt" 2>&1 || true)
  (cd "$work" && "$bin" -f json "$@" >"$out/$name.json" 2>&1 || true)
}

for f in "$root"/licensedb/internal/db/testdata/query/*; do
  name="query-$(basename "$f")"
  mkdir -p "$work/$name"
  cp "$f" "$work/$name/LICENSE"
  report "$name" "$name"
done
cp -r "$root/licensedb/testdata/markup" "$work/markup"
report markup markup
for d in "$root"/licensedb/testdata/readme/*/; do
  name="readme-$(basename "$d")"
  cp -r "$d" "$work/$name"
  report "$name" "$name"
done
# All of them in one call: the order and the merging of a batch.
report all $(cd "$work" && ls -d */ | tr -d /)
