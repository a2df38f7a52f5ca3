# The helpers the front ends' run scripts share (sourced by scripts/run-*.sh): waits on
# the clock, free loopback ports, and the location brokers of a run's own.

# Waits up to $2 tenths of a second for process $1 to end. The limit is on the clock, not a
# count of naps: on a loaded machine each nap's fork takes its own time.
wait_for_end() {
  local deadline=$((${EPOCHREALTIME/./} + $2 * 100000))
  while kill -0 "$1" 2>/dev/null; do
    [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || return 1
    sleep 0.1
  done
  return 0
}

# Ends process $1 (named $2 in the message) with SIGTERM, and with SIGKILL after 10 s.
stop_process() {
  [ -n "$1" ] || return 0
  kill -TERM "$1" 2>/dev/null || return 0
  if ! wait_for_end "$1" 100; then
    echo "$2 (pid $1) did not end within 10 s of SIGTERM; it is killed."
    kill -KILL "$1" 2>/dev/null || true
  fi
}

# Runs a command (its words from $5 on) in directory $1 for at most $2 seconds, its standard
# output to file $3 and its standard error to file $4 ("" keeps the script's, "&1" is the
# output's), and waits for it. timeout puts the command in a process group of its own,
# which a Ctrl-C at the terminal does not reach, and the shell runs its trap only once the
# command it waits on in the foreground has ended: so the command runs in the background,
# waited for by the wait builtin, which a trapped signal interrupts at once. The files are
# opened in the command's own process, since a redirection of this call would hold for the
# trap too. Its pid is in bounded_pid until it ends, for the trap to stop it; the status is
# the command's. Its standard input is /dev/null, as for every command a script starts in
# the background.
bounded_pid=""
run_bounded() {
  local directory=$1 seconds=$2 out=$3 err=$4 code=0
  shift 4
  (
    cd "$directory" || exit 1
    [ -z "$out" ] || exec >"$out"
    if [ "$err" = "&1" ]; then exec 2>&1; elif [ -n "$err" ]; then exec 2>"$err"; fi
    exec timeout "$seconds" "$@"
  ) &
  bounded_pid=$!
  wait "$bounded_pid" || code=$?
  bounded_pid=""
  return "$code"
}

# A loopback port free right now: $1 is DGRAM (UDP) or STREAM (TCP).
free_port() {
  python3 -c "import socket; s = socket.socket(socket.AF_INET, socket.SOCK_$1); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"
}

# Waits up to $3 tenths of a second for a line of file $1 matching the pattern $2, and
# prints it; status 1 when none came.
wait_for_line() {
  local deadline=$((${EPOCHREALTIME/./} + $3 * 100000)) line
  while [ "${EPOCHREALTIME/./}" -lt "$deadline" ]; do
    line=$(grep -m1 -e "$2" "$1" 2>/dev/null || true)
    if [ -n "$line" ]; then
      printf '%s\n' "$line"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# The RPC settings of a run on loopback: IPv4 only, datagrams with short timers, no global
# site list of the machine's. QTR_TRANSPORT is "${rpc_transport}0" (no HTTP listener); a
# program that serves HTTP gets "${rpc_transport}PORT".
rpc_transport="ip.udp unsupportedkeywords:y request:1 ping:1 work:1 shortcontact:2 contact:5 https:0 http:"
export QTRB_INTERFACELIST='!127.0.0.1' QTRB_INTERFACELIST_IPV6='!::1' \
  QRP_DATAGRAM_REQUEST=1 QRP_DATAGRAM_PING=1 QRP_DATAGRAM_FRAG=1 QRP_DATAGRAM_WORK=1 \
  QRP_GLBSITES=/nonexistent/glb_site.txt QTR_TRANSPORT="${rpc_transport}0"

# Starts the location brokers ($1: the brokers' program, $2: its output file) at a site of
# the run's own, exported as QRP_LLBLIST and QRP_GLBLIST; sets brokers_pid and site. The
# brokers take ports of their own beside the one given, which another run may hold: a few
# sites are tried. Status 1 when none worked.
start_brokers() {
  local attempt
  for attempt in 1 2 3 4 5; do
    site="ip.udp:127.0.0.1[$(free_port DGRAM)]"
    export QRP_LLBLIST=$site QRP_GLBLIST=$site
    : >"$2"
    "$1" broker >"$2" 2>&1 &
    brokers_pid=$!
    if wait_for_line "$2" '^READY' 100 >/dev/null; then return 0; fi
    stop_process "$brokers_pid" "The location brokers"
    brokers_pid=""
  done
  return 1
}
