#!/usr/bin/env bash
# scripts/try-utility.sh, the README's way to try the utilities.
#
#   try_utility_test.sh refusal SOURCE_DIR BUILD_DIR
#     It never starts a utility outside the sandbox (its inner stage called
#     directly, or no namespaces to be had), and UTILITY --help answers without
#     running it.
#     A stand-in program that leaves a mark shows whether anything was started.
#   try_utility_test.sh sandbox SOURCE_DIR BUILD_DIR HAVE_DEVSEAM
#     One sandboxed run of each utility with the built programs; exits 77
#     (skipped) where the namespaces cannot be made.
# Both check at the end that the host paths a run could write
# (host_paths.sh) are as they were before.
set -euo pipefail
mode="$1" src="$2" build="$3" have_devseam="${4:-0}"
try="$src/scripts/try-utility.sh"
utilities="bootprep fbsplash hotplugd menureturn nandwriter sdmount"
source "$(dirname "$0")/host_paths.sh"
host_before="$(host_paths_state)"

fail() { echo "FAIL: $*" >&2; [ -z "${out:-}" ] || printf '%s\n' "$out" | sed 's/^/  | /' >&2; exit 1; }
expect() {  # TEXT...: each must be a line (or part of one) of $out
  local t
  for t in "$@"; do grep -qF -- "$t" <<< "$out" || fail "no '$t' in the output"; done
}

if [ "$mode" = refusal ]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/try_utility_XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/marks"
  mkdir -p "$work/build/utilities"
  for u in $utilities; do
    # Mentions ORVO_ROOT, as the real programs do, so that only the sandbox checks refuse.
    printf '#!/bin/sh\n# ORVO_ROOT\ntouch "%s/marks/%s"\n' "$work" "$u" > "$work/build/utilities/$u"
    chmod 755 "$work/build/utilities/$u"
  done
  started() { [ -n "$(ls -A "$work/marks")" ]; }

  # The inner stage called directly: not PID 1, and (the second time) the host's
  # own mount namespace given as if it were the host's.
  for ns in "mnt:[0]" "$(readlink /proc/self/ns/mnt)"; do
    set +e; out="$(bash "$try" --inside "$ns" --build "$work/build" bootprep 2>&1)"; status=$?; set -e
    [ "$status" -eq 125 ] || fail "inner stage outside the sandbox: status $status"
    expect "refused: not inside the sandbox" "the utility was not started"
    ! started || fail "a utility was started outside the sandbox"
  done

  # Where no namespaces can be made (here an unshare that always fails) it refuses
  # before anything runs.
  mkdir "$work/no-namespaces"
  printf '#!/bin/sh\nexit 1\n' > "$work/no-namespaces/unshare"
  chmod 755 "$work/no-namespaces/unshare"
  for u in $utilities; do
    set +e; out="$(PATH="$work/no-namespaces:$PATH" bash "$try" --build "$work/build" "$u" mount 2>&1)"
    status=$?; set -e
    [ "$status" -eq 125 ] || fail "$u without namespaces: status $status"
    expect "refused: the system refused" "the utility was not started"
  done
  ! started || fail "a utility was started without the sandbox"

  # UTILITY --help: the README's section, nothing started (nandwriter itself would
  # rewrite the flash).
  for u in $utilities; do
    out="$(bash "$try" --build "$work/build" "$u" --help)" || fail "$u --help: status $?"
    [ "$(head -n 1 <<< "$out")" = "### \`$u\`" ] || fail "$u --help does not print its README section"
    expect "Exit status"
  done
  ! started || fail "--help started a utility"

  # Usage errors have a status of their own (not the refusal's 125) and show the
  # usage with the list of utilities.
  for args in "" "--selector x bootprep" "--selector" "nosuchutility" "foo mount" "--frobnicate bootprep" \
              "--build"; do
    set +e; out="$(bash "$try" $args 2>&1)"; status=$?; set -e
    [ "$status" -eq 64 ] || fail "'$args': status $status"
    expect "Usage: scripts/try-utility.sh" "UTILITY is one of: $utilities."
  done
  set +e; out="$(bash "$try" foo 2>&1)"; set -e
  expect "try-utility: no utility 'foo'"
  ! started || fail "a usage error started a utility"
  host_paths_unchanged "$host_before" || exit 1
  echo "try-utility refusals passed"
  exit 0
