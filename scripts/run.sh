#!/usr/bin/env bash
# Runs the host agent (gnxhost TEST with the tree's shipped host agent definition) against
# the monitoring-server double on loopback: the double starts situations on the
# processor, memory and availability tables, and shows every row that
# arrives column by column, together with the agent's operations log as it is written,
# until Ctrl-C. A demonstration process is watched by the availability table: killing it
# turns its row to status 0. Beside it a second host program runs the log-monitor example:
# the metafile engine follows a log file this script appends to, and a situation on its
# table shows each line as a row. The host agent keeps the availability table's history and
# uploads it to the warehouse proxy, which stores it in an SQLite warehouse of the run's
# own. Then it prints a short summary, the query that reads the warehouse with its first
# rows, and where the run's files are.
#
#   scripts/run.sh [--discard] [TREE]
#
# TREE is the build tree (default build/release), relative or absolute. The run's files
# (what the double reported, the agent's operations log and output) stay in a directory
# of their own unless --discard is given.
set -euo pipefail

discard=n
tree=build/release
# The header above, to its first line that is no comment.
usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }
for argument in "$@"; do
  case "$argument" in
    --discard) discard=y ;;
    -h|--help) usage; exit 0 ;;
    -*) { echo "run.sh: $argument is no option of this script"; usage; } >&2; exit 2 ;;
    *) tree=$argument ;;
  esac
done
# From here on the tree's path is absolute, whatever directory a command runs in.
if ! absolute=$(cd "$tree" 2>/dev/null && pwd); then
  echo "run.sh: no build tree at $tree" >&2
  exit 1
fi
tree=$absolute
agent="$tree/bin/gnxhost"
definition="$tree/definitions/host_agent.xml"
double="$tree/bin/qgn_monitor_double"
log_example="$(cd "$(dirname "$0")/.." && pwd)/definitions/examples/log_monitor"
if [ ! -x "$agent" ] || [ ! -x "$double" ] || [ ! -f "$definition" ]; then
  echo "The host agent (gnxhost), its definition or the monitoring-server double is not built in $tree."
  exit 1
fi
if [ ! -f "$log_example/agent.xml" ] || [ ! -e "$tree/lib/libkxdudp.so" ]; then
  echo "The log-monitor example or the metafile engine (libkxdudp.so) is not in $tree."
  exit 1
fi
install_home="$tree/bin/qreg_install_home"
if [ ! -x "$install_home" ]; then
  echo "The registry's install step (qreg_install_home) is not built in $tree."
  exit 1
fi
proxy="$tree/bin/qysxprto"
credentials="$tree/bin/qys_store_credentials"
sqlite_driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
if [ ! -x "$proxy" ] || [ ! -x "$credentials" ]; then
  echo "The warehouse proxy (qysxprto) or qys_store_credentials is not built in $tree."
  exit 1
fi
if [ ! -f "$sqlite_driver" ] || ! command -v sqlite3 >/dev/null || ! command -v python3 >/dev/null; then
  echo "The warehouse needs SQLite's ODBC driver, sqlite3 and python3 (Debian packages libsqliteodbc, sqlite3, python3)."
  exit 1
fi

node=RUNAGENT
managed=$node:XH
log_node=RUNLOGS
log_managed=$log_node:XD
interval_ms=5000
work=$(mktemp -d "${TMPDIR:-/tmp}/quendal-run.XXXXXX")
mkfifo "$work/control"
# The double decodes the rows of every table the run shows: the tree's attribute files and
# the log-monitor example's.
attributes="$work/ATTRLIB"
mkdir "$attributes"
cp "$tree/ATTRLIB/"*.atr "$log_example/kxd.atr" "$attributes/"
# IPv4 only: the brokers the double hosts would otherwise take the IPv6 well-known port,
# which a second run on the machine (or a test's) could not have. No secure pipes either:
# with the tree as the install root its SSL transport is found, and its well-known port
# too would be the first run's alone.
export QTRB_INTERFACELIST='*loopback' QTRB_INTERFACELIST_IPV6='*loopback' \
  QTR_TRANSPORT='ip.udp ip6.udp use:n ip.pipe use:n ip6.pipe use:n ip.spipe use:n ip6.spipe use:n'

double_pid=""
agent_pid=""
log_agent_pid=""
proxy_pid=""
writer_pid=""
watched_pid=""
watchers=()
finished=n

