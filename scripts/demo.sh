#!/usr/bin/env bash
# Installs what is needed, builds only what the demo needs (swfplay, its run folders and the demo
# movie; swfrun instead of swfplay when there is no display) and plays the demo movie in swfplay
# through scripts/play.sh. On a machine without a display the demo is played headless with swfrun
# instead, and its last frame is written as a PNG whose path is printed.
#
# The build's output goes to a log file (build/normal/demo-build.log); its progress is shown as it
# goes (ninja's step counter on one line on a terminal, a line every few seconds otherwise) and a
# short summary is printed.
# Exit status: 0 when the demo played; non-zero when the build failed or swfplay could not open
# its window (the reason is printed).
#
#   scripts/demo.sh            (SWF_DEMO_BUILD_DIR=<folder> uses an existing build folder instead)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

has_display=0
if [ "${SDL_VIDEODRIVER:-}" != "dummy" ] && [ -n "${DISPLAY:-}" ]; then
  has_display=1
fi
targets=(swfplay swfplay_demo)
[ "$has_display" = 1 ] || targets=(swfrun swfplay_demo)

build="${SWF_DEMO_BUILD_DIR:-}"
if [ -z "$build" ]; then
  bash "$root/scripts/install-deps.sh"
  build="$root/build/normal"
  build_cmd=(bash "$root/scripts/build.sh" normal "${targets[@]}")
else
  build_cmd=(cmake --build "$build" -j "${SWF_JOBS:-$(nproc)}" --target "${targets[@]}")
fi
mkdir -p "$build"
log="$build/demo-build.log"
echo "demo: building ${targets[*]} in $build (the first build takes a few minutes; log: $log)"

# Reads the build's output and shows how far it is: ninja's "[N/M] what" lines, on one line that
# is rewritten on a terminal, else as a line every $progress_every seconds. Ninja first re-checks
# the globbed source folders (and may re-run CMake) as a pass of its own, counted "[0/2]": that
# count is not the build's, so those lines are not shown.
progress_every=5
regenerating='^\[[0-9]+/[0-9]+\] (Re-checking globbed directories|Re-running CMake)'
progress() {
  local line step="" what="" shown=-1000000 width=78
  if [ -t 1 ]; then
    while IFS= read -r line; do
      [[ "$line" =~ $regenerating ]] && continue
      [[ "$line" =~ ^\[([0-9]+/[0-9]+)\]\ (.*)$ ]] || continue
      printf '\r\033[K%s' "$(printf 'demo: [%s] %s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" | cut -c "1-$width")"
      step=1
    done
    [ -z "$step" ] || printf '\r\033[K'
  else
    while IFS= read -r line; do
      [[ "$line" =~ $regenerating ]] && continue
      [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
      step="${BASH_REMATCH[1]}" what="${BASH_REMATCH[2]}"
      if [ $((SECONDS - shown)) -ge "$progress_every" ]; then
        echo "demo: build step $step of $what ($((SECONDS - start)) s)"
        shown=$SECONDS
      fi
    done
  fi
}

start=$SECONDS
if ! "${build_cmd[@]}" 2>&1 | tee "$log" | progress; then
  echo "demo: the build failed; the end of its log ($log):" >&2
  tail -n 25 "$log" >&2
  exit 1
fi
steps=$(grep -E '^\[[0-9]+/[0-9]+\]' "$log" | grep -cvE "$regenerating" || true)
echo "demo: built in $((SECONDS - start)) s ($steps build steps; warnings: $(grep -c 'warning:' "$log" || true))"

movie="$build/host/demo.swf"
if [ "$has_display" = 1 ]; then
  echo "demo: playing $movie in swfplay (Tab: menu, Escape: quit popup, B: choose/OK, X: back/cancel)"
  status=0
  SWF_PLAY_BUILD_DIR="$build" bash "$root/scripts/play.sh" "$movie" || status=$?
  if [ "$status" != 0 ]; then
    echo "demo: swfplay could not play the demo (status $status); DISPLAY is ${DISPLAY:-not set}." >&2
    echo "demo: without a window, play it headless: SDL_VIDEODRIVER=dummy bash scripts/demo.sh" >&2
    exit "$status"
  fi
else
  png="$build/host/demo-last-frame.png"
  "$build/tools/swfrun/swfrun" --frames 48 --png "$png" "$movie"
  echo "demo: no display; played headless with swfrun. Last frame: $png"
fi
