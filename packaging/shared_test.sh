#!/usr/bin/env bash
# Builds verdaxis with a shared libverdaxis in its own tree and checks that tree's install as
# install_test.sh does, which for a shared library also checks what it exports.
# Usage: shared_test.sh SOURCE_DIR BUILD_DIR CXX_COMPILER
set -euo pipefail
source="$1" build="$2" cxx="$3"
here="$(cd "$(dirname "$0")" && pwd)"
cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
  -DBUILD_SHARED_LIBS=ON -DVERDAXIS_TESTS=OFF -DVERDAXIS_BENCHMARKS=OFF -DVERDAXIS_PYTHON=OFF \
  >"$build.log" 2>&1 || { cat "$build.log" >&2; exit 1; }
cmake --build "$build" >>"$build.log" 2>&1 || { tail -n 50 "$build.log" >&2; exit 1; }
bash "$here/install_test.sh" "$build" "$cxx"
