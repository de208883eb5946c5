#!/usr/bin/env bash
# Installs what is needed, builds, and plays the demo movie.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" normal
echo "demo: the player is not built yet; the build succeeded."
