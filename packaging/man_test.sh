#!/usr/bin/env bash
# Renders the man page with every warning on: it must render without one, and its OPTIONS must
# name every option that the usage text of verdaxis lists.
# Usage: man_test.sh MAN_PAGE VERDAXIS_BINARY
set -euo pipefail
page="$1" bin="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The C locale renders plain ASCII, so that option names read as the usage text writes them.
LC_ALL=C MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -l "$page" >"$tmp/page" 2>"$tmp/warnings" ||
  fail "man fails: $(cat "$tmp/warnings")"
[ -s "$tmp/warnings" ] && fail "man warns: $(cat "$tmp/warnings")"
groff -ww -man -Tutf8 -z "$page" 2>"$tmp/groff" || fail "groff fails: $(cat "$tmp/groff")"
[ -s "$tmp/groff" ] && fail "groff warns: $(cat "$tmp/groff")"
# Bold and underlined text as plain letters.
sed 's/.\x08//g' "$tmp/page" >"$tmp/text"
grep -q '^NAME' "$tmp/text" || fail "the page has no NAME section"
# The OPTIONS section alone: every option has its entry there.
sed -n '/^OPTIONS$/,/^[A-Z]/p' "$tmp/text" >"$tmp/options"
[ -s "$tmp/options" ] || fail "the page has no OPTIONS section"

status=0
"$bin" --help >/dev/null 2>"$tmp/usage" || status=$?
[ "$status" -eq 2 ] || fail "--help ended with status $status"
grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z-]*' "$tmp/usage" | sed 's/^[ ,]*//' | sort -u >"$tmp/flags"
[ "$(wc -l <"$tmp/flags")" -ge 2 ] || fail "no options found in the usage text: $(cat "$tmp/usage")"
while IFS= read -r flag; do
  grep -qE -- "(^|[^A-Za-z-])$flag([^A-Za-z-]|$)" "$tmp/options" ||
    fail "the OPTIONS of the page do not name $flag"
done <"$tmp/flags"
