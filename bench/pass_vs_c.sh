#!/usr/bin/env bash
# The replace job done every way we have, side by side with a hand-written C
# loop, on tables of 100,000, 1,000,000 and 10,000,000 records (10M = 1.3 GB),
# uniform and varied (bench/bench_table.h): "Street" -> "St." in NOTES, in
# place. One table of seconds, x the C loop, CPU and peak memory, for:
#   C loop + fdatasync   bench/c_loop.c: pread/pwrite in 8 MiB blocks, fdatasync at the end (the plain loop)
#   tuned C loop         the same with the write-back of each block started as it is written
#                        (sync_file_range, as the engine does): the yardstick of the goals
#   cp, cp + fdatasync   a copy of the table, as much as a backup costs
#   engine alone         the table engine by itself (bench/passes.hpp, bench/pass_probe.cpp)
#   pass, no screen      app::run_pass as the command line runs it, without its backup copy; and with
#                        the filter 'STREET' $ UPPER(NOTES)
#   headless             `quorvan replace TABLE NOTES Street St. --overwrite-backup` as a whole
#                        process (backup copy included), the part after its backup, the same with -f,
#                        and --dry-run
#   pass on UTF-8, 1252  the pass, plain and with the filter, on a copy of the table a .cpg file gives
#                        that page (the table's text is ASCII: the same bytes come out)
#   in tmux              the real program on its screens (bench/replace_tmux.py), uniform table only,
#                        and once on 1,000 records for its fixed part (the cue and the question)
# then the figures against the team's goals at each size. Each way runs as a
# process of its own, the runs interleaved; every way's output is compared with
# the C loop's. Tables larger than a third of the free space are skipped, with
# a note.
#
#   bench/pass_vs_c.sh [build-folder]      (default build-bench, RelWithDebInfo; built unless REBUILD=0)
#   SIZES=100000,1000000 bench/pass_vs_c.sh   other sizes (default 100000,1000000,10000000)
#   RUNS=7 bench/pass_vs_c.sh                 runs of each way per table (default 5)
#   TMUX_RUNS=0 bench/pass_vs_c.sh            no tmux runs (default 3 per size)
#   KINDS=uniform bench/pass_vs_c.sh          one kind of table (default uniform,varied)
#   PAGES= bench/pass_vs_c.sh                 no runs on other code pages (default UTF-8,1252)
#   BENCH_DIR=/mnt/share/tmp bench/pass_vs_c.sh   the tables on another disk
#
# Takes 10 to 15 minutes with the defaults (SIZES=100000,1000000 RUNS=3
# TMUX_RUNS=0 for a look in half a minute). Progress goes to stderr, the table
# to stdout. Needs python3 (and tmux for the tmux rows) besides the build's tools.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
targets="quorvan quorvan_c_loop quorvan_pass_probe quorvan_bench_table quorvan_measure"
if [ "${REBUILD:-1}" = 1 ] || [ ! -x "$build/bench/quorvan_measure" ]; then
  log=$(mktemp)
  # shellcheck disable=SC2086
  if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF &&
         cmake --build "$build" --target $targets; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    rm -f "$log"
    echo "pass_vs_c.sh: the build failed (bench/ needs Google Benchmark installed to be configured)" >&2
    exit 1
  fi
  rm -f "$log"
fi
command -v python3 >/dev/null || { echo "pass_vs_c.sh needs python3" >&2; exit 1; }
tmux_runs=${TMUX_RUNS:-3}
if [ "$tmux_runs" != 0 ] && ! command -v tmux >/dev/null; then
  echo "pass_vs_c.sh: no tmux, so no tmux rows" >&2
  tmux_runs=0
fi

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/quorvan-pass-vs-c-XXXXXX")
trap 'rm -rf "$work"' EXIT
df -h "$work" | tail -n 1 | awk '{ print "free space in the tables'"'"' folder: " $4 " of " $2 }' >&2
python3 bench/pass_vs_c.py "$build" "$work" "${SIZES:-100000,1000000,10000000}" "${RUNS:-5}" "$tmux_runs" \
  "${KINDS:-uniform,varied}" "${PAGES-UTF-8,1252}"
