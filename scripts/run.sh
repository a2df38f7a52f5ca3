#!/usr/bin/env bash
# Runs an agent against the monitoring-server double on loopback: the double starts a
# situation on the node-status table and one on the local-time table, and every row
# that arrives is printed until Ctrl-C.
set -euo pipefail
tree=${1:-build/release}
agent="$tree/bin/qgnmain"
double="$tree/bin/qgn_monitor_double"
if [ ! -x "$agent" ] || [ ! -x "$double" ]; then
  echo "The agent (qgnmain) or the monitoring-server double is not built in $tree."
  exit 0
fi

work=$(mktemp -d)
mkfifo "$work/control"
export QTRB_INTERFACELIST='*loopback' QTRB_INTERFACELIST_IPV6='*loopback' QTR_TRANSPORT=ip.udp

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

# The double on a port the transport chooses; its commands come through the fifo.
"$double" -name RUNHUB <"$work/control" >"$work/double.out" 2>"$work/double.err" &
pids+=($!)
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
echo "Monitoring-server double on 127.0.0.1 port $port"

# The agent, with settings chosen here: the double's address, a port of its own.
(cd "$work" && JQ_MALVOLIST="ip.udp:127.0.0.1[$port]" JQ_MALVODIRECT=Y VEXO_IP_PORT=0 \
   VEXO_HOSTNAME=RUNAGENT VEXO_RECONNECT_WAIT=2 exec "$OLDPWD/$agent" >agent.out 2>agent.err) &
pids+=($!)

for _ in $(seq 300); do
  grep -q '^REGISTER' "$work/double.out" && break
  sleep 0.1
done
grep -q '^REGISTER' "$work/double.out" || { echo "The agent did not register."; exit 1; }

echo 'start RUNAGENT NodeStatus * RNODESTS 5000 -' >&3
echo 'start RUNAGENT LocalTime * LOCALTIME 5000 -' >&3
echo "Rows as they arrive (Ctrl-C ends):"
tail -n +1 -f "$work/double.out" &
pids+=($!)
wait
