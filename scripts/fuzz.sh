#!/usr/bin/env bash
# Long fuzzing sessions with libFuzzer over the fuzz targets of tests/fuzz.
#
#   scripts/fuzz.sh [--build DIR] [--seconds N] [--jobs N] [TARGET...]
#
# Configures and builds DIR (default build/fuzz) with clang 14 and -DSWF_FUZZ=ON when it is not
# there yet, then fuzzes each TARGET (default: all) for N seconds (default 600), one after the
# other, with up to --jobs targets at once (default 1). Each target starts from the committed
# seeds and regression inputs and its own growing corpus (DIR/fuzz-corpus/TARGET); what it finds
# (crash-*, leak-*, timeout-*, oom-*) is kept in fuzz-findings/TARGET/ at the top of the tree,
# with the log, and fuzzing goes on. A finding that is mended goes into tests/fuzz/regress/TARGET/ so CI replays it.
# Exit status: 0 when no target found anything, 1 otherwise.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"
seconds=600
jobs=1
targets=()
all=(movie action sol http png gif jpeg xml truetype csp ini)
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

if [ ! -f "$build/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSWF_FUZZ=ON >/dev/null
fi
ninja -C "$build" $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# One target: fuzz, then report executions per second, coverage and findings.
run_one() {
  local name="$1"
  local exe="$build/tests/fuzz/fuzz_$name"
  local corpus="$build/fuzz-corpus/$name"
  local findings="$root/fuzz-findings/$name"
  mkdir -p "$corpus" "$findings"
  local dict=()
  case "$name" in movie|action) dict=(-dict="$root/tests/fuzz/seeds/swf.dict") ;; esac
  local inputs=("$corpus" "$root/tests/fuzz/seeds/$name")
  [ -d "$root/tests/fuzz/regress/$name" ] && inputs+=("$root/tests/fuzz/regress/$name")
  local log="$findings/fuzz.log"
  local status=0
  # Fork mode with one worker: a finding is kept and fuzzing goes on to the end of the time.
  "$exe" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds" -timeout=60 \
    -rss_limit_mb=4096 -max_len=65536 -artifact_prefix="$findings/" "${dict[@]}" "${inputs[@]}" >"$log" 2>&1 || status=$?
  local last runs rate cov
  last=$(grep -E '^#[0-9]+: cov: ' "$log" | tail -1 || true)
  runs=$(echo "$last" | grep -oE '^#[0-9]+' | tr -d '#')
  rate=$(echo "$last" | grep -oE 'exec/s [0-9]+' | grep -oE '[0-9]+')
  cov=$(echo "$last" | grep -oE 'cov: [0-9]+ ft: [0-9]+')
  local found
  # Slow units (the slowest inputs so far, e.g. a script stopped by the action limit) are no faults.
  found=$(find "$findings" -maxdepth 1 -type f ! -name fuzz.log ! -name "slow-unit-*" | wc -l)
  echo "fuzz $name: ${runs:-0} runs in ${seconds}s (${rate:-0}/s), ${cov:-cov: ?}, findings: $found (exit $status)"
  [ "$found" -eq 0 ] && [ "$status" -eq 0 ]
}

failed=0
running=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
