#!/usr/bin/env bash
# Runs the suite's main program from an optimised build tree.
set -euo pipefail
tree=${1:-build/release}
if [ -x "$tree/bin/qgnmain" ]; then
  exec "$tree/bin/qgnmain" "${@:2}"
fi
echo "No main program is built yet: the agent process (qgnmain) does not exist in this tree."
echo "Libraries built so far are in $tree/lib."
exit 0
