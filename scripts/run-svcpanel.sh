#!/usr/bin/env bash
# Runs the service manager svcpanel over an example install tree the script lays out in a
# directory of its own: two agents (the host agent and the log monitor), a monitoring
# server, a portal server with its help server, each with a service of the run's own
# registry whose program is the suite's recording service program (test_service). In
# batch mode it starts the host agent and the monitoring server (-s), writes the services'
# status file (-R) and shows it with the log of each run; where a display exists it then
# opens the window over the same tree until it is closed. At the end (or Ctrl-C) every
# service is stopped (-pA).
#
#   scripts/run-svcpanel.sh [--discard] [--batch] [TREE]
#
# TREE is the build tree (default build/release), relative or absolute; --batch leaves the
# window out even where there is a display. The install tree stays unless --discard is
# given.
set -euo pipefail

discard=n
batch=n
tree=build/release
for argument in "$@"; do
  case "$argument" in
    --discard) discard=y ;;
    --batch) batch=y ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
panel="$tree/bin/svcpanel"
service_program="$tree/bin/test_service"
install_home="$tree/bin/qreg_install_home"
strings="$tree/rb/svcpanel"
for program in "$panel" "$service_program" "$install_home"; do
  if [ ! -x "$program" ]; then
    echo "$(basename "$program") is not built in $tree."
    exit 1
  fi
done
if [ ! -d "$strings" ]; then
  echo "The service manager's strings are not in $strings (target svcpanel_strings)."
  exit 1
fi
if ! command -v python3 >/dev/null; then
  echo "The run needs python3 (Debian package python3)."
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quendal-svcpanel.XXXXXX")
home="$work/home"
programs="$home/INSTALLMOVANTA"
finished=n

# The install tree: the program and its strings where an install puts them, the agents'
# descriptors in MUDARN6, the monitoring server's in MALVO.
mkdir -p "$programs" "$home/MUDARN6" "$home/MALVO" "$home/rb" "$work/tmp" "$work/records"
cp "$panel" "$programs/svcpanel"
[ -f "$tree/bin/svcpanel.version" ] && cp "$tree/bin/svcpanel.version" "$programs/"
cp -r "$strings" "$home/rb/svcpanel"
: >"$work/accounts"
: >"$work/rights"
export QUENDAL_HOME="$home" QUENDAL_REGISTRY_DB="$work/registry.db" \
  QSVC_ACCOUNTS="$work/accounts" QSVC_LOGON_RIGHTS="$work/rights" \
  QUENDAL_LIB_DIR="$tree/lib" TMPDIR="$work/tmp"
if ! "$install_home" "$home" >"$work/install.out" 2>&1; then
  echo "The install root could not be written into the run's registry:"; cat "$work/install.out"; exit 1
fi

# descriptor FILE CODE DESCRIPTION SERVICE: a component of the tree and its service.
services=()
descriptor() {
  printf '[Identity]\nZelProd=%s\nZelTask=Primary\nZelDesc=%s\nQvrVers=V630\n[Services]\nAdd=S\n[S]\nName=%s\n' \
    "$2" "$3" "$4" >"$home/$1"
  services+=("$4|$3")
}
descriptor MUDARN6/kxhrzd.ini KXH "Host agent" quendal_host_agent
descriptor MUDARN6/kxdrzd.ini KXD "Log monitor" quendal_log_monitor
descriptor MALVO/qhbmalvo.ini QHB "Monitoring server" quendal_monitoring_server
descriptor MUDARN6/qpsrzd.ini QPS "Portal server" quendal_portal_server
descriptor MUDARN6/qdyrzd.ini QDY "Help server" quendal_help_server

# The services, written into the run's registry as the service stand-in keeps them: a
# demand start, the recording service program as the service's program.
python3 - "$QUENDAL_REGISTRY_DB" "$service_program" "$work/records" "${services[@]}" <<'EOF'
import sqlite3, struct, sys
db, program, records, entries = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
root = 0x80000002  # the local machine's key
connection = sqlite3.connect(db)
def text(value):
    return (1, value.encode() + b"\0")
