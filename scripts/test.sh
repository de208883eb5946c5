#!/usr/bin/env bash
# Installs what is needed, builds both flavours and runs every test of the default run.
#   sanitizer flavour (ASan+UBSan, malloc-backed engine heap): unit and end-to-end tests
#   normal flavour (real engine heap): real-heap tests and the conformance runners
# Heavy checks (labels heavy, bench, tsan, perf) are run by hand: see README.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${SWF_JOBS:-$(nproc)}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" sanitize
# The normal flavour runs only the real-heap tests and the conformance runners: build what
# they need (every other test runs in the sanitizer flavour).
cmake -S "$root" -B "$root/build/normal" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
mapfile -t normal_targets < <(ninja -C "$root/build/normal" -t targets all | grep -oE '^[A-Za-z0-9_]+_realheap_tests(\[[0-9]+\])?:' | grep -oE '^[A-Za-z0-9_]+_realheap_tests' | grep -v '^cmake_' | sort -u)
bash "$root/scripts/build.sh" normal swfrun "${normal_targets[@]}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
# Tests remove what they make in the temporary folder: what is new there afterwards is named.
tmp_folder="${TMPDIR:-/tmp}"
{ ls -A "$tmp_folder" 2>/dev/null || true; } | LC_ALL=C sort > "$logs/tmp-before.txt"
echo "== sanitizer flavour: unit and end-to-end tests"
ctest --test-dir "$root/build/sanitize" -j "$jobs" --output-on-failure -LE 'realheap|conformance|heavy|bench|tsan|perf' \
  | tee "$logs/sanitize.log" || status=1
echo "== normal flavour: real-heap tests and conformance runners"
ctest --test-dir "$root/build/normal" -j "$jobs" --output-on-failure -L 'realheap|conformance' \
  | tee "$logs/normal.log" || status=1
# CTest counts a skipped test (one that finds no corpus, say) as passed: name each one.
mapfile -t skipped < <(sed -nE 's/^[[:space:]]*[0-9]+ - (.+) \((Skipped|Disabled)\)$/\1/p' "$logs"/*.log | sort -u)
# The first line a skipped test printed says why (e.g. "corpus not found: DIR").
skip_reason() {
  local log
  for log in "$root"/build/{sanitize,normal}/Testing/Temporary/LastTest.log; do
    [ -f "$log" ] || continue
    awk -v t="$1" '$0 ~ "^[0-9]+/[0-9]+ Test: " t "$" {on = 1; next}
                   on && /^Output:/ {getline; out = 1; next} out {print; exit}' "$log"
  done | head -n 1 || true
}
if [ ${#skipped[@]} -gt 0 ]; then
  echo "== skipped tests (${#skipped[@]}):"
  for t in "${skipped[@]}"; do
    reason="$(skip_reason "$t")"
    echo "  $t${reason:+: $reason}"
  done
else
  echo "== no test was skipped"
fi
{ ls -A "$tmp_folder" 2>/dev/null || true; } | LC_ALL=C sort > "$logs/tmp-after.txt"
mapfile -t left < <(LC_ALL=C comm -13 "$logs/tmp-before.txt" "$logs/tmp-after.txt")
if [ ${#left[@]} -gt 0 ]; then
  echo "== new in $tmp_folder after the tests (left by a test, or made by something else meanwhile): ${left[*]}"
else
  echo "== the tests left nothing in $tmp_folder"
fi
# In CI the corpus is beside the clone: a conformance runner that did not run is a failure.
if [ "${CI:-}" = "true" ]; then
  for runner in avm1_conformance visual_conformance; do
    if printf '%s\n' "${skipped[@]}" | grep -qx "$runner" || ! grep -qE "Test +#[0-9]+: $runner " "$logs/normal.log"; then
      echo "CI: the conformance runner $runner did not run (is the corpus in ../shared/corpus, or in SWF_CORPUS_DIR?)"
      status=1
    fi
  done
fi
exit $status