fi

[ "$mode" = sandbox ] || fail "unknown mode $mode"
source "$src/scripts/utility-sandbox.sh"
sandbox_available || { echo "skipped: $sandbox_unavailable_reason"; exit 77; }

run() {  # EXPECTED_STATUS... -- ARGS...: runs try-utility.sh, leaves the output in $out
  local want=() s
  while [ "$1" != -- ]; do want+=("$1"); shift; done
  shift
  set +e; out="$(bash "$try" --build "$build" "$@" 2>&1)"; s=$?; set -e
  for w in "${want[@]}"; do [ "$s" -eq "$w" ] && return 0; done
  fail "'$*': status $s, expected ${want[*]}"
}

run 0 -- bootprep
expect "--- exit status: 0" "ubiattach /dev/ubi_ctrl -m 2" "hwclock --hctosys" \
  "frame memory (/dev/mem at 0x2a00000): holds utilities/art/boot.png"
if [ "$have_devseam" = 1 ]; then
  expect "sd_in=1" "GPIO request 9 (SD-card state)"
  run 1 -- --no-card --no-battery bootprep
  expect "open battery driver failed" "--- exit status: 1"
  [ "$(sed -n '/^--- commands run/{n;p;q}' <<< "$out")" = "  none" ] || fail "bootprep without battery ran commands"

fi
# Without the device seam the GPIO file does not answer: the selector counts as 0.
run 0 -- --selector 3 fbsplash
expect "umount /mnt/nand"
if [ "$have_devseam" = 1 ]; then
  expect "GPIO request 12 (picture selector)" "GPIO request 2" "holds utilities/art/splash_a.png"
else
  expect "holds utilities/art/splash_b.png"
fi

run 0 -- sdmount mount
expect "main() cmd=0" "Mount device..." "mount -t vfat -o iocharset=utf8,noatime,async /dev/mmcblk0p1 /mnt/sd" \
  "made /mnt/sd"
run 0 -- --mounted sdmount mount
[ "$(sed -n '/^--- commands run/{n;p;q}' <<< "$out")" = "  none" ] || fail "sdmount mounted over a mounted card"

run 0 -- menureturn
expect "/usr/orvo/orvomenu started in /usr/orvo with 0 arguments" "/usr/orvo/common.ini" "extrun"

run 0 -- nandwriter --help-is-ignored
expect "/usr/sbin/flash_eraseall /dev/mtd1" "/usr/sbin/flash_eraseall /dev/mtd2" \
  "/usr/sbin/ubiformat -y /dev/mtd1 -f /mnt/sd/lumo_ubifs.img" "Work Complete~!!!"
run 1 -- --no-card nandwriter
expect "Work Fail..."
! grep -qF flash_eraseall <<< "$out" || fail "nandwriter erased without an image"

ACTION=add run 1 -- hotplugd gadget
expect "/etc/hotplug/gadget.sh started with 0 arguments"
if ! grep -qF "not watched" <<< "$out"; then expect "gadget_add++++++++++++++call"; fi

# The power-off answer signals every process it may: in the sandbox only. This
# test's own shell lives on, and the sandbox saw the signal. hotplugd itself ends
# with 1, or with 131 (SIGQUIT) when its child's signal reaches it before it has
# returned: both happen, and the report names the signal.
ACTION=change run 1 131 -- hotplugd power_off
if ! grep -qF "not watched" <<< "$out"; then expect "--- signals: SIGQUIT to every process"; fi
if grep -qF -- "--- exit status: 131" <<< "$out"; then
  expect "--- exit status: 131 (ended by signal SIGQUIT)"
fi
! grep -q ' Quit  ' <<< "$out" || fail "the shell's own note on the signal is in the report"

host_paths_unchanged "$host_before" || exit 1
echo "try-utility sandbox runs passed"
