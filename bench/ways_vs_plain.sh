#!/usr/bin/env bash
# The ways of matching against the plain pass, on one table: app::run_pass, no
# screen (bench/pass_probe.cpp, as `quorvan replace` runs it without its
# backup copy), "Street" -> "St." in NOTES, plain, with ignore case, with
# whole words, with both, and as a pattern. Each run gets a fresh copy of the
# same table (the copy is not timed); the runs of the ways are interleaved.
# Prints each way's median pass time and its ratio to the plain pass; the
# goals are 1.5x for ignore case and whole words, 3x for a pattern.
#
#   bench/ways_vs_plain.sh [build-folder]   (default build-bench, RelWithDebInfo; REBUILD=0 skips the build)
#   RECORDS=1000000 bench/ways_vs_plain.sh    another size (default 10,000,000 = 1.3 GB)
#   RUNS=3 bench/ways_vs_plain.sh             runs of each way (default 1)
#   KIND=varied bench/ways_vs_plain.sh        the varied table (default uniform)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
if [ "${REBUILD:-1}" = 1 ] || [ ! -x "$build/bench/quorvan_pass_probe" ]; then
  { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF &&
    cmake --build "$build" --target quorvan_pass_probe quorvan_bench_table; } >/dev/null ||
    { echo "ways_vs_plain.sh: the build failed" >&2; exit 1; }
fi
command -v jq >/dev/null || { echo "ways_vs_plain.sh needs jq" >&2; exit 1; }
records=${RECORDS:-10000000}
runs=${RUNS:-1}
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/quorvan-ways-XXXXXX")
trap 'rm -rf "$work"' EXIT
kind=()
[ "${KIND:-uniform}" = varied ] && kind=(--varied)
"$build/bench/quorvan_bench_table" "${kind[@]}" "$records" "$work/SOURCE.DBF"

ways=(plain i w iw E iE)
declare -A times
for ((run = 1; run <= runs; run++)); do
  for way in "${ways[@]}"; do
    cp "$work/SOURCE.DBF" "$work/T.DBF"
    seconds=$("$build/bench/quorvan_pass_probe" ways "$way" "$work/T.DBF" | jq -r .pass_s)
    times[$way]="${times[$way]:-} $seconds"
    echo "run $run, $way: $seconds s" >&2
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
plain=$(echo "${times[plain]}" | median)
printf '%-8s %10s %8s\n' way "pass, s" "x plain"
for way in "${ways[@]}"; do
  t=$(echo "${times[$way]}" | median)
  awk -v w="$way" -v t="$t" -v p="$plain" 'BEGIN { printf "%-8s %10.3f %8.2f\n", w, t, t / p }'
done
