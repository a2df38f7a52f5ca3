#!/usr/bin/env bash
# Runs every benchmark program of a build tree (bin/bench_*), each of which prints its
# ratios against its peer, then prints the summary table of all ratios and writes it to
# <tree>/summary.md, one row per ratio with the way it is better (lower or higher), and
# the time each program took. A benchmark that fails (or reports an error, or lacks a
# peer's figure) has its row marked failed and fails the whole run, after the others have
# run; the failed programs are named at the end. BENCH_ARGS passes options to every
# program, for example BENCH_ARGS=--benchmark_min_time=0.05; QUENDAL_BENCH_LONG=1 runs the
# long forms of the runs that only wait (sampling windows, silent peers, pauses);
# QUENDAL_BENCH_PROGRAM_SECONDS (900) is how long one program may run before it is stopped
# and failed.
#
# Each program runs in a folder of its own, made under TMPDIR (/tmp) and removed when it
# ends: its QUENDAL_TEST_ROOT, its TMPDIR and its working directory, so that nothing it or
# its peers write lands in the checkout or the system's temporary folder; its output is
# kept in <tree>/output/<program>.txt. A program that cannot be given a folder is failed
# without running; so is one whose ratio lines and summary rows do not match in number (a
# ratio printed but not in the summary).
set -uo pipefail
if ! tree=$(cd "${1:-build/bench}" 2>/dev/null && pwd); then
  echo "No build tree ${1:-build/bench}."
  exit 1
fi
tsv="$tree/summary.tsv"
md="$tree/summary.md"
times="$tree/times.tsv"
rm -rf "$tsv" "$md" "$times" "$tree/output"
touch "$tsv"
mkdir -p "$tree/output"
read -r -a extra <<<"${BENCH_ARGS:-}"
program_limit=${QUENDAL_BENCH_PROGRAM_SECONDS:-900}

run=""
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$run" ] && rm -rf "$run"' EXIT
trap 'exit 130' INT TERM
ran=0
failed=()
began=$SECONDS

# The rows of the summary that a program wrote.
rows_of() { awk -F'\t' -v p="$1" '$1 == p { n++ } END { print n + 0 }' "$tsv"; }
# A failed row for the whole program, for a failure that no row of its own shows.
fail_row() { printf '%s\t%s\t-\t-\tfailed\t%s\n' "$1" "$2" "$3" >>"$tsv"; }

for program in "$tree"/bin/bench_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  ran=$((ran + 1))
  echo "== $name"
  start=$SECONDS
  status=0
  # The program's folder (hundreds of MB for some: stores, logs, loaded tables), removed
  # when it ends so that runs do not fill the disk; peers that run as another user (the
  # private PostgreSQL server runs as nobody) reach their directories below it.
  if ! run=$(mktemp -d "${TMPDIR:-/tmp}/quendal-bench.XXXXXX") || [ -z "$run" ] ||
    ! chmod 755 "$run"; then
    echo "$name: no folder of its own could be made under ${TMPDIR:-/tmp}; not run"
    fail_row "$name" "the program" "no scratch folder could be made under ${TMPDIR:-/tmp}"
    failed+=("$name")
    [ -n "$run" ] && rm -rf "$run"
    run=""
    printf '%s\t%d\n' "$name" $((SECONDS - start)) >>"$times"
    echo
    continue
  fi
  rows_before=$(rows_of "$name")
  # The output goes to <tree>/output/<program>.txt, counted after the run and kept for a
  # look afterwards, and is shown as it comes. A program
  # that hangs (a peer that stopped answering) is stopped at its limit and fails, so that
  # the run goes on to the others.
  output="$tree/output/$name.txt"
  : >"$output"
  (cd "$run" && QUENDAL_TEST_ROOT="$run" TMPDIR="$run" QUENDAL_BENCH_SUMMARY="$tsv" \
    exec timeout -k 10 "$program_limit" "$program" "${extra[@]}") >>"$output" &
  pid=$!
  tail -n +1 -f --pid="$pid" "$output" &
  shower=$!
  wait "$pid"
  status=$?
  pid=""
  wait "$shower"
  # The console's colour codes may lead a line.
  printed=$(sed 's/\x1b\[[0-9;]*m//g' "$output" | grep -c '^ratio ')
  written=$(($(rows_of "$name") - rows_before))
  rm -rf "$run"
  run=""
  [ "$status" -eq 124 ] && echo "$name ran past its limit of $program_limit s and was stopped"
  printf '%s\t%d\n' "$name" $((SECONDS - start)) >>"$times"
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    # A program that ended before it could write its rows (a crash, a refused option)
    # still has a failed row.
    if ! awk -F'\t' -v p="$name" '$1 == p && $5 == "failed" { found = 1 } END { exit !found }' "$tsv"; then
      fail_row "$name" "the program" "exit status $status"
    fi
  elif [ "$printed" -ne "$written" ]; then
    echo "$name printed $printed ratios and wrote $written rows of the summary"
    fail_row "$name" "the summary" "$printed ratios printed, $written rows in the summary"
    failed+=("$name")
  fi
  echo
done
if [ "$ran" -eq 0 ]; then
  echo "No benchmark programs (bench_*) in $tree/bin."
  exit 1
fi

# A "|" inside a field would end its table cell.
cell() { printf '%s' "${1//|/\\|}"; }
{
  echo "| program | compares | run | peer | ratio | better |"
  echo "|---|---|---|---|---|---|"
  while IFS=$'\t' read -r program what ours peer ratio better; do
    [ "$ratio" = failed ] && ratio="**failed**"
    echo "| $(cell "$program") | $(cell "$what") | $(cell "$ours") | $(cell "$peer") | $ratio | $(cell "${better:-?}") |"
  done <"$tsv"
  echo
  echo "| program | seconds |"
  echo "|---|---|"
  while IFS=$'\t' read -r program seconds; do
    echo "| $(cell "$program") | $seconds |"
  done <"$times"
  echo "| all $ran | $((SECONDS - began)) |"
} >"$md"
echo "Summary ($ran programs; also in $md):"
cat "$md"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "Failed: ${failed[*]}"
  exit 1
fi
