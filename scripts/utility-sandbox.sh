# The sandbox the console utilities run in on a desktop (sourced by
# scripts/try-utility.sh and tests/utilities/smoke/utilities_smoke.sh).
#
# The utilities act on the machine: they run mount, losetup, insmod, hwclock and the
# flash tools, write physical memory through /dev/mem and signal every process. In
# the sandbox they run in fresh mount and PID namespaces: a tmpfs console root
# (ORVO_ROOT) holds the devices and files they open themselves, stand-in tools that
# only log come first on PATH, the real flash tools under /usr/sbin are hidden, and
# kill(-1) reaches only the processes of the sandbox. Nothing is written on the
# host: mount(8) keeps a table of mounts in /run/mount/utab, so the sandbox's own
# mount calls pass -n (no table), and its first mount gives it an empty /run of
# its own, which holds everything else it makes and vanishes with it.
#
# Use:
#   source scripts/utility-sandbox.sh
#   if [ "${1:-}" != --inside ]; then
#     sandbox_available || { echo "$sandbox_unavailable_reason"; exit 77; }
#     sandbox_reenter "$0" "$@"          # does not return
#   fi
#   shift; sandbox_check_inside "$1" || exit 1; shift
#   sandbox_setup                         # sets $root, ORVO_ROOT and PATH
# Everything a stand-in is asked to do is a line in "$root/tools.log".

# Whether fresh namespaces can be made here; the reason is in
# $sandbox_unavailable_reason when not. Without root they are made inside a new
# user namespace (the caller's id standing for root there), where the system
# allows that.
sandbox_available() {
  sandbox_unavailable_reason=""
  sandbox_unshare=(unshare -m -p -f --mount-proc)
  [ "$(id -u)" -eq 0 ] || sandbox_unshare+=(-r)
  if ! command -v unshare >/dev/null; then
    sandbox_unavailable_reason="no unshare (package util-linux)"
  elif ! "${sandbox_unshare[@]}" true 2>/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
      sandbox_unavailable_reason="the system refused new mount and PID namespaces"
    else
      sandbox_unavailable_reason="the system refused new user, mount and PID namespaces (run as root)"
    fi
  fi
  [ -z "$sandbox_unavailable_reason" ]
}

# Runs SCRIPT again as PID 1 of new namespaces (after sandbox_available), as
# `bash SCRIPT --inside HOST_MOUNT_NAMESPACE ARGS...`.
sandbox_reenter() {
  local script="$1"
  shift
  exec "${sandbox_unshare[@]}" --propagation private \
    bash "$script" --inside "$(readlink /proc/self/ns/mnt)" "$@"
}

# Whether this process runs in a user namespace of its own (made without root):
# device nodes do not open on the mounts made there.
sandbox_in_user_namespace() {
  ! awk 'NR == 1 {exit !($1 == 0 && $2 == 0 && $3 == 4294967295)}' /proc/self/uid_map
}

# Never go on outside the namespaces: this process must be PID 1 of its own PID
# namespace and its mount namespace must differ from HOST_MOUNT_NAMESPACE.
sandbox_check_inside() {
  if [ "$$" -ne 1 ]; then
    echo "refused: not inside the sandbox (not PID 1 of a new PID namespace)" >&2
    return 1
  fi
  if [ -z "${1:-}" ] || [ "$(readlink /proc/self/ns/mnt)" = "$1" ]; then
    echo "refused: not inside the sandbox (still in the host's mount namespace)" >&2
    return 1
  fi
}

