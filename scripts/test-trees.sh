#!/usr/bin/env bash
# The build-and-run half of `make test`, over the two trees the Makefile configured:
#   scripts/test-trees.sh <sanitizer tree> <optimised tree> <jobs> [<ThreadSanitizer tree>]
# The sanitizer tree is built first. Its tests then run while the optimised tree builds
# beside them at the lowest CPU priority, so the compilers take only the time the tests
# leave idle (most of a test run waits on peers and deadlines), and the optimised tree's
# tests run last, then its dated tests once more on a faked clock. A ThreadSanitizer tree,
# when one is given (CI: `make tsan` runs its tests next), is built right after the
# optimised tree, at the same priority, beside the tests still running, and the script
# waits for it at the end. Each run reports its skips; under CI a skip fails.
set -uo pipefail
test_dir=$1
opt_dir=$2
jobs=$3
tsan_dir=${4:-}
root=$(pwd)

cmake --build "$test_dir" -j "$jobs" || exit 1
rm -f "$test_dir/Testing/skipped.txt" "$opt_dir/Testing/skipped.txt"

# A build log inside its tree, whether the tree's path is relative or absolute.
log_of() { case $1 in /*) echo "$1/build.log" ;; *) echo "$root/$1/build.log" ;; esac; }
build_log=$(log_of "$opt_dir")
started=$SECONDS
setsid nice -n 19 cmake --build "$opt_dir" -j "$jobs" > "$build_log" 2>&1 &
build_pid=$!
tsan_pid=
if [ -n "$tsan_dir" ]; then
  tsan_log=$(log_of "$tsan_dir")
  # After the optimised tree's build, whatever became of it (tail --pid waits for a
  # process that is not a child).
  setsid sh -c 'tail --pid="$1" -f /dev/null; exec nice -n 19 cmake --build "$2" -j "$3"' \
    sh "$build_pid" "$tsan_dir" "$jobs" > "$tsan_log" 2>&1 &
  tsan_pid=$!
fi
# An interrupted run does not leave the compilers running (each build is a process group
# of its own).
trap 'kill -- "-$build_pid" 2> /dev/null; [ -z "$tsan_pid" ] || kill -- "-$tsan_pid" 2> /dev/null' EXIT
echo "test-trees: building $opt_dir beside the tests of $test_dir (its output: $build_log)"
[ -z "$tsan_dir" ] || echo "test-trees: then $tsan_dir (its output: $tsan_log)"

# The failed tests of every run, printed once more at the very end.
failures=$(log_of "$test_dir")
failures=${failures%/build.log}/Testing/failures
rm -f "$failures.names" "$failures.output"
keep_failures() { bash "$root/scripts/report-failures.sh" keep "$1" "$2" "$failures"; }

status=0
(cd "$test_dir" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest -j "$jobs" --output-on-failure --timeout 600) || { status=1; keep_failures "$test_dir" "sanitizer tree"; }

if ! wait "$build_pid"; then
  echo "test-trees: $opt_dir did not build; the end of its output:"
  tail -n 200 "$build_log"
  exit 1
fi
echo "test-trees: $opt_dir built in $((SECONDS - started)) s, the tests of $test_dir beside it"

(cd "$opt_dir" && ctest -j "$jobs" --output-on-failure --timeout 600) ||
  { status=1; keep_failures "$opt_dir" "optimised tree"; }

# The tests that read stamped logs and dates run once more in the optimised tree (the
# preload of faketime does not sit with the sanitizers), on a clock that starts on the 4th
# of March: a stamp read by fixed columns, or a date taken as two digits wide, fails on any
# day. The monotonic clock and file times stay true (the waits and file ages need them),
# and the run's Python programs sleep through scripts/faketime.
dated_labels=${QUENDAL_DATED_LABELS:-'^s(01|18|25|48|49|50|51|58)$'}
if command -v faketime > /dev/null; then
  (cd "$opt_dir" && FAKETIME_DONT_RESET=1 FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1 \
     PYTHONPATH="$root/scripts/faketime" faketime -f '@2027-03-04 09:05:03' \
     ctest -j "$jobs" -L "$dated_labels" --output-on-failure --timeout 600) ||
    { status=1; keep_failures "$opt_dir" "dated run"; }
else
  echo "test-trees: faketime is not installed (scripts/packages.txt): the dated run cannot run"
  status=1
fi
bash scripts/report-skips.sh "$test_dir" || status=1
bash scripts/report-skips.sh "$opt_dir" || status=1
if [ -n "$tsan_pid" ]; then
  if ! wait "$tsan_pid"; then
    echo "test-trees: $tsan_dir did not build; the end of its output:"
    tail -n 200 "$tsan_log"
    status=1
  fi
  echo "test-trees: $tsan_dir built $((SECONDS - started)) s after the start of $opt_dir's build"
fi
bash scripts/report-failures.sh show "$failures"
trap - EXIT
exit $status
