#!/usr/bin/env bash
# Whether two verdaxis binaries report the same: the fixture reports (scripts/fixture_reports.sh),
# then `--all -f json` on every embedded license text and every real-world form, each the LICENSE
# of a project of its own, all projects in one call. For changes meant to keep every result.
# Usage: bench/same_reports.sh BINARY BASELINE_BINARY
#   (FORMS=build/test/licensedb/internal/db/testing/realworld_forms)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 2 ] || { echo "usage: $0 BINARY BASELINE_BINARY" >&2; exit 2; }
bin="$(realpath "$1")"
base="$(realpath "$2")"
forms="${FORMS:-$root/build/test/licensedb/internal/db/testing/realworld_forms}"
source "$root/bench/common.sh"
need_executables "$bin" "$base"
[ -x "$forms" ] || { echo "no realworld_forms at $forms (cmake --build build/test --target realworld_forms)" >&2; exit 1; }

bash "$root/scripts/fixture_reports.sh" "$bin" "$tmp/fixtures-a"
bash "$root/scripts/fixture_reports.sh" "$base" "$tmp/fixtures-b"
# The log lines' time stamps differ from run to run.
sed -i -E 's|^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ||' "$tmp"/fixtures-[ab]/*
status=0
if diff -r "$tmp/fixtures-b" "$tmp/fixtures-a" >"$tmp/fixtures.diff"; then
  echo "fixture reports: the same ($(ls "$tmp/fixtures-a" | wc -l) files)"
else
  echo "fixture reports: DIFFERENT"
  head -40 "$tmp/fixtures.diff"
  status=1
fi

mkdir "$tmp/texts" "$tmp/projects"
tar -xzf "$root/tools/assets/data/licenses.tar.gz" -C "$tmp/texts"
"$forms" "$tmp/forms" >/dev/null
for f in "$tmp"/texts/*.txt "$tmp"/forms/*.txt; do
  d="$tmp/projects/$(basename "$(dirname "$f")")-$(basename "$f" .txt)"
  mkdir "$d"
  cp "$f" "$d/LICENSE"
done
ls -d "$tmp"/projects/* >"$tmp/list"
(cd "$tmp/projects" && "$bin" --all -f json --args-from "$tmp/list" >"$tmp/all-a" 2>&1 || true)
(cd "$tmp/projects" && "$base" --all -f json --args-from "$tmp/list" >"$tmp/all-b" 2>&1 || true)
if cmp -s "$tmp/all-a" "$tmp/all-b"; then
  echo "--all -f json: the same ($(wc -l <"$tmp/list") texts and forms)"
else
  echo "--all -f json: DIFFERENT"
  diff "$tmp/all-b" "$tmp/all-a" | head -40
  status=1
fi
exit "$status"