# A stand-in tool that logs its name and arguments to tools.log and succeeds.
# NAME is found on PATH; an absolute path replaces that file inside the sandbox.
sandbox_stand_in() {
  local name="$1" file
  case "$name" in
    /*) file="$name"; mkdir -p "$(dirname "$file")" ;;
    *) file="$root/fakebin/$name" ;;
  esac
  printf '#!/bin/sh\necho "%s${*:+ $*}" >> "%s/tools.log"\n' "$name" "$root" > "$file"
  chmod 755 "$file"
}

# The real mount(8), without its table (see sandbox_setup).
sandbox_mount() { "$sandbox_mount_cmd" -n "$@"; }

# Makes the console root ($root, exported as ORVO_ROOT) on a tmpfs /run of the
# sandbox's own, hides the real /usr/sbin (an empty tmpfs) and puts the storage,
# clock and flash stand-ins in place. $sandbox_usr_writable is 1 when /usr is
# also an overlay whose changes stay in the sandbox (any /usr path may then get
# a stand-in), 0 where overlays cannot be mounted.
sandbox_setup() {
  # The sandbox's own mounts go through sandbox_mount (once PATH leads to the
  # stand-ins, `mount` only logs). It passes -n: mount(8) would otherwise make
  # the host's /run/mount and rewrite /run/mount/utab, which the new mount
  # namespace shares with the host until /run is a tmpfs of its own.
  sandbox_mount_cmd="$(command -v mount)"
  sandbox_mount -t tmpfs -o mode=755 tmpfs /run
  # Everything else of the sandbox lives in that /run too: it vanishes with the
  # mount namespace when this process ends.
  sandbox_base="$(mktemp -d /run/utility_sandbox_XXXXXX)"
  root="$sandbox_base/root"
  mkdir -p "$root" "$sandbox_base/usr-upper" "$sandbox_base/usr-work"
  sandbox_usr_writable=0
  if sandbox_mount -t overlay overlay \
       -o "lowerdir=/usr,upperdir=$sandbox_base/usr-upper,workdir=$sandbox_base/usr-work" /usr 2>/dev/null; then
    sandbox_usr_writable=1
  fi
  sandbox_mount -t tmpfs tmpfs /usr/sbin
  # The host's system log: syslog(3) sends the utilities' lines to /dev/log. A
  # link into /run leads nowhere now; a socket elsewhere is covered by an empty
  # file, so that the lines are dropped (try-utility.sh, as root, listens on a
  # /dev of its own instead).
  local host_log
  host_log="$(readlink -f /dev/log)" || host_log=""
  if [ -n "$host_log" ] && [ -S "$host_log" ]; then
    : > "$sandbox_base/no-log"
    sandbox_mount --bind "$sandbox_base/no-log" "$host_log"
  fi
  # PID 1 ignores the signals it does not handle: these let Ctrl-C or a test's
  # timeout end the sandbox.
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 141' PIPE
  trap 'exit 143' TERM

  mkdir -p "$root/fakebin"
  : > "$root/tools.log"
  local tool
  for tool in ubiattach mount umount losetup insmod hwclock; do sandbox_stand_in "$tool"; done
  for tool in flash_eraseall ubiformat; do sandbox_stand_in "/usr/sbin/$tool"; done
  export PATH="$root/fakebin:$PATH" ORVO_ROOT="$root"
  mkdir -p "$root/dev" "$root/usr/orvo" "$root/etc/hotplug" "$root/proc" "$root/mnt"
}

# The end of the frame memory in /dev/mem: a file this long (sparse) stands for it.
sandbox_frame_end=$((0x2a00000 + 153600))

# Whether the frame memory in MEMFILE (a file standing for /dev/mem) holds the
# picture PNG of ART_DIR as the utilities draw it: turned a quarter into the
# panel's 240 x 320 frame at 0x2a00000.
sandbox_frame_holds() {
  local art="$1" mem="$2" png="$3"
  python3 - "$art" "$mem" "$png" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import art
rows = art.read_png(f"{sys.argv[1]}/{sys.argv[3]}")
want = bytearray()
for i in range(320):
    for j in range(240):
        want += art.rgb565(*rows[j][319 - i]).to_bytes(2, "little")
with open(sys.argv[2], "rb") as f:
    f.seek(0x2a00000)
    sys.exit(0 if f.read(153600) == bytes(want) else 1)
PY
}