def number(value):
    return (4, struct.pack("<I", value))
for entry in entries:
    name, display = entry.split("|", 1)
    path = "SYSTEM\\CurrentControlSet\\Services\\" + name
    parts = path.split("\\")
    for i in range(1, len(parts) + 1):
        connection.execute("INSERT OR IGNORE INTO reg_key (root, path) VALUES (?, ?)",
                           (root, "\\".join(parts[:i])))
    values = {"DisplayName": text(display),
              "ImagePath": text("'%s' '%s' '%s/%s.record' run" % (program, name, records, name)),
              "Type": number(0x10), "Start": number(3), "ObjectName": text("LocalSystem"),
              "State": number(1)}
    for value, (kind, data) in values.items():
        connection.execute("INSERT OR REPLACE INTO reg_value (root, path, name, type, data)"
                           " VALUES (?, ?, ?, ?, ?)", (root, path, value, kind, data))
connection.commit()
EOF

# The logs a batch run writes beside the program.
clear_logs() { rm -f "$programs"/Sarvik-Svcpanel*; }
show_log() {
  local log
  for log in "$programs"/Sarvik-Svcpanel*; do
    [ -f "$log" ] || continue
    echo "  its log ($(basename "$log")), the lines of the services:"
    grep -E 'Started Agent|Failed to Start|----Stopped|Getting Services Status|Stopping all' "$log" |
      sed 's/^/    /' | head -n 20
  done
}
# svcpanel OPTIONS...: one batch run, its exit status and standard error shown.
batch_run() {
  local code=0
  echo
  echo "\$ svcpanel $*"
  clear_logs
  DISPLAY='' WAYLAND_DISPLAY='' run_bounded "$work" 240 "$work/svcpanel.out" "$work/svcpanel.err" \
    "$programs/svcpanel" "$@" || code=$?
  cat "$work/svcpanel.out" "$work/svcpanel.err"
  echo "  (exit status $code)"
  show_log
}

finish() {
  [ "$finished" = y ] && return
  finished=y
  trap '' INT TERM PIPE
  stop_process "$bounded_pid" "The interrupted batch run"
  batch_run -pA
  # A service program the stop left running ends here: the process the service stand-in
  # recorded for each service of the run's registry (each runs ten minutes at most).
  local pid
  for pid in $(python3 - "$QUENDAL_REGISTRY_DB" <<'EOF2'
import sqlite3, struct, sys
rows = sqlite3.connect(sys.argv[1]).execute(
    "SELECT data FROM reg_value WHERE name = 'ProcessId' AND path LIKE 'SYSTEM\\CurrentControlSet\\Services\\quendal_%'")
for (data,) in rows:
    if data is not None and len(data) == 4 and struct.unpack("<I", data)[0] > 0:
        print(struct.unpack("<I", data)[0])
EOF2
  ); do
    if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$service_program" ]; then
      stop_process "$pid" "A service program"
    fi
  done
  if [ "$discard" = y ]; then
    rm -rf "$work"
  else
    echo
    echo "The install tree is kept in $home; the run's registry is $QUENDAL_REGISTRY_DB."
  fi
}
trap finish EXIT
trap "trap '' INT TERM; exit 0" INT TERM

echo "Install tree $home:"
(cd "$home" && find . -path ./rb -prune -o -type f -print | sort | sed 's|^\./|  |')
echo "  rb/svcpanel/   the program's strings"
echo "Services in the run's registry $QUENDAL_REGISTRY_DB (their program: test_service):"
for entry in "${services[@]}"; do echo "  ${entry%%|*}  (${entry#*|})"; done

batch_run -sKXH -sQHB
batch_run -R
echo "  the status file $programs/servicesStatus.tmp:"
sed 's/^/    /' "$programs/servicesStatus.tmp" 2>/dev/null || echo "    (not written)"

if [ "$batch" = n ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  echo
  echo "The window over the same tree (close it to end):"
  (cd "$work" && "$programs/svcpanel") || echo "  (the window ended with exit status $?)"
else
  echo
  echo "No display (DISPLAY, WAYLAND_DISPLAY) or --batch: the window is left out."
fi
