#!/usr/bin/env bash
# Process-level smoke test of the six utilities in the sandbox of
# scripts/utility-sandbox.sh (fresh mount and PID namespaces, a tmpfs console
# root, stand-in storage, clock and flash tools). Here /dev/GPIO answers from a
# file and /dev/mem is a sparse file; kill(-1) of the power-off handler only
# reaches the sandbox.
#
#   utilities_smoke.sh PROGRAM_DIR ART_DIR HAVE_DEVSEAM
# Exits 77 (skipped) when the namespaces cannot be made (not root, no unshare).
# Outside the sandbox it checks afterwards that the host paths the run could
# write (tests/utilities/smoke/host_paths.sh) are as they were.
set -euo pipefail
source "$(dirname "$0")/../../../scripts/utility-sandbox.sh"

if [ "${1:-}" != "--inside" ]; then
  sandbox_available || { echo "skipped: $sandbox_unavailable_reason"; exit 77; }
  source "$(dirname "$0")/host_paths.sh"
  host_before="$(host_paths_state)"
  set +e; (sandbox_reenter "$0" "$@"); status=$?; set -e
  host_paths_unchanged "$host_before" || exit 1
  exit "$status"
fi
sandbox_check_inside "$2" || exit 1
programs="$3"; art="$4"; have_devseam="$5"

fail() { echo "FAIL: $*" >&2; [ -f "$root/tools.log" ] && sed 's/^/  tools.log: /' "$root/tools.log" >&2; exit 1; }

sandbox_setup

reset() { : > "$root/tools.log"; rm -f "$root/dev/mem"; truncate -s "$sandbox_frame_end" "$root/dev/mem"; }
tools() { cat "$root/tools.log"; }
# The frame memory must hold the named picture turned a quarter.
check_frame() { sandbox_frame_holds "$art" "$root/dev/mem" "$1" || fail "frame memory does not hold $1"; }

# 1. menureturn first: it proves the programs honour the console root before any
#    program that maps memory runs.
printf '#!/bin/sh\npwd > "%s/menu.ran"\n' "$root" > "$root/usr/orvo/orvomenu"
chmod 755 "$root/usr/orvo/orvomenu"
"$programs/menureturn" || fail "menureturn status"
[ -f "$root/menu.ran" ] || fail "menureturn did not start the menu under the console root"
[ "$(cat "$root/menu.ran")" = "$root/usr/orvo" ] || fail "menu not started in /usr/orvo"
grep -q '^extrun *= *1' "$root/usr/orvo/common.ini" || fail "extrun not written"

# 2. bootprep with a card: picture, mounts, clock.
boot_cmds="ubiattach /dev/ubi_ctrl -m 2
mount -t ubifs ubi1_0 /mnt/ubifs
losetup /dev/loop7 /mnt/ubifs/vfat.img
mount -t vfat -o iocharset=utf8 /dev/loop7 /mnt/nand
insmod /lib/modules/2.6.24/kernel/drivers/rtc/rtc-core.ko
insmod /lib/modules/2.6.24/kernel/drivers/rtc/rtc-pollux_m41t80.ko
hwclock --hctosys"
reset
echo "9=1" > "$root/dev/GPIO"
out="$("$programs/bootprep")" || fail "bootprep status"
if [ "$have_devseam" = 1 ]; then [ "$out" = "sd_in=1" ] || fail "bootprep printed '$out'"; fi
[ "$(tools)" = "$boot_cmds" ] || fail "bootprep commands"
check_frame boot.png

# 3. bootprep without a card and without a battery driver: nothing mounted.
if [ "$have_devseam" = 1 ]; then
  reset
  echo "9=0" > "$root/dev/GPIO"
  set +e; out="$("$programs/bootprep")"; status=$?; set -e
  [ "$status" -eq 1 ] || fail "bootprep without battery: status $status"
  [ "$out" = "$(printf 'sd_in=0\nopen battery driver failed')" ] || fail "bootprep printed '$out'"
  [ -z "$(tools)" ] || fail "bootprep mounted without a battery driver"
fi

# 4. fbsplash: selector 0 shows picture B (and A for non-zero, with the seam).
reset
echo "12=0" > "$root/dev/GPIO"
"$programs/fbsplash" >/dev/null || fail "fbsplash status"
[ "$(tools)" = "umount /mnt/nand" ] || fail "fbsplash commands"
check_frame splash_b.png
if [ "$have_devseam" = 1 ]; then
  reset
  echo "12=7" > "$root/dev/GPIO"
  "$programs/fbsplash" >/dev/null || fail "fbsplash status"
  check_frame splash_a.png
