#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize the build and the tests run
# under AddressSanitizer and UndefinedBehaviorSanitizer, and any report fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
dir="$root/build/test" type=RelWithDebInfo extra=()
if [ "${1:-}" = "--sanitize" ]; then
  dir="$root/build/sanitize" type=Debug extra=(-DVERDAXIS_SANITIZE=ON)
  export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${extra[@]}" >/dev/null
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
