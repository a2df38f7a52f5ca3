#!/usr/bin/env bash
# Runs the SQL test driver qlbtool on loopback against the data-server double, which holds
# the example hub of scripts/run-soap.sh (scripts/examples/soap/hub.sql) and is entered in
# location brokers of the run's own as the hub's data server: the member SITUATIONS of
# the library scripts/examples/sqldriver/SQLLIB (the situations, their distribution and
# the agents) is run against "*HUB", and the driver's output shown. Then everything ends.
#
#   scripts/run-sqldriver.sh [--discard] [TREE] [MEMBER]
#
# TREE is the build tree (default build/release), relative or absolute; MEMBER a member
# of the library (default SITUATIONS; "*" runs them all). The run's files (the hub's
# SQLite file, the programs' output) stay in a directory of their own unless --discard is
# given.
set -euo pipefail

discard=n
tree=build/release
member=SITUATIONS
for argument in "$@"; do
  case "$argument" in
    --discard) discard=y ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    */*|.*) tree=$argument ;;
    *) if [ -d "$argument" ]; then tree=$argument; else member=$argument; fi ;;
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
driver="$tree/bin/qlbtool"
data_server="$tree/bin/qlb_dataserver_double"
brokers="$tree/bin/lb_peer"
library="$source_dir/scripts/examples/sqldriver/SQLLIB"
for program in "$driver" "$data_server" "$brokers"; do
  if [ ! -x "$program" ]; then
    echo "$(basename "$program") is not built in $tree."
    exit 1
  fi
done
for tool in sqlite3 python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "The run needs $tool (Debian packages sqlite3, python3)."
    exit 1
  fi
done

hub=RUNHUB
work=$(mktemp -d "${TMPDIR:-/tmp}/quendal-sqldriver.XXXXXX")
mkfifo "$work/control"
brokers_pid=""
double_pid=""
finished=n

finish() {
  [ "$finished" = y ] && return
  finished=y
  trap '' INT TERM PIPE
  stop_process "$bounded_pid" "The SQL test driver"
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
    echo "  hub.db        the hub's tables (sqlite3 $work/hub.db .tables)"
    echo "  qlbtool.out   the driver's output"
    echo "  brokers.out, double.out, double.err   the programs' own output"
  fi
}
trap finish EXIT
trap "trap '' INT TERM; exit 0" INT TERM

if ! start_brokers "$brokers" "$work/brokers.out"; then
  echo "The location brokers did not start:"; cat "$work/brokers.out"; exit 1
fi
echo "Location brokers at $site"

if ! sqlite3 "$work/hub.db" <"$source_dir/scripts/examples/soap/hub.sql" >"$work/sqlite.err" 2>&1 ||
   [ -s "$work/sqlite.err" ]; then
  echo "The hub's tables were not made:"; cat "$work/sqlite.err"; exit 1
fi
# The hub's data server (the server object SRVR01, which "*HUB" finds in the brokers).
"$data_server" -db "$work/hub.db" -version 360 -broker "$hub" \
  -broker-object 5e3d67a8d345.02.81.00.e7.48.00.00.00 \
  -dialect "$source_dir/tests/fixtures/hub_dialect.txt" -calls no \
  <"$work/control" >"$work/double.out" 2>"$work/double.err" &
double_pid=$!
exec 3>"$work/control"
if ! wait_for_line "$work/double.out" '^BROKER status=0' 300 >/dev/null ||
   ! ready=$(wait_for_line "$work/double.out" '^READY port=' 300); then
  echo "The data-server double did not start or was not entered in the brokers:"
  cat "$work/double.out" "$work/double.err"; exit 1
fi
echo "Data-server double of hub $hub on 127.0.0.1 port ${ready#READY port=} (ip.udp)"
echo
echo "\$ SQLLIB=$library qlbtool $member '*HUB'"
code=0
SQLLIB="$library" run_bounded "$work" 120 "$work/qlbtool.out" "&1" "$driver" "$member" '*HUB' ||
  code=$?
cat "$work/qlbtool.out"
echo "(exit status $code)"
exit "$code"
