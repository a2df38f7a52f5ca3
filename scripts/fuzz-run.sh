#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzz build (make fuzz) for a given time each.
#
#   scripts/fuzz-run.sh [-t seconds] [-j parallel] [-m | -M] [-b build_dir] [target ...]
#
# Every target starts from its saved corpus, the archive fuzz/<target>/corpus.tar.gz
# (scripts/fuzz-corpus.sh), unpacked into <build>/seed/<target>; new inputs go to
# <build>/corpus/<target>, crashes to <build>/artifacts/<target>/. With -m, the corpus is
# minimised afterwards (libFuzzer -merge=1) from both directories and packed into the
# archive again, so that the replay in the test run keeps what the run found; -M only
# minimises. Inputs with a name of their own (hand-written seeds, crash-* of faults found
# and fixed) are always kept under that name; the merge thins out only the inputs named
# by their hash. No target named: all of them. Exits non-zero when a target found a fault.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=600
parallel=4
merge=0
run=1
build=build/fuzz
while getopts "t:j:mMb:" option; do
  case $option in
    t) seconds=$OPTARG ;;
    j) parallel=$OPTARG ;;
    m) merge=1 ;;
    M) merge=1; run=0 ;;
    b) build=$OPTARG ;;
    *) echo "usage: $0 [-t seconds] [-j parallel] [-m] [-b build_dir] [target ...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/bin/fuzz_*; do
    [ -x "$program" ] && targets+=("$(basename "$program" | sed 's/^fuzz_//')")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/bin (run make fuzz first)" >&2
  exit 1
fi

# Undefined behaviour stops a run like a crash does.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# The merge keeps what adds coverage and names it by the SHA-1 of its bytes. An input of
# the saved corpus with a name of its own (a hand-written seed, a crash-* of a fault found
# and fixed) says what it holds: it stays, under its name, whether the merge kept it or not.
keep_named() {
  local seed=$1 fresh=$2 file hash
  for file in "$seed"/*; do
    [ -f "$file" ] || continue
    hash=$(sha1sum "$file" | cut -d' ' -f1)
    [ "${file##*/}" = "$hash" ] && continue
    rm -f "$fresh/$hash"
    cp "$file" "$fresh/"
  done
}

run_one() {
  local name=$1
  local program=$build/bin/fuzz_$name
  local work=$build/corpus/$name
  local seed=$build/seed/$name
  local artifacts=$build/artifacts/$name
  local log=$build/logs/$name.log
  if [ ! -x "$program" ]; then
    echo "$name: no program $program" >&2
    return 1
  fi
  rm -rf "$seed"
  mkdir -p "$work" "$artifacts" "$build/logs" "$seed"
  if [ -f "fuzz/$name/corpus.tar.gz" ] && ! scripts/fuzz-corpus.sh unpack "$name" "$seed"; then
    echo "$name: cannot unpack fuzz/$name/corpus.tar.gz" >&2
    return 1
  fi
  local status=0
  if [ $run -eq 1 ]; then
    nice -n 10 "$program" -max_total_time="$seconds" -print_final_stats=1 -timeout=20 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/" "$work" "$seed" >"$log" 2>&1
    status=$?
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    if [ $status -eq 0 ]; then
      echo "$name: clean for ${seconds}s, ${runs:-?} runs"
    else
      echo "$name: FAULT (exit $status), see $log and $artifacts/"
    fi
  fi
  if [ $merge -eq 1 ] && [ $status -eq 0 ]; then
    local fresh=$build/merged/$name
    rm -rf "$fresh" && mkdir -p "$fresh"
    # Edges only (no hit counts): a corpus of tens to hundreds of inputs, not thousands.
    if nice -n 10 "$program" -merge=1 -use_counters=0 "$fresh" "$seed" "$work" >>"$build/logs/$name.merge.log" 2>&1; then
      keep_named "$seed" "$fresh"
      if ! scripts/fuzz-corpus.sh replace "$name" "$fresh"; then
        echo "$name: cannot pack the minimised corpus" >&2
        status=1
      fi
    else
      echo "$name: merge failed, see $build/logs/$name.merge.log"
      status=1
    fi
  fi
  return $status
}

failed=0
running=0
for name in "${targets[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [ $running -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
