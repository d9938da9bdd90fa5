#!/usr/bin/env bash
# Times the SBOM reports against the JSON report over many small projects: COUNT directories
# (default 10,000), each with a small LICENSE of one of a few kinds (MIT, ISC, BSD-2-Clause, a
# notice of Apache-2.0, a text that matches nothing), given on the command line. Each format runs
# RUNS times (default 5); it prints the median wall time and the median peak memory of each.
# Usage: bench/sbom.sh [BINARY] [COUNT] [RUNS]   (default build/release/cmd/verdaxis/verdaxis)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/release/cmd/verdaxis/verdaxis}")"
count="${2:-10000}"
runs="${3:-5}"
source "$root/bench/common.sh"
need_executables "$bin"

mit="$(cat "$root/bench/mit_license.txt")"
isc='ISC License

Copyright (c) 2027 Example Authors

Permission to use, copy, modify, and/or distribute this software for any purpose with or without
fee is hereby granted, provided that the above copyright notice and this permission notice appear
in all copies.

THE SOFTWARE IS PROVIDED "AS IS" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH REGARD TO THIS
SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS. IN NO EVENT SHALL THE
AUTHOR BE LIABLE FOR ANY SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES
WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN AN ACTION OF CONTRACT,
NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF OR IN CONNECTION WITH THE USE OR PERFORMANCE OF
THIS SOFTWARE.'
bsd='Copyright (c) 2027 Example Authors

Redistribution and use in source and binary forms, with or without modification, are permitted
provided that the following conditions are met:

1. Redistributions of source code must retain the above copyright notice, this list of conditions
and the following disclaimer.

2. Redistributions in binary form must reproduce the above copyright notice, this list of
conditions and the following disclaimer in the documentation and/or other materials provided with
the distribution.

THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS" AND ANY EXPRESS OR
IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND
FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR
CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL
DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE,
DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER
IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT
OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.'
apache='Licensed under the Apache License, Version 2.0 (the "License"); you may not use this file
except in compliance with the License. You may obtain a copy of the License at

    http://www.apache.org/licenses/LICENSE-2.0

Unless required by applicable law or agreed to in writing, software distributed under the License
is distributed on an "AS IS" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or
implied. See the License for the specific language governing permissions and limitations under the
License.'
other='All rights reserved. Ask before you copy any of this.'
kinds=("$mit" "$isc" "$bsd" "$apache" "$other")

mkdir "$tmp/p"
for i in $(seq "$count"); do
  mkdir "$tmp/p/$i"
  printf '%s\n' "${kinds[i % ${#kinds[@]}]}" >"$tmp/p/$i/LICENSE"
done
cd "$tmp/p"
args=()
for i in $(seq "$count"); do args+=("$i"); done

# Each format's report must hold a license of every kind that matches one.
"$bin" -f spdx --created 2027-01-03T00:00:00Z "${args[@]:0:5}" >"$tmp/check" 2>/dev/null
for id in MIT ISC BSD-2-Clause Apache-2.0; do
  grep -q "^PackageLicenseConcluded: $id\$" "$tmp/check" || {
    echo "no $id in the SPDX report:" >&2; cat "$tmp/check" >&2; exit 1; }
done

for format in json spdx cyclonedx; do
  : >"$tmp/times.$format"
  for _ in $(seq "$runs"); do
    /usr/bin/time -a -o "$tmp/times.$format" -f '%e %M' \
      "$bin" -f "$format" --created 2027-01-03T00:00:00Z "${args[@]}" >"$tmp/out" 2>/dev/null
  done
  wall=$(cut -d' ' -f1 "$tmp/times.$format" | median)
  peak=$(cut -d' ' -f2 "$tmp/times.$format" | median)
  echo "-f $format, $count projects, $runs runs: median wall $wall s, median peak $peak KB," \
    "report $(wc -c <"$tmp/out") bytes"
done
