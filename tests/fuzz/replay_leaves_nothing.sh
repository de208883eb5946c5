#!/usr/bin/env bash
# Runs a replay program with a temporary folder of its own (TMPDIR) and fails when the run leaves
# anything in it: the scratch folders of the test host and of the fuzz targets go with the process.
#
#   replay_leaves_nothing.sh PROGRAM [INPUTS...]
set -euo pipefail
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
TMPDIR="$tmp" "$@"
left="$(ls -A "$tmp")"
if [ -n "$left" ]; then
  echo "FAIL: the replay left in its temporary folder: $(tr '\n' ' ' <<< "$left")" >&2
  exit 1
fi
