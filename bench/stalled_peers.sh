#!/usr/bin/env bash
# Times verdaxis as a cold process on one local directory holding an MIT LICENSE plus N git://
# URLs on loopback whose server accepts every connection and then says nothing (default 200), so
# that each of those clones ends only on the stall time-out (60 s) or the clone's time limit;
# RUNS times; prints the median wall time. The silent server is a small Python listener.
# Usage: bench/stalled_peers.sh [BUILD_DIR] [RUNS] [N]   (default build/release, 1, 200)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
runs="${2:-1}"
count="${3:-200}"
bin="$build/cmd/verdaxis/verdaxis"
source "$root/bench/common.sh"
need_executables "$bin"  # build verdaxis
command -v python3 >/dev/null || { echo "needs python3" >&2; exit 1; }

mkdir "$tmp/local"
cp "$root/bench/mit_license.txt" "$tmp/local/LICENSE"

# Accepts and holds every connection, never writing a byte; prints its port once listening.
python3 -c '
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(4096)
print(s.getsockname()[1], flush=True)
held = []
while True:
    held.append(s.accept()[0])
' >"$tmp/port" &
server=$!
for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.05; done
port="$(cat "$tmp/port")"

args=("$tmp/local")
for i in $(seq "$count"); do args+=("git://127.0.0.1:$port/stalled-$i.git"); done

rm -f "$tmp/times"
for _ in $(seq "$runs"); do
  /usr/bin/time -a -o "$tmp/times" -f '%e' "$bin" "${args[@]}" >"$tmp/out"
done
grep -qP '\tMIT$' "$tmp/out" || { echo "unexpected report for the local directory:" >&2; head -5 "$tmp/out" >&2; exit 1; }
wall=$(median <"$tmp/times")
stalled=$(grep -c 'could not clone repo' "$tmp/out" || true)
echo "1 local directory + $count silent git:// peers, $runs cold runs: median wall $wall s ($stalled clone errors)"
