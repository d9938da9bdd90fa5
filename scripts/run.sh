#!/usr/bin/env bash
# Builds verdaxis (release) and runs it with the given arguments: scripts/run.sh [-f json] PATH...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh" >&2
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" --target verdaxis >&2
exec "$root/build/release/cmd/verdaxis/verdaxis" "$@"
