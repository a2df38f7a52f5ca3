#!/usr/bin/env bash
# Lists the test cases that skipped themselves in the last run of a test build, with
# their reasons, where nobody can miss them. Under CI (CI=true) a skip fails the run:
# a test that cannot run there is a test that does not guard anything.
#
#   scripts/report-skips.sh [build_dir]
set -uo pipefail
log=${1:-build/test}/Testing/skipped.txt
[ -s "$log" ] || exit 0
echo
echo "Skipped test cases ($(wc -l <"$log")): they did not run"
sort -u "$log" | sed 's/^SKIPPED /  /'
case "${CI:-}" in
  true|1)
    echo "Under CI a skipped test fails the run."
    exit 1
    ;;
esac
exit 0