# Waits up to $2 tenths of a second for process $1 to end. The limit is on the clock, not
# a count of naps: on a loaded machine each nap's fork takes its own time, and a counted
# wait then lasts far longer than it says.
wait_for_end() {
  local deadline=$((${EPOCHREALTIME/./} + $2 * 100000))
  while kill -0 "$1" 2>/dev/null; do
    [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || return 1
    sleep 0.1
  done
  return 0
}

# The naps of the background loops: bash runs a trap only once its foreground command has
# ended, and a sleep left behind by its loop would outlive the stop; so the nap is waited
# for, and the loop's SIGTERM ends it with the loop.
nap_pid=""
nap() {
  sleep "$1" &
  nap_pid=$!
  wait "$nap_pid" || true
  nap_pid=""
}
end_naps_on_term() {
  trap '[ -z "$nap_pid" ] || kill "$nap_pid" 2>/dev/null; exit 0' TERM
}

# The double's SUMMARY lines in words.
print_summary() {
  echo
  echo "Summary:"
  awk '
    function value(name,   at, rest) {
      at = index($0, " " name "=")
      if (at == 0) return ""
      rest = substr($0, at + length(name) + 2)
      if (substr(rest, 1, 1) == "\"") { rest = substr(rest, 2); return substr(rest, 1, index(rest, "\"") - 1) }
      sub(/ .*/, "", rest)
      return rest
    }
    /^SUMMARY / {
      line = sprintf("  %-12s %-10s %s samples", value("situation"), value("table"), value("samples"))
      if (value("delay_median_ms") != "")
        line = line sprintf(", arrival after the due time: median %s ms, maximum %s ms (negative: early)",
                            value("delay_median_ms"), value("delay_max_ms"))
      print line
    }' "$work/double.out"
}

# The query that reads the availability table's history in the warehouse, and its first rows.
print_warehouse() {
  local db="$work/warehouse/wh.db" table=""
  [ -f "$db" ] || return 0
  table=$(sqlite3 -cmd '.timeout 5000' "$db" \
            "SELECT trim(OBJECT) FROM WAREHOUSELOG WHERE ROWSINSERTED > 0 LIMIT 1;" 2>/dev/null || true)
  echo
  if [ -z "$table" ]; then
    echo "No history reached the warehouse yet (the first upload comes a minute or so after the start)."
    echo "Its exports: sqlite3 $db 'SELECT * FROM WAREHOUSELOG;'"
    return 0
  fi
  local query="SELECT WRITETIME, Origin, Name, Status, PID FROM \"$table\" ORDER BY WRITETIME LIMIT 6;"
  echo "The availability table's history in the warehouse:"
  echo "  sqlite3 $db '$query'"
  sqlite3 -cmd '.timeout 5000' "$db" "$query" 2>&1 | sed 's/^/    /'
}

finish() {
  [ "$finished" = y ] && return
  finished=y
  # A second stop signal (Ctrl-C pressed again, timeout signalling the script and then its
  # group) must not cut the clean-up short and leave the programs running.
  trap '' INT TERM
  trap '' PIPE  # the double may be gone already
  # The watchers' tails end with the programs they follow.
  for pid in "${watchers[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$writer_pid" ]; then kill "$writer_pid" 2>/dev/null || true; fi
  # The agents and the warehouse proxy at once, before the double, so that they take their
  # nodes offline while the double still listens. Each ends within a second of SIGTERM;
  # one that does not is killed after 5 s and named.
  local pid
  for pid in $agent_pid $log_agent_pid $proxy_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $agent_pid $log_agent_pid $proxy_pid; do
    if ! wait_for_end "$pid" 50; then
      echo "A program of the run (pid $pid) did not end within 5 s of SIGTERM; it is killed." >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  if [ -n "$watched_pid" ]; then kill -KILL "$watched_pid" 2>/dev/null || true; fi
  if [ -n "$double_pid" ]; then
    # Stopped before its command fifo was open, the double is sent SIGTERM instead.
    { echo quit >&3; } 2>/dev/null || kill -TERM "$double_pid" 2>/dev/null || true
    if ! wait_for_end "$double_pid" 50; then
      echo "The double did not end within 5 s of its quit command; it is killed." >&2
      kill -KILL "$double_pid" 2>/dev/null || true
    fi
  fi
  if grep -q '^SUMMARY ' "$work/double.out" 2>/dev/null; then print_summary; fi
  print_warehouse
  if [ "$discard" = y ]; then
    rm -rf "$work"
  else
    echo
    echo "The run's files are kept in $work:"
    echo "  double.out     everything the double reported (rows in full, summary)"
    echo "  ${node}_XH.LG0  the host agent's operations log"
    echo "  app.log        the log file the log monitor follows"
    echo "  warehouse/     the SQLite warehouse (wh.db), its ODBC files and the proxy's output"
    echo "  registry.db    the run's registry: the install root and the warehouse's data source"
    echo "  agent.out, agent.err, logagent.out, logagent.err, double.err   the programs' own output"
  fi
}
trap finish EXIT
# The first stop signal ignores further ones at once, before the clean-up starts: timeout
# signals the script and then its whole group, and the second signal must not end the
# script while it is on its way into the clean-up.
trap "trap '' INT TERM; exit 0" INT TERM

