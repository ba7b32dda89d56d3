#!/usr/bin/env bash
# The replace pass against cp, in one run: builds tables of 100,000 and
# 1,000,000 records (NAME C30, CITY C20, NOTES C60, AMOUNT N10.2, BORN D8,
# ACTIVE L1; 30% of NOTES hold "Street"), times a full rewrite of NOTES with
# the engine ("Street" -> "St." in every record, written back, closed with
# fdatasync) and cp of the same file, and prints the ratio and peak memory.
#
#   bench/table_vs_cp.sh [build-folder]   (default build-bench, the project's RelWithDebInfo)
#   BENCH_DIR=/mnt/share/tmp bench/table_vs_cp.sh   to measure another disk
#
# Needs jq and /usr/bin/time (GNU time) besides the build's own tools.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
if [ ! -x "$build/bench/quorvan_bench" ] || [ "${REBUILD:-1}" = 1 ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" --target quorvan_bench >/dev/null || { echo "table_vs_cp.sh: the build failed" >&2; exit 1; }
fi
bench="$build/bench/quorvan_bench"
command -v jq >/dev/null || { echo "table_vs_cp.sh needs jq" >&2; exit 1; }

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/quorvan-table-vs-cp-XXXXXX")
trap 'rm -rf "$work"' EXIT
export QUORVAN_BENCH_DIR="$work"
results="$work/results.json"
reps=${REPETITIONS:-5}

"$bench" --benchmark_filter='BM_TableRewrite|BM_CpTable' --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true --benchmark_out="$results" --benchmark_out_format=json \
  >"$work/console.txt" 2>&1 || { cat "$work/console.txt" >&2; exit 1; }

median() {  # benchmark run name -> "real_time pass_s close_sync_s peak_rss_MiB" of its median, in ms / MiB
  jq -r --arg name "$1" '.benchmarks[] | select(.run_name == $name and .aggregate_name == "median")
    | "\(.real_time) \(.pass_s // 0) \(.close_sync_s // 0) \(.peak_rss_MiB // 0)"' "$results"
}

# Peak memory of a whole process that builds the table and runs one pass.
peak_kib() {
  /usr/bin/time -v "$bench" --benchmark_filter="BM_TableRewrite/$1/" --benchmark_min_time=0.01 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}

printf '%-9s %9s %9s %9s %9s %9s  %8s %8s %11s %9s\n' records rewrite pass close cp cp+sync \
  "rw/cp" "pass/cp" "rw/cp+sync" "peak RSS"
for n in 100000 1000000; do
  read -r rewrite pass close _ <<<"$(median "BM_TableRewrite/$n/real_time")"
  read -r cp _ <<<"$(median "BM_CpTable/records:$n/sync:0/real_time")"
  read -r cpsync _ <<<"$(median "BM_CpTable/records:$n/sync:1/real_time")"
  peak=$(peak_kib "$n")
  awk -v n="$n" -v r="$rewrite" -v p="$pass" -v c="$close" -v cp="$cp" -v cs="$cpsync" -v k="$peak" 'BEGIN {
    printf "%-9d %7.1fms %7.1fms %7.1fms %7.1fms %7.1fms  %7.2fx %7.2fx %10.2fx %6.1fMiB\n",
      n, r, p * 1000, c * 1000, cp, cs, r / cp, p * 1000 / cp, r / cs, k / 1024 }'
done
echo
echo "rewrite = pass (open, read, replace, write back) + close (last window, date, fdatasync)."
echo "cp does not wait for the disk; cp+sync does (fdatasync of the copy), as the close does."
echo "Medians of $reps runs; peak RSS is of a whole process that builds the table and rewrites it."
