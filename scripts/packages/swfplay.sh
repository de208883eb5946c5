#!/usr/bin/env bash
# swfplay's post-install step: the ko_KR.UTF-8 locale, so that the overlay's Korean messages can
# be shown and tested. Quiet and idempotent; skipped where the locale cannot be made.
set -uo pipefail
if locale -a 2>/dev/null | grep -qi '^ko_KR\.utf-\?8$'; then
  exit 0
fi
if ! command -v localedef >/dev/null 2>&1; then
  echo "swfplay.sh: localedef is missing; the Korean locale is not made" >&2
  exit 0
fi
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo localedef -i ko_KR -f UTF-8 ko_KR.UTF-8 >/dev/null 2>&1 ||
  echo "swfplay.sh: the ko_KR.UTF-8 locale could not be made" >&2
exit 0
