#!/bin/sh
# Stops the slapd started by start_slapd.sh in DIR.
dir="$1"
if [ -f "$dir/slapd.pid" ]; then
  pid="$(cat "$dir/slapd.pid")"
  kill "$pid" 2>/dev/null || true
  i=0
  while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$dir/slapd.pid"
fi
