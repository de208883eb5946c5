#!/usr/bin/env bash
# Installs what is needed, builds, and plays the demo movie in swfplay. On a machine without a
# display the demo is played headless with swfrun instead, and its last frame is written as a PNG
# whose path is printed.
#
#   scripts/demo.sh            (SWF_DEMO_BUILD_DIR=<folder> uses an existing build folder instead)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SWF_DEMO_BUILD_DIR:-}"
if [ -z "$build" ]; then
  bash "$root/scripts/install-deps.sh"
  bash "$root/scripts/build.sh" normal
  build="$root/build/normal"
else
  cmake --build "$build" -j "${SWF_JOBS:-4}"
fi
player="$build/host/swfplay"
movie="$build/host/demo.swf"
run="$build/host/run"        # working folder: the system font and the message catalogue
orvo="$build/host/root"      # console root: /usr/orvo/imgflash, settings files
mkdir -p "$orvo/usr/orvo"

has_display=0
if [ "${SDL_VIDEODRIVER:-}" != "dummy" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  has_display=1
fi

if [ "$has_display" = 1 ]; then
  echo "demo: playing $movie in swfplay (Tab: menu, Escape: quit popup, X: choose)"
  cd "$run"
  # At exit swfplay starts the console's menu program, which this machine does not have.
  ORVO_ROOT="$orvo" "$player" "$movie" || true
else
  png="$build/host/demo-last-frame.png"
  "$build/tools/swfrun/swfrun" --frames 48 --png "$png" "$movie"
  echo "demo: no display; played headless with swfrun. Last frame: $png"
fi
