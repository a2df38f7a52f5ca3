#!/usr/bin/env bash
# Runs every benchmark program of a build tree (bin/bench_*), each of which prints its
# ratios against its peer, then prints the summary table of all ratios and writes it to
# <tree>/summary.md, one row per ratio with the way it is better (lower or higher). A
# benchmark that fails (or reports an error, or lacks a peer's figure) fails the whole
# run, after the others have run. BENCH_ARGS passes options to every program, for example
# BENCH_ARGS=--benchmark_min_time=0.05.
set -uo pipefail
tree=${1:-build/bench}
tsv="$tree/summary.tsv"
md="$tree/summary.md"
rm -f "$tsv" "$md"
read -r -a extra <<<"${BENCH_ARGS:-}"

ran=0
failed=()
for program in "$tree"/bin/bench_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  ran=$((ran + 1))
  echo "== $name"
  if ! QUENDAL_BENCH_SUMMARY="$tsv" "$program" "${extra[@]}"; then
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
  if [ -f "$tsv" ]; then
    while IFS=$'\t' read -r program what ours peer ratio better; do
      echo "| $(cell "$program") | $(cell "$what") | $(cell "$ours") | $(cell "$peer") | $ratio | ${better:-?} |"
    done <"$tsv"
  fi
} >"$md"
echo "Summary ($ran programs; also in $md):"
cat "$md"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "Failed: ${failed[*]}"
  exit 1
fi
