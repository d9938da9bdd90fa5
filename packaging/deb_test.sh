#!/usr/bin/env bash
# Makes the Debian package of a build tree with cpack and checks it: its Depends name exactly
# the packages of the shared libraries that its executables need (as ldd resolves them), and
# its files are the install tree's, under /usr; and its copyright file is well-formed.
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1 ||
  fail "cpack fails: $(cat "$tmp/cpack.log")"
debs=("$tmp"/cpack/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages"
deb="${debs[0]}"
dpkg-deb -x "$deb" "$tmp/root"

# Depends, without versions, against the owners of the libraries that the packaged ELF files
# need directly.
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/^ *//; s/ *$//' | grep . |
  sort -u >"$tmp/depends"
: >"$tmp/needed"
while IFS= read -r elf; do
  for lib in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # "name => path (address)", or "path (address)" for the dynamic loader.
    path=$(ldd "$elf" | awk -v l="$lib" '$1 == l && $3 ~ /^\// {print $3}
      $1 ~ /^\// && substr($1, length($1) - length(l)) == "/" l {print $1}' | head -n 1)
    [ -n "$path" ] || fail "$elf needs $lib, which ldd does not resolve"
    real=$(realpath "$path")
    owner=""
    for candidate in "$path" "$real" "/usr$path" "/usr$real" "${path#/usr}" "${real#/usr}"; do
      owner=$(dpkg-query -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1) && break
    done
    [ -n "$owner" ] || fail "no package owns $path"
    echo "$owner" >>"$tmp/needed"
  done
done < <(find "$tmp/root" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
sort -u -o "$tmp/needed" "$tmp/needed"
[ -s "$tmp/needed" ] || fail "the package holds no linked executable"
diff -u "$tmp/needed" "$tmp/depends" || fail "Depends differs from the linked libraries' packages"

# The files of the package are those of the install tree.
cmake --install "$build" --prefix "$tmp/tree/usr" >/dev/null
(cd "$tmp/tree" && find . -type f -o -type l | sort) >"$tmp/want_files"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$tmp/deb_files"
diff -u "$tmp/want_files" "$tmp/deb_files" || fail "the package's files differ from the install tree"
# The copyright file is in the machine-readable format: a header paragraph, every line a field or
# its continuation, and a stand-alone paragraph with the text of each license that a Files
# paragraph names.
copyright="$tmp/root/usr/share/doc/verdaxis/copyright"
[ -f "$copyright" ] || fail "the package has no /usr/share/doc/verdaxis/copyright"
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file does not start with its Format field"
awk '
  /^$/ { para = 0; next }
  /^[ ]/ { if (!para) bad = bad "continuation outside a paragraph: " NR "\n"; next }
  /^[A-Za-z-]+:/ {
    if (!para) { para = 1; files = 0 }
    if ($1 == "Files:") files = 1
    if ($1 == "License:") {
      name = substr($0, 10)
      if (files) used[name] = 1; else { if (name in given) bad = bad "license given twice: " name "\n"; given[name] = 1 }
    }
    next
  }
  { bad = bad "not a field: line " NR "\n" }
  END {
    for (n in used) if (!(n in given)) bad = bad "no text for " n "\n"
    if (!("Apache-2.0" in used)) bad = bad "the package itself is not under Apache-2.0\n"
    printf "%s", bad
    exit bad != ""
  }' "$copyright" >"$tmp/copyright.problems" || fail "copyright file: $(cat "$tmp/copyright.problems")"
grep -q '^License: CC-BY-3.0$' "$copyright" || fail "the copyright file does not name the data's terms"

echo "package: $(basename "$deb"), $(du -h "$deb" | cut -f1); Depends: $(dpkg-deb -f "$deb" Depends)"