# A loopback UDP port free right now.
free_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# The location brokers, hosted by the double at a site of the run's own: the warehouse
# proxy enters itself there and the host agent's history upload finds it there.
site="ip.udp:127.0.0.1[$(free_port)]"
export QRP_LLBLIST=$site QRP_GLBLIST=$site

# The installation the run's programs see: the tree is the install root, and the registry
# is a database of the run's own, into which the install step writes that root (the system
# environment key's QUENDAL_HOME), as an installation's does.
export QUENDAL_HOME=$tree QUENDAL_REGISTRY_DB="$work/registry.db"
if ! "$install_home" "$tree" >"$work/install.out" 2>&1; then
  echo "The install root could not be written into the run's registry:"; cat "$work/install.out"; exit 1
fi

# The double on a port the transport chooses; its commands come through the fifo.
"$double" -broker -name RUNHUB -attributes "$attributes" <"$work/control" >"$work/double.out" 2>"$work/double.err" &
double_pid=$!
exec 3>"$work/control"
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^READY port=\([0-9]*\).*/\1/p' "$work/double.out")
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "The double did not start:"; cat "$work/double.err"; exit 1
fi
echo "Monitoring-server double listening on 127.0.0.1 port $port (ip.udp)"

# The process the availability table watches: sleep under a name of its own.
cp "$(command -v sleep)" "$work/demo-service"
"$work/demo-service" 100000 &
watched_pid=$!
disown "$watched_pid"  # its end is the user's to cause, not a job report

# The agent, with settings chosen here: the double's address, a port of its own, its
# operations log in the run's directory, its self-description from the tree's files,
# the shipped definition, the name of the watched process, and collected data kept for
# less than one interval, so that every sample is collected afresh.
mkdir "$work/hist"
(cd "$work" && JQ_MALVOLIST="ip.udp:127.0.0.1[$port]" JQ_MALVODIRECT=Y VEXO_IP_PORT=0 \
   VEXO_HOSTNAME=$node VEXO_RECONNECT_WAIT=2 VEXO_LOG_PATH="$work/" VEXO_HIST_DIR="$work/hist" \
   VEXO_DYNDESCR="PATH:$attributes" ATTRLIB="$attributes" \
   AGENT_REF_FILE="$definition" KXH_WATCHED_PROCESS=demo-service \
   GNX_DP_CACHE_TTL=$((interval_ms / 1000 - 1)) \
   exec "$agent" TEST >agent.out 2>agent.err) &
agent_pid=$!

registration=""
for _ in $(seq 300); do
  registration=$(grep -m1 '^REGISTER' "$work/double.out" || true)
  [ -n "$registration" ] && break
  kill -0 "$agent_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$registration" ]; then
  echo "The agent did not register; its output is in $work."
  exit 1
fi
agent_port=$(sed -n 's/.* port=\([0-9]*\).*/\1/p' <<<"$registration")
echo "Agent $node registered (it listens on port $agent_port)"

# The log monitor: the example's definition following this run's log file, in a second
# host program whose metafile engine comes from the tree's libraries.
echo "INFO application started" >"$work/app.log"
sed "s|/var/log/app.log|$work/app.log|g" "$log_example/agent.xml" >"$work/log_monitor.xml"
mkdir "$work/logmon"
(cd "$work" && JQ_MALVOLIST="ip.udp:127.0.0.1[$port]" JQ_MALVODIRECT=Y VEXO_IP_PORT=0 \
   VEXO_HOSTNAME=$log_node VEXO_RECONNECT_WAIT=2 VEXO_LOG_PATH="$work/logmon/" \
   VEXO_DYNDESCR="PATH:$attributes" ATTRLIB="$attributes" AGENT_REF_FILE="$work/log_monitor.xml" \
   QUENDAL_LIB_DIR="$tree/lib" QAVP_RB_PATH="$tree/rb" QAV_WORK_PATH="$work/logmon/" \
   QAV_DP_HOSTNAME=$log_node QAV_USE_DOMAIN_NAME=N GNX_DP_CACHE_TTL=1 \
   exec "$agent" TEST >logagent.out 2>logagent.err) &
