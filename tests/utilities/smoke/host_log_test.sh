#!/usr/bin/env bash
# The host's system log stays out of the sandbox's reach. Where /dev/log is a
# socket of the host (journald's is a link into /run, other syslog daemons bind
# it in /dev), the utilities' syslog lines must not arrive there. As root, in a
# private mount namespace whose /dev is an overlay of the real one, a listener
# on /dev/log stands for the host's log: it must hear a probe, then nothing
# while the smoke test runs the utilities (hotplugd logs every answer).
#
#   host_log_test.sh PROGRAM_DIR ART_DIR HAVE_DEVSEAM   (utilities_smoke.sh's arguments)
# Exits 77 (skipped) without root or without namespaces.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../../scripts/utility-sandbox.sh"

if [ "${1:-}" != --outer ]; then
  [ "$(id -u)" -eq 0 ] || { echo "skipped: a stand-in for the host's /dev/log needs root"; exit 77; }
  sandbox_available || { echo "skipped: $sandbox_unavailable_reason"; exit 77; }
  exec unshare -m --propagation private bash "$0" --outer "$@"
fi
shift
fail() { echo "FAIL: $*" >&2; exit 1; }

# Everything of this test lives on a tmpfs over /run of this namespace.
mount -n -t tmpfs tmpfs /run
work=/run/host_log_test
mkdir -p "$work/upper" "$work/work" "$work/dev"
mount -n -t overlay overlay -o "lowerdir=/dev,upperdir=$work/upper,workdir=$work/work" "$work/dev" \
  || { echo "skipped: no overlay of /dev here"; exit 77; }
received="$work/received.txt"
: > "$received"
python3 - "$work/dev/log" "$received" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
with open(sys.argv[2], "a", buffering=1) as out:
    while True:
        out.write(s.recv(65536).decode("utf-8", "replace").rstrip("\n") + "\n")
PY
listener=$!
trap 'kill "$listener" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -S "$work/dev/log" ] && break; sleep 0.1; done
mount -n --move "$work/dev" /dev

# The stand-in hears what is sent to /dev/log.
python3 -c 'import socket; s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM); s.connect("/dev/log"); s.send(b"<14>probe")'
for _ in $(seq 50); do grep -q probe "$received" && break; sleep 0.1; done
grep -q probe "$received" || fail "the stand-in for the host's log heard nothing"
: > "$received"

bash "$here/utilities_smoke.sh" "$@" || fail "the smoke test failed under a host /dev/log socket"
sleep 0.5
[ ! -s "$received" ] || { sed 's/^/  | /' "$received" >&2; fail "the utilities' log lines reached the host's /dev/log"; }
echo "the host's /dev/log heard nothing from the sandbox"
