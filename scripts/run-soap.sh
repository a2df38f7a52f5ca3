#!/usr/bin/env bash
# Runs the SOAP engine (qopserver -test) on loopback over the data-server double, which
# holds a small hub of example situations (scripts/examples/soap/hub.sql) in the hub's
# dialect, entered in location brokers of the run's own. Then it runs situation commands
# through the command-line driver's stand-in opsctl (newwatch, enumwatch, showwatch,
# dropwatch, enumwatch again) and a JQ_Get posted with curl, showing what each prints, and
# keeps the engine serving until Ctrl-C.
#
#   scripts/run-soap.sh [--discard] [TREE]
#
# TREE is the build tree (default build/release), relative or absolute. The run's files
# (the hub's SQLite file, the engine's directory and trace, the programs' output) stay in a
# directory of their own unless --discard is given.
set -euo pipefail

discard=n
tree=build/release
for argument in "$@"; do
  case "$argument" in
    --discard) discard=y ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) tree=$argument ;;
  esac
done
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=run-common.sh
. "$source_dir/scripts/run-common.sh"
if ! absolute=$(cd "$tree" 2>/dev/null && pwd); then
  echo "No build tree at $tree."
  exit 1
fi
tree=$absolute
engine="$tree/bin/qopserver"
data_server="$tree/bin/qlb_dataserver_double"
brokers="$tree/bin/lb_peer"
driver="$tree/tests/peers/opsctl/opsctl"
plugins="$tree/cli/commands"
messages="$tree/cli/messages"
for program in "$engine" "$data_server" "$brokers" "$driver"; do
  if [ ! -x "$program" ]; then
    echo "$(basename "$program") is not built in $tree."
    exit 1
  fi
done
for command in enumwatch newwatch showwatch dropwatch; do
  if [ ! -f "$plugins/$command.so" ]; then
    echo "The command $command ($command.so) is not built in $plugins."
    exit 1
  fi
done
if [ ! -d "$messages" ]; then
  echo "The command line's message catalogues are not in $messages."
  exit 1
fi
for tool in sqlite3 curl python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "The run needs $tool (Debian packages sqlite3, curl, python3)."
    exit 1
  fi
done

hub=RUNHUB
service=soap  # the command line posts to the hub's service path /soap/
user=runadmin
work=$(mktemp -d "${TMPDIR:-/tmp}/quendal-soap.XXXXXX")
chmod 700 "$work"
mkfifo "$work/control"

# A password of this run only: it is in no file but the run's own (mode 0600) and never
# printed; the driver reads it from its environment, curl from the request file. The
# engine takes passwords of at most 16 characters: this one has 15.
umask 077
password=$(python3 -c 'import secrets; print("Run" + secrets.token_hex(6))')

brokers_pid=""
double_pid=""
engine_pid=""
finished=n

finish() {
  [ "$finished" = y ] && return
  finished=y
  trap '' INT TERM PIPE
  stop_process "$bounded_pid" "The command"
  stop_process "$engine_pid" "The SOAP engine"
  if [ -n "$double_pid" ]; then
    echo quit >&3 2>/dev/null || true
    if ! wait_for_end "$double_pid" 50; then kill -KILL "$double_pid" 2>/dev/null || true; fi
  fi
  stop_process "$brokers_pid" "The location brokers"
  if [ "$discard" = y ]; then
    rm -rf "$work"
  else
    echo
    echo "The run's files are kept in $work:"
    echo "  hub.db          the hub's tables (sqlite3 $work/hub.db .tables)"
    echo "  HTML/           the engine's directory: the hub list qopxhubs.xml"
    echo "  qopserver.trace the engine's trace"
    echo "  requests/       the request bodies curl posted"
    echo "  brokers.out, double.out, double.err, engine.out, engine.err, opsctl.err   the programs' own output"
  fi
}
trap finish EXIT
trap "trap '' INT TERM; exit 0" INT TERM

# The location brokers at a site of the run's own.
if ! start_brokers "$brokers" "$work/brokers.out"; then
  echo "The location brokers did not start:"; cat "$work/brokers.out"; exit 1
fi
echo "Location brokers at $site"

# The hub: the example tables in an SQLite file, served by the data-server double in the
# hub's dialect and entered in the brokers as the hub RUNHUB, which validates its users.
if ! sqlite3 "$work/hub.db" <"$source_dir/scripts/examples/soap/hub.sql" >"$work/sqlite.err" 2>&1 ||
   [ -s "$work/sqlite.err" ]; then
  echo "The hub's tables were not made:"; cat "$work/sqlite.err"; exit 1
fi
# The hub's flags 0x11000110: it validates user ids.
"$data_server" -db "$work/hub.db" -version 360 -reserved1 285212944 -broker "$hub" \
  -dialect "$source_dir/tests/fixtures/hub_dialect.txt" -writable yes -calls no \
  <"$work/control" >"$work/double.out" 2>"$work/double.err" &