log_agent_pid=$!
log_registration=""
for _ in $(seq 300); do
  log_registration=$(grep -m1 "^REGISTER .*node=\"\{0,1\}$log_managed" "$work/double.out" || true)
  [ -n "$log_registration" ] && break
  kill -0 "$log_agent_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$log_registration" ]; then
  echo "The log monitor did not register; its output is in $work."
  exit 1
fi
echo "Log monitor $log_node registered; it follows $work/app.log"
# A line appended every two seconds, as an application would write its log.
(end_naps_on_term; i=0; while :; do i=$((i + 1)); echo "WARNING disk use at $((50 + i % 50))%" >>"$work/app.log"; nap 2; done) &
writer_pid=$!

# The warehouse: an SQLite file of the run's own behind unixODBC, the data source and its
# (unused) credentials stored enciphered where the proxy reads them, and the proxy as an
# agent of the double, its export server entered in the brokers on a port of its own.
warehouse="$work/warehouse"
mkdir -p "$warehouse/keys"
chmod 700 "$warehouse/keys"
printf '[SQLite3]\nDriver = %s\n' "$sqlite_driver" >"$warehouse/odbcinst.ini"
printf '[Warehouse]\nDriver = SQLite3\nDatabase = %s/wh.db\nTimeout = 100000\n' "$warehouse" >"$warehouse/odbc.ini"
warehouse_env=(PXURTE_DIR="$tree" KEYFILE_DIR="$warehouse/keys" ODBCSYSINI="$warehouse" ODBCINI="$warehouse/odbc.ini"
               QUENDAL_EVENTLOG_DIR="$warehouse" QUENDAL_EVENTLOG_SYSLOG="$warehouse/no-syslog")
if ! echo unused-by-sqlite | env "${warehouse_env[@]}" "$credentials" Warehouse whuser \
       >"$warehouse/credentials.out" 2>&1; then
  echo "The warehouse's data source could not be stored:"; cat "$warehouse/credentials.out"; exit 1
fi
# The export server's well-known port moved to one whose reserved companion port (the
# next group of 4,096) is free right now.
reserved=$(free_port)
well_known=$(( (reserved & 0x0FFF) | ((((reserved >> 12) & 0xF) + 1) & 0xF) << 12 ))
(cd "$warehouse" && exec env "${warehouse_env[@]}" QRP_PORTS="(2 1918 $well_known)" \
   JQ_MALVOLIST="ip.udp:127.0.0.1[$port]" JQ_MALVODIRECT=Y VEXO_IP_PORT=0 VEXO_HOSTNAME=RUNWHPRX \
   VEXO_LOG_PATH="$warehouse/" QUENDAL_LIB_DIR="$tree/lib" \
   "$proxy" SERVER >proxy.out 2>proxy.err) &
proxy_pid=$!
proxy_ready=""
for _ in $(seq 300); do
  proxy_ready=$(grep -m1 'rpc interface registration successful' "$warehouse/proxy.out" || true)
  [ -n "$proxy_ready" ] && break
  kill -0 "$proxy_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$proxy_ready" ]; then
  echo "The warehouse proxy did not start; its output is in $warehouse."
  exit 1
fi
echo "Warehouse proxy ready: $(head -n 1 "$warehouse/proxy.out" | tr -s ' ')"

