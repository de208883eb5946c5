#!/usr/bin/env bash
# Plays one movie in swfplay, from any folder. swfplay expects the console's layout: its working
# folder holds the system font and the message catalogue (build/<flavour>/host/run) and ORVO_ROOT
# stands for the console's / with the overlay pictures and the settings files
# (build/<flavour>/host/root). This script sets both, so the menu and the popups have their
# pictures and the font engine's log (vf5.debug.txt) stays in the run folder.
#
#   scripts/play.sh MOVIE.swf
#   SWF_PLAY_BUILD_DIR=<build folder> scripts/play.sh MOVIE.swf   (default: build/normal)
#
# The exit status is swfplay's (0 when the movie was played and quit, 4 for a movie it cannot
# play, whose message says why; README lists them all), or 64 for an argument error of this
# script, a swfplay that is not built, or no display.
set -uo pipefail
own_error=64
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SWF_PLAY_BUILD_DIR:-$root/build/normal}"

usage() {
  echo "usage: scripts/play.sh MOVIE.swf"
  echo "Plays MOVIE.swf in swfplay ($build/host/swfplay). Keys: Tab menu, Escape quit popup,"
  echo "B choose/OK, X back/cancel, arrows, A Y L R game keys, + and - volume; the mouse is the pen."
}

if [ "$#" -eq 1 ] && { [ "$1" = "--help" ] || [ "$1" = "-h" ]; }; then
  usage
  exit 0
fi
if [ "$#" -ne 1 ]; then
  if [ "$#" -eq 0 ]; then echo "play.sh: no movie file given" >&2; else echo "play.sh: one movie file only" >&2; fi
  usage >&2
  exit "$own_error"
fi

player="$build/host/swfplay"
run="$build/host/run"        # working folder: the system font and the message catalogue
orvo="$build/host/root"      # console root: /usr/orvo/imgflash, settings files
if [ ! -x "$player" ] || [ ! -d "$run" ] || [ ! -d "$orvo" ]; then
  echo "play.sh: swfplay is not built in $build; build it with: bash scripts/build.sh normal swfplay" >&2
  exit "$own_error"
fi
# swfplay's SDL 1.2 opens its window through X11. Left to choose, SDL falls back to drawing in the
# terminal with characters when the X display cannot be opened: ask for X11 unless the caller
# chose a driver, so that a display that cannot be opened ends swfplay with its message.
if [ -z "${SDL_VIDEODRIVER:-}" ]; then
  if [ -z "${DISPLAY:-}" ]; then
    echo "play.sh: no display: DISPLAY is not set (swfplay opens its window through X11; SDL_VIDEODRIVER=dummy plays without a window)" >&2
    exit "$own_error"
  fi
  export SDL_VIDEODRIVER=x11
fi

# swfplay runs in its own working folder: the movie's path must not depend on ours.
movie="$(realpath -m -- "$1")"
mkdir -p "$orvo/usr/orvo"
(cd "$run" && ORVO_ROOT="$orvo" exec "$player" "$movie")
status=$?
case "$status" in
  0|3|4) ;;  # played, or swfplay has said what was wrong with the movie
  1) echo "play.sh: swfplay could not start SDL (the display ${DISPLAY:-} could not be opened?) or its font engine (status 1)" >&2 ;;
  2) echo "play.sh: swfplay could not set its 320x240 16-bit video mode (status 2)" >&2 ;;
  5) echo "play.sh: swfplay could not open its system font $run/HYUni_KVT_B_V1.01.ttf (status 5)" >&2 ;;
  *) echo "play.sh: swfplay ended with status $status" >&2 ;;
esac
exit "$status"
