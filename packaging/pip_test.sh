#!/usr/bin/env bash
# `pip install .` offline: builds the wheel of the Python module through pyproject.toml with pip
# and no package index (from the given build tree, which holds the module already), installs it
# into a new venv, and checks what the module reports there.
# Usage: pip_test.sh SOURCE_DIR BUILD_DIR PYTHON
set -euo pipefail
source="$1" build="$2" python="$3"
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# No index and no other place to look: everything must come from the machine.
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
unset PIP_FIND_LINKS PIP_INDEX_URL PIP_EXTRA_INDEX_URL
"$python" -m venv "$tmp/venv" || fail "no venv for $python"
(cd "$source" && VERDAXIS_BUILD_DIR="$build" "$tmp/venv/bin/pip" install . >"$tmp/pip.log" 2>&1) ||
  fail "pip install . fails: $(tail -n 30 "$tmp/pip.log")"
found=$(cd "$tmp" && "$tmp/venv/bin/python" -c \
  'import sys, verdaxis; print(verdaxis.__file__.startswith(sys.prefix), verdaxis.detect(sys.argv[1]))' \
  "$here/testdata/isc") || fail "the installed module does not load"
[ "$found" = "True [{'license': 'ISC', 'confidence': 1.0, 'file': 'LICENSE', 'modified': False}]" ] ||
  fail "the installed module reports $found"
"$tmp/venv/bin/pip" show verdaxis >"$tmp/show"
grep -qx 'License: Apache-2.0' "$tmp/show" || fail "the package's metadata names no license"
echo "pip install . offline: $(grep -o 'Successfully installed.*' "$tmp/pip.log")"
