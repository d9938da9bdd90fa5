# Shared by the benchmark scripts, which source it: the check of what they need, a scratch
# directory that goes on exit (with the server the script started, if any), medians, and the
# counts of the test http server.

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

# served_counts BASE_URL: what the project's test http server (git_serve) has answered so far,
# "REQUESTS BYTES", from its /.served page.
served_counts() {
  local hostport="${1#http://}" reply
  hostport="${hostport%%/*}"
  exec 3<>"/dev/tcp/${hostport%:*}/${hostport#*:}"
  printf 'GET /.served HTTP/1.0\r\n\r\n' >&3
  reply="$(cat <&3)"
  exec 3<&-
  echo "${reply##*$'\n'}"
}
