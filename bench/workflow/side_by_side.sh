#!/usr/bin/env bash
# Runs bench_workflow of this tree and of a reference version alternately, in one run on the same
# machine, and prints each figure of both side by side: the median over the rounds, every round's
# value, and the ratio of this tree's median to the reference's. A shared machine's load moves
# from minute to minute; alternating the two builds (in the order A B, then B A, and so on) lets
# both see the same load, so the ratio says what a change costs where the absolute figures cannot.
#
# Usage: bench/workflow/side_by_side.sh [--ref REV | --ref-program PATH] [--program PATH]
#                                       [--rounds R] [-- bench_workflow options]
#   --ref REV           the reference version; built (bench_workflow only, Release) in
#                       build/side-by-side/build-REV from a git worktree of REV checked out in
#                       build/side-by-side/src-REV (`git worktree remove` takes it away); default
#                       1210e73
#   --ref-program PATH  a bench_workflow already built from the reference
#   --program PATH      this tree's bench_workflow (default build/release/bench/workflow/...,
#                       built here when missing)
#   --rounds R          how many times each build runs (default 3)
# The bench_workflow options default to --sizes 500,1234 --repeats 3 (with the memory run).
# Each run's whole output is kept in build/side-by-side/logs/.
set -uo pipefail
cd "$(dirname "$0")/../.."

ref=1210e73
ref_program=""
program=""
rounds=3
bench_args=(--sizes 500,1234 --repeats 3)
while [ $# -gt 0 ]; do
  case "$1" in
    --ref) ref=$2; shift 2 ;;
    --ref-program) ref_program=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --) shift; bench_args=("$@"); break ;;
    *) echo "usage: $0 [--ref REV | --ref-program PATH] [--program PATH] [--rounds R] [-- bench options]" >&2
       exit 2 ;;
  esac
done

configure=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVEL_SANITIZER= -DNORVEL_WITH_TESTS=OFF
  -DNORVEL_WITH_FUZZ=OFF -DNORVEL_WITH_APP=ON -DNORVEL_WITH_BENCH=ON)
command -v ccache >/dev/null &&
  configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# Builds bench_workflow of the source tree $1 in $2; prints the program's path.
build_bench() {
  local source=$1 tree=$2
  [ -f "$tree/build.ninja" ] || cmake -S "$source" -B "$tree" "${configure[@]}" >/dev/null || return 1
  ninja -C "$tree" -j2 bench_workflow >/dev/null || return 1
  echo "$tree/bench/workflow/bench_workflow"
}

top=build/side-by-side
mkdir -p "$top/logs"
if [ -z "$program" ]; then
  program=$(build_bench . build/release) || { echo "side_by_side: this tree did not build" >&2; exit 2; }
fi
if [ -z "$ref_program" ]; then
  commit=$(git rev-parse --short "$ref^{commit}") || exit 2
  source="$top/src-$commit"
  [ -d "$source" ] || git worktree add --detach "$source" "$commit" >/dev/null || exit 2
  ref_program=$(build_bench "$source" "$top/build-$commit") ||
    { echo "side_by_side: $ref did not build" >&2; exit 2; }
fi

# One run: its RESULT lines become "build<TAB>round<TAB>what<TAB>value", the value being the
# figure after "=" when there is one (a ratio to the schedule) and the first number otherwise.
results=$top/logs/results.tsv
: >"$results"
run_one() {
  local name=$1 path=$2 round=$3
  local log="$top/logs/$name-$round.log"
  echo "side_by_side: round $round, $name, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  "$path" "${bench_args[@]}" >"$log" 2>&1
  awk -F'\t' -v name="$name" -v round="$round" '
    $1 == "RESULT" {
      value = $3
      if (index(value, " = ") > 0) value = substr(value, index(value, " = ") + 3)
      if (match(value, /-?[0-9]+(\.[0-9]+)?/)) print name "\t" round "\t" $2 "\t" substr(value, RSTART, RLENGTH)
    }' "$log" >>"$results"
  echo "side_by_side: round $round, $name done, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
}

for ((round = 1; round <= rounds; ++round)); do
  if ((round % 2 == 1)); then
    run_one ref "$ref_program" "$round"
    run_one new "$program" "$round"
  else
    run_one new "$program" "$round"
    run_one ref "$ref_program" "$round"
  fi
done

# A figure's name without the part that names how many runs made it, so both builds' lines meet.
awk -F'\t' '
  function key(what) { sub(/, median of [0-9]+/, "", what); return what }
  function median(list,   n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  {
    k = key($3)
    if (!(k in seen)) { seen[k] = 1; order[++count] = k }
    values[$1, k] = values[$1, k] (values[$1, k] == "" ? "" : " ") $4
  }
  END {
    printf "%-62s | %-24s | %-24s | %s\n", "figure (median of the rounds)", "reference", "this tree", "ratio"
    for (i = 1; i <= count; ++i) {
      k = order[i]
      r = values["ref", k]; n = values["new", k]
      mr = r == "" ? "" : median(r); mn = n == "" ? "" : median(n)
      ratio = (mr != "" && mn != "" && mr + 0 != 0) ? sprintf("%.2f", mn / mr) : "-"
      printf "%-62s | %-24s | %-24s | %s\n", k, (r == "" ? "-" : mr " (" r ")"), (n == "" ? "-" : mn " (" n ")"), ratio
    }
  }' "$results"
