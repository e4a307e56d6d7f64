#!/usr/bin/env bash
# Builds the release tree, runs every benchmark (the chapter pipeline, the task pool, the site pace
# in virtual time, and the whole tool in its real window against the demo site on a loopback
# address) and prints one table: what, measured, target, pass/fail. The full output of each
# benchmark is kept next to the build.
# Usage: scripts/bench.sh [bench_workflow options, e.g. --repeats 5]
#        (NORVEL_PROTECTED_REPEATS sets bench_protected's repeats; 3 by default)
# Exit code: 0 when every target is met, 1 when one is missed, 2 when a benchmark could not run.
set -uo pipefail
cd "$(dirname "$0")/.."

build=build/release
workflow_args=("$@")
scripts/setup.sh "$build" -DCMAKE_BUILD_TYPE=Release -DNORVEL_SANITIZER= \
  -DNORVEL_WITH_TESTS=OFF -DNORVEL_WITH_FUZZ=OFF -DNORVEL_WITH_APP=ON -DNORVEL_WITH_BENCH=ON ||
  exit 2
logs=$build/bench-logs
mkdir -p "$logs"

rows=()  # what|measured|target|verdict
status=0
add_row() {
  rows+=("$1|$2|$3|$4")
  [ "$4" = pass ] || status=$(( status > 1 ? status : 1 ))
}

# Runs one benchmark (the command after the log's name and the table's name for it), keeps its
# output in the log, and takes its RESULT lines into the table; a benchmark that printed none, or
# could not run, is a row that says so.
take_results() {
  local log=$logs/$1.log name=$2
  shift 2
  "$@" >"$log" 2>&1
  local rc=$? found=0
  while IFS=$'\t' read -r tag what measured target verdict; do
    [ "$tag" = RESULT ] || continue
    found=1
    add_row "$what" "$measured" "$target" "$verdict"
  done <"$log"
  if [ "$found" -eq 0 ] || [ "$rc" -ge 2 ]; then
    add_row "$name" "did not run (see $log)" "" "FAIL"
    status=2
  fi
}

echo "bench: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the start"

echo "bench: chapter pipeline (bench_extract)"
if "$build/bench/extract/bench_extract" >"$logs/bench_extract.log" 2>&1; then
  mbs=$(sed -n 's/^pipeline: \([0-9.]*\) MB\/s.*/\1/p' "$logs/bench_extract.log")
  if [ -n "$mbs" ]; then
    verdict=$(awk -v v="$mbs" 'BEGIN { print (v >= 40) ? "pass" : "FAIL" }')
    add_row "chapter pipeline, 30 KB page, one core" "$mbs MB/s" ">= 40 MB/s" "$verdict"
  else
    add_row "chapter pipeline" "no result" ">= 40 MB/s" "FAIL"
    status=2
  fi
else
  add_row "chapter pipeline" "did not run" ">= 40 MB/s" "FAIL"
  status=2
fi

echo "bench: task pool (pool_bench)"
take_results pool_bench "task pool" "$build/bench/pool/pool_bench"

echo "bench: the site pace in virtual time (bench_pacer; seconds)"
take_results bench_pacer "site pace in virtual time" "$build/bench/pacer/bench_pacer"

echo "bench: the whole tool (bench_workflow; a few minutes)"
take_results bench_workflow "whole tool" "$build/bench/workflow/bench_workflow" "${workflow_args[@]}"

echo "bench: sites that limit their visitors (bench_protected, real nginx; several minutes)"
protected_args=()
[ -z "${NORVEL_PROTECTED_REPEATS:-}" ] || protected_args=(--repeats "$NORVEL_PROTECTED_REPEATS")
take_results bench_protected "sites that limit their visitors" "$build/bench/protected/bench_protected" "${protected_args[@]}"

echo
printf '%-62s | %-50s | %-14s | %s\n' what measured target result
printf '%s\n' "$(printf '%.0s-' {1..140})"
for row in "${rows[@]}"; do
  IFS='|' read -r what measured target verdict <<<"$row"
  printf '%-62s | %-50s | %-14s | %s\n' "$what" "$measured" "$target" "$verdict"
done
echo
echo "bench: load $(cut -d' ' -f1-3 /proc/loadavg) at the end; logs in $logs"
exit "$status"
