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
set -uo pipefail
tree=${1:-build/bench}
tsv="$tree/summary.tsv"
md="$tree/summary.md"
times="$tree/times.tsv"
rm -f "$tsv" "$md" "$times"
touch "$tsv"
read -r -a extra <<<"${BENCH_ARGS:-}"
program_limit=${QUENDAL_BENCH_PROGRAM_SECONDS:-900}

scratch=""
trap 'rm -rf "$scratch"' EXIT
ran=0
failed=()
began=$SECONDS
for program in "$tree"/bin/bench_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  ran=$((ran + 1))
  echo "== $name"
  start=$SECONDS
  # Each program's files (stores, logs, loaded tables: hundreds of MB for some) go to a
  # directory of its own, removed when it ends, so that runs do not fill the disk.
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/quendal-bench.XXXXXX")
  # Peers that run as another user (the private PostgreSQL server runs as nobody) reach
  # their directories below it.
  chmod 755 "$scratch"
  # A program that hangs (a peer that stopped answering) is stopped at its limit and fails,
  # so that the run goes on to the others.
  QUENDAL_TEST_ROOT="$scratch" QUENDAL_BENCH_SUMMARY="$tsv" \
    timeout -k 10 "$program_limit" "$program" "${extra[@]}"
  status=$?
  rm -rf "$scratch"
  scratch=""
  [ "$status" -eq 124 ] && echo "$name ran past its limit of $program_limit s and was stopped"
  printf '%s\t%d\n' "$name" $((SECONDS - start)) >>"$times"
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    # A program that ended before it could write its rows (a crash, a refused option)
    # still has a failed row.
    if ! awk -F'\t' -v p="$name" '$1 == p && $5 == "failed" { found = 1 } END { exit !found }' "$tsv"; then
      printf '%s\t%s\t-\t-\tfailed\t%s\n' "$name" "the program" "exit status $status" >>"$tsv"
    fi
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
