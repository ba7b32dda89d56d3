#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs them side by
# side for the given seconds each (default 60), then prints each target's
# executions and coverage features. Crash inputs land in
# build-fuzz/fuzz-artifacts/<target>/; copy the ones worth keeping to
# tests/fuzz/regressions/<target>/.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build-fuzz
targets=(table expr mem keys)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQUORVAN_FUZZ=ON -DQUORVAN_WERROR=OFF \
  -DQUORVAN_BENCH=OFF -DBUILD_TESTING=ON >/dev/null
ninja -C "$build" "${targets[@]/#/fuzz_}" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local t=$1
  local work=$build/fuzz-work/$t  # the growing corpus; the seeds stay as they are
  local artifacts=$build/fuzz-artifacts/$t
  mkdir -p "$work" "$artifacts"
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -artifact_prefix="$artifacts/" "$work" "$here/corpus/$t" >"$build/fuzz-work/$t.log" 2>&1
}

declare -A pid
for t in "${targets[@]}"; do
  run_one "$t" &
  pid[$t]=$!
done

status=0
for t in "${targets[@]}"; do
  rc=0
  wait "${pid[$t]}" || rc=$?
  log=$build/fuzz-work/$t.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  features=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  printf '%-6s executions %-10s features %-6s coverage %-6s' "$t" "${runs:-?}" "${features:-?}" "${cov:-?}"
  if [ "$rc" -ne 0 ]; then
    status=1
    printf '  FAILED (exit %d), see %s\n' "$rc" "$log"
  else
    printf '\n'
  fi
done
exit $status
