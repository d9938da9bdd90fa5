#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and checks the tree: the files in place, public
# headers that compile on their own and include nothing that is not installed, and two programs
# built against the tree, one through find_package and one through pkg-config, that must report
# what the installed verdaxis reports on the same projects.
# Usage: install_test.sh BUILD_DIR CXX_COMPILER
set -euo pipefail
build="$1" cxx="$2"
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

# The layout. The library is static unless the build asked for a shared one.
pc=$(cd "$prefix" && find . -path '*/pkgconfig/verdaxis.pc')
[ -n "$pc" ] || fail "no verdaxis.pc is installed"
libdir="${pc#./}" libdir="${libdir%/pkgconfig/verdaxis.pc}"
for f in bin/verdaxis include/verdaxis/licensedb/analysis.h \
  "$libdir/cmake/verdaxis/verdaxisConfig.cmake" "$libdir/cmake/verdaxis/verdaxisConfigVersion.cmake" \
  share/man/man1/verdaxis.1 share/doc/verdaxis/NOTICE share/doc/verdaxis/README.md; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
compgen -G "$prefix/$libdir/libverdaxis.[as]*" >/dev/null || fail "no libverdaxis in $libdir"
# A shared library exports the public interface alone and shares the process's C++ runtime.
so=$(compgen -G "$prefix/$libdir/libverdaxis.so.*.*" | head -n 1 || true)
if [ -n "$so" ]; then
  nm -D --defined-only "$so" | awk '{print $3}' | c++filt >"$tmp/exported"
  [ -s "$tmp/exported" ] || fail "$so exports nothing"
  grep -q '^licensedb::Analyse(' "$tmp/exported" || fail "$so does not export Analyse"
  if grep -v -E '^((vtable|typeinfo|typeinfo name) for )?licensedb::' "$tmp/exported" |
    grep -v -E '^VERDAXIS_[0-9]+$' >"$tmp/foreign" ||
    grep -E '^((vtable|typeinfo|typeinfo name) for )?licensedb::internal::' "$tmp/exported" >>"$tmp/foreign"; then
    fail "$so exports names that are not its interface: $(head -n 20 "$tmp/foreign")"
  fi
  readelf -d "$so" | grep -q 'NEEDED.*\[libstdc++\.so' || fail "$so does not link the shared C++ runtime"
fi
if find "$prefix/include" -name '*internal*' | grep -q .; then
  fail "internal headers are installed: $(find "$prefix/include" -name '*internal*')"
fi

# The Python module, when the build made one, where its interpreter finds it under this prefix:
# it reports what the installed verdaxis reports.
if compgen -G "$build/python/verdaxis*.so" >/dev/null; then
  python=$(sed -n 's/^_\{0,1\}Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt" | head -n 1)
  module=$(find "$prefix" -name 'verdaxis.*.so' -path '*-packages/*')
  [ -n "$module" ] || fail "the Python module is not installed"
  found=$(PYTHONPATH="$(dirname "$module")" "$python" -c \
    'import sys, verdaxis; print(verdaxis.detect(sys.argv[1]))' "$here/testdata/isc") ||
    fail "the installed Python module does not load"
  [ "$found" = "[{'license': 'ISC', 'confidence': 1.0, 'file': 'LICENSE', 'modified': False}]" ] ||
    fail "the installed Python module reports $found"
fi

# Each installed header compiles alone, with the installed folder as the only project path, and
# each header it names in quotes is installed.
includes="$prefix/include/verdaxis"
while IFS= read -r header; do
  rel="${header#"$includes"/}"
  while IFS= read -r named; do
    [ -f "$includes/$named" ] || fail "$rel includes $named, which is not installed"
  done < <(sed -n 's/^#include "\(.*\)"/\1/p' "$header")
  echo "#include \"$rel\"" >"$tmp/one.cc"
  "$cxx" -std=c++23 -fsyntax-only -Wall -Wextra -Werror -I"$includes" "$tmp/one.cc" ||
    fail "$rel does not compile on its own"
done < <(find "$includes" -name '*.h')

# The projects: a license file, and a directory without one.
mkdir "$tmp/empty"
projects=("$here/testdata/isc" "$tmp/empty")
"$prefix/bin/verdaxis" "${projects[@]}" >"$tmp/want"
grep -qP '^\t100%\tISC$' "$tmp/want" || fail "unexpected report: $(cat "$tmp/want")"
"$prefix/bin/verdaxis" --version >"$tmp/want_version"
printf '%s\n\tISC\tLICENSE\n%s\n\tno license file was found\n' \
  "${projects[@]}" >"$tmp/want_detect"

# check_consumer NAME BINARY: the program reports what verdaxis reports.
check_consumer() {
  local name="$1" bin="$2"
  "$bin" "${projects[@]}" >"$tmp/$name.out"
  diff -u "$tmp/want" "$tmp/$name.out" || fail "$name: Analyse reports differently"
  "$bin" --detect "${projects[@]}" >"$tmp/$name.detect"
  diff -u "$tmp/want_detect" "$tmp/$name.detect" || fail "$name: Detect finds differently"
  "$bin" --version >"$tmp/$name.version"
  diff -u "$tmp/want_version" "$tmp/$name.version" || fail "$name: other releases"
}

# Through the CMake package, with nothing of the source or build tree in sight.
cmake -S "$here/consumer" -B "$tmp/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$tmp/cmake.log" 2>&1 ||
  fail "find_package consumer does not configure: $(cat "$tmp/cmake.log")"
cmake --build "$tmp/cmake" >"$tmp/build.log" 2>&1 ||
  fail "find_package consumer does not build: $(cat "$tmp/build.log")"
check_consumer find_package "$tmp/cmake/consumer"

# Through plain pkg-config, whose flags alone (the C++ standard included) must build and link a
# program, the library static or shared.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
cflags=$(pkg-config --cflags verdaxis) || fail "pkg-config does not find verdaxis"
libs=$(pkg-config --libs verdaxis)
# shellcheck disable=SC2086 # the flags are words
"$cxx" $cflags "$here/consumer/main.cc" -o "$tmp/pc_consumer" $libs \
  -Wl,-rpath,"$prefix/$libdir" || fail "pkg-config consumer does not build"
check_consumer pkg-config "$tmp/pc_consumer"
echo "install tree: $(du -sh "$prefix" | cut -f1)"
