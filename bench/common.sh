# Shared by the benchmark scripts, which source it: the check of what they need, a scratch
# directory that goes on exit (with the server the script started, if any), and medians.

# need_executables PATH...: ends the script unless each PATH and /usr/bin/time can be run.
need_executables() {
  local x
  for x in "$@"; do [ -x "$x" ] || { echo "no executable at $x" >&2; exit 1; }; done
  [ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
}

# The scratch directory; a script that starts a server puts its process id in $server.
tmp="$(mktemp -d)"
server=""
trap '[ -n "$server" ] && kill "$server" && wait "$server" 2>/dev/null; rm -rf "$tmp"' EXIT

# median: the middle of the numbers on standard input, one per line.
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
