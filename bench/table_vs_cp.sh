#!/usr/bin/env bash
# The table loops against cp, in one run (bench/table_bench.cpp): on the
# uniform and the varied table (bench/bench_table.h) of 100,000 and 1,000,000
# records, "Street" -> "St." in NOTES in every record, written back in place
# and closed with fdatasync, by
#   engine alone   the table engine by itself (the work area's typed API, no
#                  operands, no watcher): what the engine gives
#   the pass       app::run_pass, no screen: the loop `quorvan replace` runs
#                  (without its backup copy), with its watcher's cost
# next to cp of the same file (and cp + fdatasync of the copy); prints the
# times, the ratios and the peak memory.
#
#   bench/table_vs_cp.sh [build-folder]   (default build-bench, the project's RelWithDebInfo)
#   BENCH_DIR=/mnt/share/tmp bench/table_vs_cp.sh   to measure another disk
#   QUORVAN_BENCH_RECORDS=1000000,10000000 bench/table_vs_cp.sh   other sizes
#   REPETITIONS=9 bench/table_vs_cp.sh   more runs (default 5); REBUILD=0 skips the build
#
# bench/pass_vs_c.sh makes the fuller comparison (the C yardstick, the command
# line, the filter, 10M records). Needs jq and /usr/bin/time (GNU time).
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
export QUORVAN_BENCH_RECORDS=${QUORVAN_BENCH_RECORDS:-100000,1000000}
results="$work/results.json"
reps=${REPETITIONS:-5}

"$bench" --benchmark_filter='BM_EngineAlone|BM_Pass/|BM_CpTable' --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true --benchmark_out="$results" --benchmark_out_format=json \
  >"$work/console.txt" 2>&1 || { cat "$work/console.txt" >&2; exit 1; }
if jq -e '[.benchmarks[] | select(.error_occurred)] | length > 0' "$results" >/dev/null; then
  jq -r '.benchmarks[] | select(.error_occurred) | "\(.name): \(.error_message)"' "$results" >&2
  exit 1
fi

stat_of() {  # run name, aggregate -> "real_time pass_s close_sync_s" (ms, s, s)
  jq -r --arg name "$1" --arg agg "$2" '.benchmarks[] | select(.run_name == $name and .aggregate_name == $agg)
    | "\(.real_time) \(.pass_s // 0) \(.close_sync_s // 0)"' "$results"
}

# Peak memory of a whole process that runs the loop once (the table is built already).
peak_kib() {
  /usr/bin/time -v "$bench" --benchmark_filter="^$1\$" --benchmark_min_time=0.001 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}

printf '%-9s %-8s %-13s %9s %9s %9s %7s  %8s %10s %9s\n' records table loop whole "open+pass" close spread \
  "x cp" "x cp+sync" "peak RSS"
for n in ${QUORVAN_BENCH_RECORDS//,/ }; do
  read -r cp _ <<<"$(stat_of "BM_CpTable/records:$n/sync:0/real_time" median)"
  read -r cpsync _ <<<"$(stat_of "BM_CpTable/records:$n/sync:1/real_time" median)"
  printf '%-9d %-8s %-13s %7.1fms %9s %9s %7s  %8s %10s\n' "$n" - cp "$cp" - - - - -
  printf '%-9d %-8s %-13s %7.1fms %9s %9s %7s  %8s %10s\n' "$n" - "cp+fdatasync" "$cpsync" - - - - -
  for varied in 0 1; do
    for loop in EngineAlone Pass; do
      name="BM_$loop/records:$n/varied:$varied/real_time"
      read -r whole pass close <<<"$(stat_of "$name" median)"
      read -r sd _ <<<"$(stat_of "$name" stddev)"
      peak=$(peak_kib "BM_$loop/records:$n/varied:$varied/real_time")
      awk -v n="$n" -v t="$([ $varied = 1 ] && echo varied || echo uniform)" \
          -v l="$([ $loop = Pass ] && echo "the pass" || echo "engine alone")" -v w="$whole" -v p="$pass" \
          -v c="$close" -v sd="$sd" -v cp="$cp" -v cs="$cpsync" -v k="$peak" 'BEGIN {
        printf "%-9d %-8s %-13s %7.1fms %7.1fms %7.1fms %6.1f%%  %7.2fx %9.2fx %6.1fMiB\n",
          n, t, l, w, p * 1000, c * 1000, 100 * sd / w, w / cp, w / cs, k / 1024 }'
    done
  done
done
cat <<EOF

engine alone = the table engine by itself (bench::engine_alone): the work area's typed API, string_view::find.
the pass     = app::run_pass with the command line's watcher cost, no screen (bench::headless_pass): what
               \`quorvan replace\` runs, without its backup copy.
whole = open + pass (every record read, replaced, written back) + close (last window, date, fdatasync).
cp does not wait for the disk; cp+fdatasync does (fdatasync of the copy), as the close does.
Medians of $reps runs; spread = their standard deviation / the median. Peak RSS is of a whole
benchmark process that runs the loop (the table already built).
EOF
