#!/usr/bin/env bash
# Configures and builds one flavour: normal (build/normal) or sanitize (build/sanitize).
# Further arguments name the targets to build (default: all).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
flavour="${1:-normal}"
shift || true
jobs="${SWF_JOBS:-$(nproc)}"
case "$flavour" in
  normal)   opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  sanitize) opts=(-DCMAKE_BUILD_TYPE=Debug -DSWF_SANITIZE=ON -DSWF_ENGINE_MALLOC_HEAP=ON) ;;
  *) echo "usage: build.sh [normal|sanitize]" >&2; exit 1 ;;
esac
dir="$root/build/$flavour"
cmake -S "$root" -B "$dir" -G Ninja "${opts[@]}" >/dev/null
if [ "$#" -gt 0 ]; then
  cmake --build "$dir" -j "$jobs" --target "$@"
else
  cmake --build "$dir" -j "$jobs"
fi
