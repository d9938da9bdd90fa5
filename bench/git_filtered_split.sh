#!/usr/bin/env bash
# Where the wall time of one filtered remote analysis goes. On loopback http:// (git
# http-backend, filtering allowed) with an MIT LICENSE beside 20,000 files of 1 KB in 200
# directories, runs in turn, RUNS times each: verdaxis on the URL; `git clone --depth 1
# --filter=blob:none --no-checkout` of it; verdaxis on a local directory holding the same LICENSE
# (the process and its database, no network); verdaxis on an empty directory (the process
# alone); and, when BASELINE names another verdaxis binary, that one on the URL. Prints the median
# of each, the requests one remote run makes and the server's own time for them. Interleaving the
# commands keeps a changing load on the machine from favouring any one.
# Usage: bench/git_filtered_split.sh [BUILD_DIR] [RUNS] [BASELINE]   (default build/release, 15)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
runs="${2:-15}"
baseline="${3:-}"
bin="$build/cmd/verdaxis/verdaxis"
serve="$build/licensedb/internal/git/testing/git_serve"
source "$root/bench/common.sh"
need_executables "$bin" "$serve" ${baseline:+"$baseline"}

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
mkdir -p "$tmp/repos" "$tmp/local" "$tmp/empty"
cp "$root/bench/mit_license.txt" "$tmp/local/LICENSE"
git init -q --bare "$tmp/repos/r.git"
{
  echo "commit refs/heads/main"
  echo "committer B <b@example.com> 1700000000 +0000"
  echo "data 4"; echo "one"
  echo "M 100644 inline LICENSE"; echo "data $(wc -c <"$root/bench/mit_license.txt")"
  cat "$root/bench/mit_license.txt"
  for ((i = 0; i < 20000; i++)); do
    echo "M 100644 inline src/d$((i / 100))/f$i.c"; echo "data 1024"; head -c 1024 /dev/urandom
    echo
  done
} | git -C "$tmp/repos/r.git" fast-import --quiet
git -C "$tmp/repos/r.git" symbolic-ref HEAD refs/heads/main
git -C "$tmp/repos/r.git" config uploadpack.allowFilter true

"$serve" "$tmp/repos" >"$tmp/urls" &
server=$!
for _ in $(seq 100); do [ -s "$tmp/urls" ] && break; sleep 0.05; done
read -r _ httpBase <"$tmp/urls"
url="${httpBase}r.git"

# The requests the http:// server has answered so far.
served() {
  local counts
  counts="$(served_counts "$httpBase")"
  echo "${counts%% *}"
}

names=(remote git-blobless local empty)
[ -n "$baseline" ] && names+=(baseline)
run() {
  case "$1" in
    remote) "$bin" "$url" ;;
    git-blobless) rm -rf "$tmp/clone"
      git clone -q --depth 1 --filter=blob:none --no-checkout "$url" "$tmp/clone" ;;
    local) "$bin" "$tmp/local" ;;
    empty) "$bin" "$tmp/empty" || true ;;
    baseline) "$baseline" "$url" ;;
  esac
}
for _ in $(seq "$runs"); do
  for name in "${names[@]}"; do
    t0="${EPOCHREALTIME/./}"
    run "$name" >"$tmp/out" 2>/dev/null
    t1="${EPOCHREALTIME/./}"
    echo "$(((t1 - t0) / 10))" >>"$tmp/$name.times"  # hundredths of a millisecond
    if [ "$name" != empty ] && [ "$name" != git-blobless ] && ! grep -qP '\tMIT$' "$tmp/out"; then
      echo "unexpected report of $name:" >&2; cat "$tmp/out" >&2; exit 1
    fi
  done
done
echo "$runs runs each, interleaved, medians:"
for name in "${names[@]}"; do
  printf '  %-14s %8.1f ms\n' "$name" "$(median <"$tmp/$name.times" | awk '{print $1 / 100}')"
done
before=$(served)
"$bin" "$url" >/dev/null
echo "  requests of one remote run: $(($(served) - before))"

# The server's own share: the three requests a remote run makes (the reference list, the commit
# with its root tree, the LICENSE by id) sent from one process, RUNS times, each timed from its
# sending to the last byte of its answer. No analysis that fetches files as it reads them can
# take less than their sum.
head="$(git -C "$tmp/repos/r.git" rev-parse HEAD)"
blob="$(git -C "$tmp/repos/r.git" rev-parse HEAD:LICENSE)"
python3 - "$url" "$head" "$blob" "$runs" <<'PY'
import http.client, statistics, sys, time, urllib.parse
url, head, blob, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
def pkt(s): return b"%04x" % (len(s) + 4) + s
pre = pkt(b"agent=verdaxis/0.1\n") + b"0001"
bodies = {
    "reference list": pkt(b"command=ls-refs\n") + pre + pkt(b"symrefs\n") + pkt(b"ref-prefix HEAD\n") + b"0000",
    "commit and root tree": pkt(b"command=fetch\n") + pre + pkt(b"no-progress\n") + pkt(b"ofs-delta\n")
        + pkt(b"deepen 1\n") + pkt(b"filter tree:1\n") + pkt(b"want " + head.encode() + b"\n") + pkt(b"done\n") + b"0000",
    "LICENSE by id": pkt(b"command=fetch\n") + pre + pkt(b"no-progress\n") + pkt(b"ofs-delta\n")
        + pkt(b"want " + blob.encode() + b"\n") + pkt(b"done\n") + b"0000",
}
u = urllib.parse.urlsplit(url)
times = {name: [] for name in bodies}
for _ in range(runs):
    for name, body in bodies.items():
        t0 = time.perf_counter()
        c = http.client.HTTPConnection(u.hostname, u.port)
        c.request("POST", u.path + "/git-upload-pack", body, {
            "Git-Protocol": "version=2", "Content-Type": "application/x-git-upload-pack-request"})
        r = c.getresponse()
        r.read()
        c.close()
        times[name].append((time.perf_counter() - t0) * 1000)
total = 0
for name, t in times.items():
    total += statistics.median(t)
    print(f"  server, {name + ':':22} {statistics.median(t):6.1f} ms")
print(f"  server, the three:      {total:6.1f} ms")
PY
