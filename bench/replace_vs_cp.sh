#!/usr/bin/env bash
# The whole replace program against cp, in one run, on tables of 100,000 and
# 1,000,000 records ("Street" -> "St." in NOTES; 30% of the records hold it):
#   (a) cp of the table, and cp + fdatasync;
#   (b) app::REPLACE on the headless console with a key script (bench/replace_bench.cpp);
#   (c) the real binary in an 80x25 tmux pane driven by send-keys (bench/replace_tmux.py);
# then the times, the ratios (b)/(a) and (c)/(b), and the peak memory of (b) and (c).
#
#   bench/replace_vs_cp.sh [build-folder]   (default build-bench, the project's RelWithDebInfo)
#   BENCH_DIR=/mnt/share/tmp bench/replace_vs_cp.sh   to measure another disk
#   REPETITIONS=5 TMUX_RUNS=5 bench/replace_vs_cp.sh   more runs (defaults 3 and 3)
#   REBUILD=0 skips the build when both programs are there.
#
# Needs jq, /usr/bin/time (GNU time) and tmux besides the build's own tools.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
if [ ! -x "$build/bench/quorvan_bench" ] || [ ! -x "$build/quorvan" ] || [ "${REBUILD:-1}" = 1 ]; then
  log=$(mktemp)
  if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF &&
         cmake --build "$build" --target quorvan_bench quorvan; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    rm -f "$log"
    echo "replace_vs_cp.sh: the build failed" >&2
    exit 1
  fi
  rm -f "$log"
fi
bench="$build/bench/quorvan_bench"
quorvan="$build/quorvan"
for tool in jq tmux /usr/bin/time /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "replace_vs_cp.sh needs $tool" >&2; exit 1; }
done

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/quorvan-replace-vs-cp-XXXXXX")
trap 'rm -rf "$work"' EXIT
export QUORVAN_BENCH_DIR="$work"
results="$work/results.json"
reps=${REPETITIONS:-3}
tmux_runs=${TMUX_RUNS:-3}

echo "Building the tables and running (a) and (b), $reps times each..." >&2
"$bench" --benchmark_filter='BM_ReplaceProgram|BM_CpReplaceTable' --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true --benchmark_out="$results" --benchmark_out_format=json \
  >"$work/console.txt" 2>&1 || { cat "$work/console.txt" >&2; exit 1; }
if jq -e '[.benchmarks[] | select(.error_occurred)] | length > 0' "$results" >/dev/null; then
  jq -r '.benchmarks[] | select(.error_occurred) | "\(.name): \(.error_message)"' "$results" >&2
  exit 1
fi

median() {  # run name, counters... -> their medians (the time in ms); with one repetition, that run
  local name=$1
  shift
  local fields='.real_time'
  for c in "$@"; do fields+=", (.$c // 0)"; done
  jq -r --arg name "$name" ".benchmarks[] | select(.run_name == \$name and (.aggregate_name // \"median\") == \"median\")
    | [$fields] | @tsv" "$results"
}

# Peak memory of a whole process that runs the program once (the table is built already).
peak_kib() {
  /usr/bin/time -v "$bench" --benchmark_filter="BM_ReplaceProgram/$1/" --benchmark_min_time=0.001 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}

for n in 100000 1000000; do
  read -r cp <<<"$(median "BM_CpReplaceTable/records:$n/sync:0/real_time")"
  read -r cpsync <<<"$(median "BM_CpReplaceTable/records:$n/sync:1/real_time")"
  read -r whole backup pass close window write cue <<<"$(median "BM_ReplaceProgram/$n/manual_time" \
    backup_s pass_s close_s window_s write_s cue_s)"
  peak_b=$(peak_kib "$n")
  echo "Running (c), $tmux_runs times, on $n records..." >&2
  line=$(/usr/bin/python3 bench/replace_tmux.py "$quorvan" "$work/REPLACE$n.DBF" "$n" "$tmux_runs")
  eval "c_${line// / c_}"  # c_backup_s=... c_window_s=... and so on

  awk -v n="$n" -v cp="$cp" -v cs="$cpsync" -v whole="$whole" -v bk="$backup" -v pass="$pass" \
      -v cl="$close" -v win="$window" -v wr="$write" -v cue="$cue" -v pb="$peak_b" \
      -v cbk="$c_backup_s" -v cwin="$c_window_s" -v cwr="$c_write_s" -v ccpu="$c_cpu_s" \
      -v cself="$c_self_cpu_s" -v cchild="$c_child_cpu_s" \
      -v cbox="$c_box_s" -v ch="$c_hwm_kib" -v poll="$c_poll_ms" 'BEGIN {
    ms = 1000
    printf "\n%d records (%.0f MB)\n", n, (225 + 130 * n) / 1e6
    printf "  (a) cp %.1f ms, cp + fdatasync %.1f ms\n", cp, cs
    printf "  (b) headless: whole run %.1f ms; backup %.1f, pass %.1f, close %.1f ms; form to question %.1f,",
      whole, bk * ms, pass * ms, cl * ms, win * ms
    printf " to last write %.1f ms\n", wr * ms
    printf "      pass/cp %.2fx   (form to question)/cp %.2fx   (form to question)/(cp+sync) %.2fx   whole/cp %.2fx\n",
      pass * ms / cp, win * ms / cp, win * ms / cs, whole / cp
    printf "  (c) tmux: backup %.1f ms; form to question %.1f ms (the sound cue ~%.0f ms of it),",
      cbk * ms, cwin * ms, cue * ms
    printf " to last write %.1f ms;", cwr * ms
    printf " CPU %.0f ms (the program %.0f, its writer children %.0f)\n", ccpu * ms, cself * ms, cchild * ms
    printf "      (c)/(b): to last write %.2fx   form to question %.2fx   without the cue %.2fx   backup %.2fx\n",
      cwr / wr, cwin / win, (cwin - cue) / win, cbk / bk
    printf "  peak RSS: (b) %.1f MiB (a whole benchmark process)   (c) %.1f MiB (VmHWM of quorvan)\n",
      pb / 1024, ch / 1024
    printf "  (one capture of the pane took %.1f ms: the grain of the (c) times)\n", poll
  }'
done
cat <<'EOF'

(a) cp of the table as a process (the page cache holds it); + fdatasync of the copy.
(b) app::REPLACE on the headless console and its virtual clock, from start-up to the closing banner:
    backup  = filter's Enter to the form: the backup copy (synced), the exclusive open;
    pass    = the form's keys to the last record's key poll (the check of the form, every record);
    close   = last record to "Do another replacement?": write back + fdatasync (the cue takes no time);
    to last write = the form's keys to the table's mtime (coarse: a few ms early), in (b) and (c) alike.
(c) build/quorvan in tmux (80x25, TERM=xterm-256color, QUORVAN_SOUND=off, QUORVAN_ANIMATION=0):
    times from the moment the key is sent to the moment a capture of the pane shows the next screen;
    form to question also holds the sound cue before the question (3 tones of a clock tick each, waited
    out in real time even with the sound off; ~ is its length on the virtual clock of (b)).
    CPU: user + system over form to question, of quorvan and of the writer children it reaped (the
    engine writes each block through a child of its own), from /proc/PID/stat, in clock ticks (10 ms).
Medians of the runs.
EOF