# Each situation, and the request number the double gave it once it started.
names=()
started=0
# History keeps the availability table's samples and uploads them to the warehouse.
for situation in "Processor $managed KXHAGENT KXHCPU -" "Memory $managed KXHAGENT KXHMEM -" \
                 "Availability $managed KXHAGENT KXHAVAIL -" "LogFile $log_managed KXDAGENT KXDLINE -" \
                 "History $managed KXHAGENT KXHAVAIL HIST(RETAIN(24))_WAREHOUSE(TRIGGER(1))"; do
  read -r name system application table instructions <<<"$situation"
  instructions=${instructions//_/ }
  [ "$instructions" = - ] || instructions="\"$instructions\""
  echo "start $system $name $application $table $interval_ms $instructions" >&3
  started=$((started + 1))
  line=""
  for _ in $(seq 100); do
    line=$(grep -E '^(STARTED|ERROR)' "$work/double.out" | sed -n "${started}p" || true)
    [ -n "$line" ] && break
    sleep 0.1
  done
  proxy=$(sed -n 's/.* proxy=\([0-9]*\).*/\1/p' <<<"$line")
  if [[ "$line" == STARTED*status=0x00000000* ]]; then
    echo "Situation $name started on $table, a sample every $((interval_ms / 1000)) s (request $proxy)"
    names+=("$proxy=$name")
  else
    echo "Situation $name did not start: ${line:-no answer}"
  fi
done

# Rows: the time they arrived, the situation, the table and the columns. Lines other than
# the rows' are shown as the double wrote them; start-up lines were shown above. Each line
# is written whole (one printf), so that the two watchers never mix within a line.
declare -A situation_of=()
for pair in "${names[@]}"; do situation_of[${pair%%=*}]=${pair#*=}; done
show_rows() {
  local line kind index table rest who="" proxy
  while IFS= read -r line; do
    case "$line" in
      SAMPLE\ *|HEARTBEAT\ *)
        proxy=${line#* proxy=}; proxy=${proxy%% *}
        if [[ "$line" == HEARTBEAT* ]]; then who=heartbeat
        else who=${situation_of[$proxy]:-"request $proxy"}; fi ;;
      DECODED\ *)
        read -r kind index table rest <<<"$line"
        printf '%(%H:%M:%S)T  %-10s %-9s %s\n' -1 "$who" "$table" "$rest" ;;
      ROW\ *)
        read -r kind index rest <<<"$line"
        printf '%(%H:%M:%S)T  %-10s (row in hexadecimal) %s\n' -1 "$who" "$rest" ;;
      READY\ *|REGISTER\ *|STARTED\ *) ;;
      *) printf '%s\n' "$line" ;;
    esac
  done
}
trim() {
  local text=$1
  text=${text#"${text%%[! ]*}"}
  printf '%s' "${text%"${text##*[! ]}"}"
}
# The operations log: fixed records of time stamp (CYYMMDDHHMMSSmmm), message id, text and
# the routine that wrote it.
show_log() {
  local line
  while IFS= read -r line; do
    [ "${#line}" -ge 26 ] || continue
    printf '%s:%s:%s  log        %-10s %s  (%s)\n' "${line:7:2}" "${line:9:2}" "${line:11:2}" \
      "$(trim "${line:16:10}")" "$(trim "${line:26:255}")" "$(trim "${line:281:32}")"
  done
}

echo "The availability table watches demo-service (pid $watched_pid): kill $watched_pid turns its row to status 0."
echo "Rows as they arrive (LogFile: the lines appended to app.log; warehouse: the history exports stored),"
echo "with the host agent's operations log (Ctrl-C ends):"
# Each watcher is started as one background function, which makes its tail itself: bash
# can run a stop signal's trap while it is still starting the parts of a background
# pipeline, and the trap then waits for that pipeline, whose tail ends only once the
# clean-up the trap never reaches has stopped the programs. The watcher's own process reads
# the tail, so that killing it ends the output at once.
follow_rows() {
  exec < <(tail --pid="$double_pid" -n +1 -f "$work/double.out")
  show_rows
}
follow_log() {
  exec < <(tail --pid="$agent_pid" -n +1 -F "$work/${node}_XH.LG0" 2>/dev/null)
  show_log
}
# The warehouse: each export the proxy stored, as its WAREHOUSELOG row appears.
follow_warehouse() {
  local db="$warehouse/wh.db" last=0 line rowid table inserted origin
  end_naps_on_term
  while kill -0 "$proxy_pid" 2>/dev/null; do
    nap 5
    [ -f "$db" ] || continue
    while IFS='|' read -r rowid table inserted origin; do
      [ -n "$rowid" ] || continue
      last=$rowid
      printf '%(%H:%M:%S)T  %-10s %-9s %s rows of %s stored in wh.db\n' -1 warehouse "$table" "$inserted" "$origin"
    done < <(sqlite3 -cmd '.timeout 2000' "$db" \
               "SELECT rowid, trim(OBJECT), ROWSINSERTED, trim(ORIGINNODE) FROM WAREHOUSELOG WHERE rowid > $last ORDER BY rowid;" 2>/dev/null)
  done
}
follow_rows &
watchers+=($!)
follow_log &
watchers+=($!)
follow_warehouse &
watchers+=($!)

wait "$agent_pid" 2>/dev/null || true
echo "The agent ended; its output is in $work."