double_pid=$!
exec 3>"$work/control"
if ! ready=$(wait_for_line "$work/double.out" '^READY port=' 300); then
  echo "The data-server double did not start:"; cat "$work/double.out" "$work/double.err"; exit 1
fi
echo "user $user $password" >&3
if ! wait_for_line "$work/double.out" '^OK user' 100 >/dev/null; then
  echo "The data-server double took no user:"; cat "$work/double.out"; exit 1
fi
echo "Data-server double of hub $hub on 127.0.0.1 port ${ready#READY port=} (ip.udp), user $user"

# The engine: its directory with the hub list naming the hub under the service path, the
# example attribute files (the situations' table as the object Situations, the hub's
# time), HTTP on a free loopback port.
mkdir -p "$work/HTML" "$work/requests"
cat >"$work/HTML/qopxhubs.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<ENTERPRISE>
<HUB>
<MALVO_Name>$hub</MALVO_Name>
<Service_Name>$service</Service_Name>
<Alias>$service</Alias>
</HUB>
</ENTERPRISE>
EOF
echo "<html><body>The example hub $hub of scripts/run-soap.sh.</body></html>" >"$work/HTML/default.htm"
port=$(free_port STREAM)
(cd "$work" && QTR_TRANSPORT="${rpc_transport}$port" QOP_DIRECTORY="$work/HTML" \
   ATTRLIB="$source_dir/scripts/examples/soap/attributes" QFN_TRACE_FILE="$work/qopserver.trace" \
   QBS_MEMBERLIB_BASE="$work/memberlib" QWB_CONFIG="$work/qwbcfg" \
   exec "$engine" -test >engine.out 2>engine.err) &
engine_pid=$!
# Up to 30 s on the clock for the engine to serve.
serving=n
deadline=$((${EPOCHREALTIME/./} + 30000000))
while [ "${EPOCHREALTIME/./}" -lt "$deadline" ]; do
  if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/$service/"; then serving=y; break; fi
  kill -0 "$engine_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$serving" != y ]; then
  echo "The SOAP engine did not serve; its output is in $work."; exit 1
fi
echo "SOAP engine serving http://127.0.0.1:$port/$service/ (qopserver -test, hub list $work/HTML/qopxhubs.xml)"

# One command through the driver's stand-in, shown as a user sees it: the command's output,
# then the message the driver shows (its other lines are in opsctl.err).
run_command() {
  local code=0
  echo
  echo "\$ opsctl $*"
  OPSCTL_PLUGINS="$plugins" OPSCTL_PORT=$port OPSCTL_USER=$user OPSCTL_PASSWORD="$password" \
    OPSCTL_LOGON=1 QCLFILEPATH="$messages" QOP_REQUESTTIMEOUT=20 LANG=C.UTF-8 \
    QFN_RAS1=ERROR QFN_TRACE_FILE="$work/opsctl.trace" \
    run_bounded "$work" 90 "" "$work/opsctl.last" "$driver" "$@" || code=$?
  cat "$work/opsctl.last" >>"$work/opsctl.err"
  # The driver's own lines begin with "opsctl:"; the rest is the message it shows.
  grep -v '^opsctl: ' "$work/opsctl.last" || true
  echo "(exit status $code)"
}
echo
echo "Situation commands through the command-line driver's stand-in opsctl"
echo "(OPSCTL_PORT=$port OPSCTL_USER=$user, the run's password in OPSCTL_PASSWORD):"
run_command newwatch -s Host_Cpu_Busy -b Host_Cpu_High -p "DESC=A copy of Host_Cpu_High"
run_command enumwatch
run_command showwatch -s Host_Cpu_Busy
run_command dropwatch -s Host_Cpu_Busy -f
run_command enumwatch

# JQ_Get of the situations' object, posted as a user would with curl.
request="$work/requests/jq_get.xml"
cat >"$request" <<EOF
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body>
<JQ_Get><userid>$user</userid><password>$password</password><object>Situations</object>
<target>$hub</target><thrunode>$hub</thrunode>
<attribute>Name</attribute><attribute>Formula</attribute></JQ_Get>
</SOAP-ENV:Body></SOAP-ENV:Envelope>
EOF
echo
echo "JQ_Get of the object Situations (its name and formula columns) posted with curl:"
echo "\$ curl -s -H 'Content-Type: text/xml' --data-binary @$request http://127.0.0.1:$port/$service/"
curl -s --max-time 30 -H 'Content-Type: text/xml' --data-binary "@$request" \
  "http://127.0.0.1:$port/$service/" | sed -e 's/></>\n</g' | head -n 40
echo

echo
echo "The engine keeps serving on http://127.0.0.1:$port/$service/ (Ctrl-C ends); the"
echo "request file above holds the run's password, for more curl calls of your own."
wait "$engine_pid" 2>/dev/null || true
echo "The SOAP engine ended."
