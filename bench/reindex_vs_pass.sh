#!/usr/bin/env bash
# The rebuild of an index over the benchmark table against the pass over the
# same table, in one run (bench/index_bench.cpp, bench/table_bench.cpp): the
# uniform table of 1,000,000 records, four indexes (NDX UPPER(NAME), NDX
# AMOUNT, NTX NAME, NTX AMOUNT), each rebuilt from its header to the new file
# synced and renamed; the pass is BM_Pass, "Street" -> "St." in NOTES.
# Prints the medians and each rebuild as a multiple of the pass.
#
#   bench/reindex_vs_pass.sh [build-folder]   (default build-bench, RelWithDebInfo)
#   QUORVAN_BENCH_RECORDS=100000 bench/reindex_vs_pass.sh   another size
#   REPETITIONS=15 bench/reindex_vs_pass.sh   more runs (default 9); REBUILD=0 skips the build
# Needs jq.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
if [ ! -x "$build/bench/quorvan_bench" ] || [ "${REBUILD:-1}" = 1 ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" --target quorvan_bench >/dev/null || { echo "reindex_vs_pass.sh: the build failed" >&2; exit 1; }
fi
command -v jq >/dev/null || { echo "reindex_vs_pass.sh needs jq" >&2; exit 1; }

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/quorvan-reindex-XXXXXX")
trap 'rm -rf "$work"' EXIT
export QUORVAN_BENCH_DIR="$work"
records=${QUORVAN_BENCH_RECORDS:-1000000}
export QUORVAN_BENCH_RECORDS=$records
results="$work/results.json"

"$build/bench/quorvan_bench" --benchmark_filter="BM_Rebuild/records:$records/|BM_Pass/records:$records/varied:0" \
  --benchmark_repetitions="${REPETITIONS:-9}" --benchmark_report_aggregates_only=true \
  --benchmark_out="$results" --benchmark_out_format=json >"$work/console.txt" 2>&1 ||
  { cat "$work/console.txt" >&2; exit 1; }

jq -r --arg n "$records" '
  [.benchmarks[] | select(.aggregate_name == "median")] as $m
  | ($m[] | select(.run_name | startswith("BM_Pass/")) | .real_time) as $pass
  | "pass over \($n) records: \($pass | . * 10 | round / 10) ms",
    ($m | map(select(.run_name | startswith("BM_Rebuild/"))) | sort_by(.run_name) | .[]
     | (.run_name | capture("key:(?<k>[0-9])").k | tonumber) as $k
     | (["NDX UPPER(NAME)", "NDX AMOUNT", "NTX NAME", "NTX AMOUNT"][$k]) as $what
     | "rebuild \($what): \(.real_time | . * 10 | round / 10) ms = \(.real_time / $pass | . * 100 | round / 100) x the pass")
' "$results"