fi

# 5. sdmount: mounts the first node that exists; then unmounts.
reset
printf 'rootfs / rootfs rw 0 0\n/dev/loop7 /mnt/nand vfat rw 0 0\n' > "$root/proc/mounts"
: > "$root/dev/mmcblk0p1"
out="$("$programs/sdmount" mount)" || fail "sdmount status"
[ "$out" = "$(printf 'main() cmd=0\nMount device...')" ] || fail "sdmount printed '$out'"
[ -d "$root/mnt/sd" ] || fail "sdmount did not make /mnt/sd"
[ "$(tools)" = "mount -t vfat -o iocharset=utf8,noatime,async /dev/mmcblk0p1 /mnt/sd" ] || fail "sdmount mount"
reset
printf '/dev/mmcblk0p1 /mnt/sd vfat rw 0 0\n' > "$root/proc/mounts"
"$programs/sdmount" mount >/dev/null
[ -z "$(tools)" ] || fail "sdmount mounted over a mounted card"
"$programs/sdmount" umount >/dev/null
[ "$(tools)" = "umount /mnt/sd" ] || fail "sdmount umount"

# 6. nandwriter: a missing image erases nothing; a present one is written.
reset
set +e; out="$("$programs/nandwriter" 2>/dev/null)"; status=$?; set -e
[ "$status" -eq 1 ] || fail "nandwriter without image: status $status"
case "$out" in *"Work Fail..."*) ;; *) fail "nandwriter without image printed '$out'" ;; esac
[ -z "$(tools)" ] || fail "nandwriter erased without an image"
reset
mkdir -p "$root/mnt/sd"
echo image > "$root/mnt/sd/lumo_ubifs.img"
"$programs/nandwriter" >/dev/null 2>&1 || fail "nandwriter status"
[ "$(tools)" = "/usr/sbin/flash_eraseall /dev/mtd1
/usr/sbin/flash_eraseall /dev/mtd2
/usr/sbin/ubiformat -y /dev/mtd1 -f /mnt/sd/lumo_ubifs.img
/usr/sbin/ubiformat /dev/mtd2" ] || fail "nandwriter commands"

# 7. hotplugd: the gadget scripts start in children; the agent's statuses.
reset
for s in gadget ugadget; do
  printf '#!/bin/sh\necho "%s.sh $#" >> "%s/tools.log"\n' "$s" "$root" > "$root/etc/hotplug/$s.sh"
  chmod 755 "$root/etc/hotplug/$s.sh"
done
wait_for() {
  for _ in $(seq 50); do grep -qx "$1" "$root/tools.log" && return 0; sleep 0.1; done
  fail "no '$1' from hotplugd's child"
}
set +e; ACTION=add "$programs/hotplugd" gadget; status=$?; set -e
[ "$status" -eq 1 ] || fail "gadget add status $status"
wait_for "gadget.sh 0"
set +e; ACTION=re "$programs/hotplugd" gadget 2>/dev/null; status=$?; set -e
[ "$status" -eq 0 ] || fail "gadget remove status $status"
wait_for "ugadget.sh 0"

# 8. hotplugd power_off change: its child signals every process of this namespace.
# (A plain background job of a script ignores SIGQUIT; this one restores it, then
# says it is ready.)
py=python3; [ -x /usr/bin/python3 ] && py=/usr/bin/python3
"$py" -c 'import signal, sys, time
signal.signal(signal.SIGQUIT, signal.SIG_DFL)
open(sys.argv[1], "w").close()
time.sleep(10)' "$root/victim.ready" &
victim=$!
for _ in $(seq 100); do [ -f "$root/victim.ready" ] && break; sleep 0.1; done
set +e; ACTION=change "$programs/hotplugd" power_off 2>/dev/null; status=$?; set -e
# The agent itself may be signalled too when its child is quicker than its exit.
[ "$status" -eq 1 ] || [ "$status" -eq $((128 + 3)) ] || fail "power_off status $status"
set +e; wait "$victim"; victim_status=$?; set -e
[ "$victim_status" -eq $((128 + 3)) ] || fail "SIGQUIT did not reach the namespace (status $victim_status)"

echo "utilities smoke test passed"
