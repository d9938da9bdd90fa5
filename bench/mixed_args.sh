#!/usr/bin/env bash
# A mixed run of 2,000 arguments through --args-from: 1,600 local directories (every tenth with an
# MIT LICENSE, every tenth from the fifth on with a LICENSE that holds no license, which is warned
# about, the rest empty) and 400 repository URLs on loopback (git_serve: 200 http:// URLs, each
# with its own user and password, and 200 git:// URLs, of three repositories: one with an MIT
# LICENSE, one with a LICENSE that holds no license, one with none). Prints, for -f jsonl and for
# -f json, the median wall time and peak memory of RUNS runs of each BINARY, and of its last run
# the warnings on standard error and how many of them do not name their project. Each report is
# checked for its 2,000 projects and its MIT matches. With several binaries (a build before a
# change and one after), their runs alternate against the same server, so that each meets the
# same load of the machine.
# Usage: bench/mixed_args.sh [RUNS] [BINARY...]
#        (default 5, build/release/cmd/verdaxis/verdaxis; git_serve from build/release, or
#        GIT_SERVE)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
shift || true
bins=()
for b in "${@:-$root/build/release/cmd/verdaxis/verdaxis}"; do bins+=("$(realpath "$b")"); done
serve="$(realpath "${GIT_SERVE:-$root/build/release/licensedb/internal/git/testing/git_serve}")"
source "$root/bench/common.sh"
need_executables "${bins[@]}" "$serve"  # build verdaxis and git_serve

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

# The repositories: mit (an MIT LICENSE), plain (a LICENSE that holds no license), none.
mkdir "$tmp/repos"
for r in mit plain none; do
  (
    mkdir "$tmp/work-$r" && cd "$tmp/work-$r"
    git init -q -b main
    case "$r" in
      mit) cp "$root/bench/mit_license.txt" LICENSE ;;
      plain) echo "All rights reserved." >LICENSE ;;
      none) echo "# none" >README.txt ;;
    esac
    git add -A
    git -c user.name=B -c user.email=b@example.com commit -qm one
  )
  git clone -q --bare "$tmp/work-$r" "$tmp/repos/$r.git"
done

"$serve" "$tmp/repos" >"$tmp/urls" &
server=$!
for _ in $(seq 100); do [ -s "$tmp/urls" ] && break; sleep 0.05; done
read -r gitBase httpBase <"$tmp/urls"

mkdir "$tmp/p"
: >"$tmp/list"
for i in $(seq 1 1600); do
  d="$tmp/p/$(printf '%04d' "$i")"
  mkdir "$d"
  if ((i % 10 == 0)); then cp "$root/bench/mit_license.txt" "$d/LICENSE"; fi
  if ((i % 10 == 5)); then echo "All rights reserved." >"$d/LICENSE"; fi
  echo "$d" >>"$tmp/list"
done
repos=(mit plain none)
for i in $(seq 0 199); do
  r="${repos[$((i % 3))]}"
  echo "${httpBase/http:\/\//http://user$i:pass$i@}$r.git" >>"$tmp/list"
  echo "$gitBase$r.git" >>"$tmp/list"
done
# MIT in 160 directories and in 67 + 67 of the URLs.
mit=$((160 + 2 * 67))

# measure FORMAT PATTERN: RUNS runs of each binary in turn; PATTERN counts the MIT matches.
measure() {
  local format="$1" pattern="$2" run b
  for b in "${!bins[@]}"; do rm -f "$tmp/times-$b"; done
  for run in $(seq "$runs"); do
    for b in "${!bins[@]}"; do
      /usr/bin/time -a -o "$tmp/times-$b" -f '%e %M' "${bins[$b]}" -f "$format" \
        --args-from "$tmp/list" >"$tmp/out" 2>"$tmp/err-$b"
      local projects found
      projects=$(grep -c '"project"' "$tmp/out" || true)
      found=$(grep -c "$pattern" "$tmp/out" || true)
      [ "$projects" -eq 2000 ] || { echo "${bins[$b]} -f $format: $projects projects, expected 2000" >&2; exit 1; }
      [ "$found" -eq "$mit" ] || { echo "${bins[$b]} -f $format: $found MIT matches, expected $mit" >&2; exit 1; }
    done
  done
  for b in "${!bins[@]}"; do
    local warnings unnamed
    warnings=$(grep -c ' warning: ' "$tmp/err-$b" || true)
    # A warning that names its project has it before the file: "warning: PROJECT: LICENSE: ".
    unnamed=$(grep -c ' warning: LICENSE: ' "$tmp/err-$b" || true)
    echo "${bins[$b]} -f $format: median wall $(cut -d' ' -f1 "$tmp/times-$b" | median) s," \
      "median peak $(cut -d' ' -f2 "$tmp/times-$b" | median) KB; $warnings warnings, $unnamed without their project"
  done
}

echo "1,600 local directories and 400 loopback repository URLs, $runs runs each:"
measure jsonl '"license":"MIT"'
measure json '"license": "MIT"'
