#!/usr/bin/env bash
# Keeps what a test build's last ctest run failed, for the summary at the end of a long
# run: the log of a run that fails early scrolls out of sight behind the runs after it,
# and a CI log is often read from its end only, so the names of the failed tests come
# last, after the end of each one's output.
#
#   scripts/report-failures.sh keep <build_dir> <run name> <summary file>
#       appends the failed tests of the build's last run (<summary file>.names) and the
#       end of each one's output (<summary file>.output)
#   scripts/report-failures.sh show <summary file>
#       prints the summary, if anything failed
set -uo pipefail
lines_per_test=30   # the end of each failed test's output
tests_shown=12      # tests whose output is shown, per run

case ${1:-} in
  keep)
    dir=$2 run=$3 summary=$4
    failed=$dir/Testing/Temporary/LastTestsFailed.log
    log=$dir/Testing/Temporary/LastTest.log
    [ -s "$failed" ] || exit 0
    {
      echo "$run: $(wc -l < "$failed") failed"
      sed 's/^[0-9]*:/  /' "$failed"
    } >> "$summary.names"
    {
      head -n "$tests_shown" "$failed" | sed 's/^[0-9]*://' | while IFS= read -r name; do
        echo "-- the end of $name's output ($run)"
        # A test's section of the log runs from its "Testing: name" line to its end time.
        awk -v name="$name" '
          $0 ~ /^[0-9]+\/[0-9]+ Testing: / { inside = (substr($0, index($0, ": ") + 2) == name) }
          inside { print }
          inside && index($0, "\"" name "\" end time:") == 1 { inside = 0 }
        ' "$log" | tail -n "$lines_per_test"
      done
    } >> "$summary.output"
    ;;
  show)
    summary=$2
    [ -s "$summary.names" ] || exit 0
    echo
    cat "$summary.output"
    echo
    echo "Failed tests (the whole output of each is in its run's log above):"
    cat "$summary.names"
    ;;
  *)
    echo "usage: $0 keep <build_dir> <run name> <summary file> | show <summary file>" >&2
    exit 2
    ;;
esac
