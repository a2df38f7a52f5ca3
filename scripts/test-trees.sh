#!/usr/bin/env bash
# The build-and-run half of `make test`, over the two trees the Makefile configured:
#   scripts/test-trees.sh <sanitizer tree> <optimised tree> <jobs>
# The sanitizer tree is built first. Its tests then run while the optimised tree builds
# beside them at the lowest CPU priority, so the compilers take only the time the tests
# leave idle (most of a test run waits on peers and deadlines), and the optimised tree's
# tests run last, then its dated tests once more on a faked clock. Each run reports its
# skips; under CI a skip fails.
set -uo pipefail
test_dir=$1
opt_dir=$2
jobs=$3
root=$(pwd)

cmake --build "$test_dir" -j "$jobs" || exit 1
rm -f "$test_dir/Testing/skipped.txt" "$opt_dir/Testing/skipped.txt"

case $opt_dir in /*) build_log=$opt_dir/build.log ;; *) build_log=$root/$opt_dir/build.log ;; esac
started=$SECONDS
setsid nice -n 19 cmake --build "$opt_dir" -j "$jobs" > "$build_log" 2>&1 &
build_pid=$!
# An interrupted run does not leave the optimised tree's compilers running (the build is
# a process group of its own).
trap 'kill -- "-$build_pid" 2> /dev/null' EXIT
echo "test-trees: building $opt_dir beside the tests of $test_dir (its output: $build_log)"

status=0
(cd "$test_dir" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest -j "$jobs" --output-on-failure --timeout 600) || status=1

if ! wait "$build_pid"; then
  trap - EXIT
  echo "test-trees: $opt_dir did not build; the end of its output:"
  tail -n 200 "$build_log"
  exit 1
fi
trap - EXIT
echo "test-trees: $opt_dir built in $((SECONDS - started)) s, the tests of $test_dir beside it"

(cd "$opt_dir" && ctest -j "$jobs" --output-on-failure --timeout 600) || status=1

# The tests that read stamped logs and dates run once more in the optimised tree (the
# preload of faketime does not sit with the sanitizers), on a clock that starts on the 4th
# of March: a stamp read by fixed columns, or a date taken as two digits wide, fails on any
# day. The monotonic clock and file times stay true (the waits and file ages need them),
# and the run's Python programs sleep through scripts/faketime.
dated_labels=${QUENDAL_DATED_LABELS:-'^s(01|18|25|48|49|50|51|58)$'}
if command -v faketime > /dev/null; then
  (cd "$opt_dir" && FAKETIME_DONT_RESET=1 FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1 \
     PYTHONPATH="$root/scripts/faketime" faketime -f '@2027-03-04 09:05:03' \
     ctest -j "$jobs" -L "$dated_labels" --output-on-failure --timeout 600) || status=1
else
  echo "test-trees: faketime is not installed (scripts/packages.txt): the dated run cannot run"
  status=1
fi
bash scripts/report-skips.sh "$test_dir" || status=1
bash scripts/report-skips.sh "$opt_dir" || status=1
exit $status
