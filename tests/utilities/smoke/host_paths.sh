# The host paths a sandboxed utility run could write (sourced by the sandbox
# tests): the table of mount(8) under /run/mount, the console paths the utilities
# and their stand-ins use when ORVO_ROOT or a namespace does not hold, and the
# sandbox's own temporary folders. A run must leave each exactly as it found it:
# the tests record host_paths_state before and compare it after. /run/mount may
# exist from other programs; only a change counts.

host_paths=(
  /run/mount /etc/mtab
  /usr/orvo /usr/sbin/flash_eraseall /usr/sbin/ubiformat /etc/hotplug
  /mnt/sd /mnt/nand /mnt/ubifs
  /dev/mem /dev/GPIO /dev/mmcblk0p1 /dev/pollux_batt /dev/fb0 /dev/log
)

# One line per path (and per entry below a folder): type, inode, size and time of
# the last change, or "absent"; then the sandbox folders left in /run and /tmp.
host_paths_state() {
  local p
  for p in "${host_paths[@]}"; do
    if [ -e "$p" ] || [ -L "$p" ]; then
      find "$p" -printf '%p %y %i %s %T@\n' 2>/dev/null | LC_ALL=C sort
    else
      echo "$p absent"
    fi
  done
  ls -d /run/utility_sandbox_* /tmp/utility_sandbox_* 2>/dev/null || true
}

# Compares the state now with BEFORE (from host_paths_state); prints the
# difference and fails when they differ.
host_paths_unchanged() {
  local after
  after="$(host_paths_state)"
  [ "$1" = "$after" ] && return 0
  echo "FAIL: the sandbox changed host paths (before -, after +):" >&2
  diff <(printf '%s\n' "$1") <(printf '%s\n' "$after") | grep '^[<>]' | sed 's/^</  -/; s/^>/  +/' >&2
  return 1
}
