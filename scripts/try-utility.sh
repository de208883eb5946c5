#!/usr/bin/env bash
# Runs one console utility in the sandbox of scripts/utility-sandbox.sh and prints
# what it did: its output and exit status, the commands it ran (stand-ins that only
# log), its device requests, system-log lines and signals, the picture it drew and
# the files it made or changed under the console root. Nothing acts on this machine.
#
#   scripts/try-utility.sh [OPTIONS] UTILITY [ARGUMENTS...]
#   scripts/try-utility.sh UTILITY --help
# Run scripts/try-utility.sh --help for the options.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
source "$here/utility-sandbox.sh"

utilities="bootprep fbsplash hotplugd menureturn nandwriter sdmount"
# The script's own endings, apart from each other and from the utilities' statuses
# (0, 1, 128+N): a refusal (the utility not started: no namespaces, no program) and
# a usage error. Otherwise the utility's status is passed on.
refused=125
usage_status=64

usage() {
  cat <<EOF
Usage: scripts/try-utility.sh [OPTIONS] UTILITY [ARGUMENTS...]
       scripts/try-utility.sh UTILITY --help

Runs UTILITY inside a sandbox (own mount and PID namespaces, a temporary console
root, stand-in tools that only log, signals that reach only the sandbox) and prints
what it did. UTILITY is one of: $utilities.
ARGUMENTS go to the utility; hotplugd also reads ACTION from the environment.
UTILITY --help describes the utility without running it. Without root the
sandbox is made in a user namespace where the system allows one (the system log
is then not watched); a utility is never started outside the sandbox.

Options (the console the sandbox stands for):
  --build DIR     the build folder with the programs (default: build/normal, else
                  build/sanitize)
  --no-card       no SD card: GPIO request 9 answers 0, no /dev/mmcblk0p1, no image
                  /mnt/sd/lumo_ubifs.img
  --no-battery    no battery driver /dev/pollux_batt
  --mounted       the mount table already lists the card on /mnt/sd
  --selector N    the answer to GPIO request 12 (fbsplash's picture; default 0)
  --help          this text

Exit status: the utility's; $usage_status when the script was used wrongly (no utility,
an unknown one, an unknown option, an option without its value or with a bad
one); $refused when it refused to start the utility (no namespaces can be made, the
program is not built or does not take ORVO_ROOT).
EOF
}

# Prints the README's section of one utility.
help_for() {
  local readme="$repo/README.md" text
  text="$(awk -v want="### \`$1\`" '$0 == want {on = 1; print; next} on && /^##/ {exit} on {print}' \
    "$readme" 2>/dev/null)"
  [ -n "$text" ] || die "no description of $1 in $readme"
  printf '%s\n' "$text"
}

die() { echo "try-utility: $*" >&2; exit "$refused"; }
# A usage error: what was wrong, then the usage with the list of utilities.
usage_error() { { echo "try-utility: $*"; echo; usage; } >&2; exit "$usage_status"; }

card=1 battery=1 mounted=0 selector=0 build="" utility=""
parse_args() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --build) [ $# -ge 2 ] || usage_error "--build takes a folder"; build="$2"; shift 2 ;;
      --no-card) card=0; shift ;;
      --no-battery) battery=0; shift ;;
      --mounted) mounted=1; shift ;;
      --selector)
        [ $# -ge 2 ] && [[ "$2" =~ ^-?[0-9]+$ ]] || usage_error "--selector takes a number"
        selector="$2"; shift 2 ;;
      -h|--help) usage; exit 0 ;;
      -*) usage_error "unknown option $1" ;;
      *) utility="$1"; shift; break ;;
    esac
  done
  [ -n "$utility" ] || usage_error "no utility given"
  case " $utilities " in *" $utility "*) ;; *) usage_error "no utility '$utility'" ;; esac
  utility_args=("$@")
}

if [ "${1:-}" != --inside ]; then
  parse_args "$@"
  # UTILITY --help is answered here: the programs take no such option (nandwriter
  # ignores its arguments and would rewrite the flash).
  if [ "${#utility_args[@]}" -eq 1 ] && { [ "${utility_args[0]}" = --help ] || [ "${utility_args[0]}" = -h ]; }; then
    help_for "$utility"
    exit 0
  fi
  if [ -z "$build" ]; then
    build="$repo/build/normal"
    [ -x "$build/utilities/$utility" ] || [ ! -x "$repo/build/sanitize/utilities/$utility" ] \
      || build="$repo/build/sanitize"
  fi
  program="$(cd "$build" 2>/dev/null && pwd)/utilities/$utility" || program=""
  [ -x "$program" ] || die "no program $build/utilities/$utility; build it first:
  cmake --build ${build#"$repo/"} --target $utility"
  # Only a program that puts its console paths under ORVO_ROOT stays in the sandbox.
  grep -q ORVO_ROOT "$program" || die "refused: $program does not take ORVO_ROOT; the utility was not started"
  sandbox_available || die "refused: $sandbox_unavailable_reason; the utility was not started"
  sandbox_reenter "$here/try-utility.sh" --build "$(dirname "$(dirname "$program")")" "$@"
fi

# --- inside the sandbox ---------------------------------------------------------
shift
sandbox_check_inside "${1:-}" || die "the utility was not started"
shift
parse_args "$@"
program="$(cd "$build" && pwd)/utilities/$utility"

sandbox_setup
for tool in kill sync; do sandbox_stand_in "$tool"; done
if [ "$sandbox_usr_writable" = 1 ]; then
  # The console's own programs that the utilities start by their full paths.
  for tool in loading verify_lumo_sd.sh lumo_write_img lumo_fail_img flushcache; do
    sandbox_stand_in "/usr/orvo/$tool"
  done
fi

# The system log: a listener on /dev/log of a sandbox /dev (the usual nodes bound
# in), which also notes the signals that reach it (kill(-1) of hotplugd's
# power-off answer reaches every process of the sandbox but its first).
syslog_file="$sandbox_base/syslog.txt" signal_file="$sandbox_base/signals.txt"
: > "$syslog_file"
: > "$signal_file"
listener=""
sandbox_dev() {
  local dev="$sandbox_base/dev" node
  mkdir -p "$dev" && sandbox_mount -t tmpfs tmpfs "$dev" || return 1
  for node in null zero full random urandom tty; do
    [ -e "/dev/$node" ] || continue
    : > "$dev/$node" && sandbox_mount --bind "/dev/$node" "$dev/$node" || return 1
  done
  ln -s /proc/self/fd "$dev/fd"
  ln -s fd/0 "$dev/stdin"; ln -s fd/1 "$dev/stdout"; ln -s fd/2 "$dev/stderr"
  mkdir -p "$dev/pts" "$dev/shm"
  sandbox_mount --move "$dev" /dev
}
# The listener binds /dev/log only on the sandbox's own /dev.
if ! sandbox_in_user_namespace && sandbox_dev 2>/dev/null && [ "$(stat -f -c %T /dev)" = tmpfs ] \
   && [ ! -e /dev/log ]; then
  python3 - "$syslog_file" "$signal_file" <<'PY' &
import os, re, signal, socket, sys
log = open(sys.argv[1], "a", buffering=1)
sig = open(sys.argv[2], "a", buffering=1)
signal.signal(signal.SIGQUIT, lambda n, f: sig.write("SIGQUIT\n"))
signal.signal(signal.SIGTERM, lambda n, f: sys.exit(0))
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind("/dev/log")
while True:
    text = s.recv(65536).decode("utf-8", "replace")
    # "<pri>Mmm dd hh:mm:ss tag: message" -> "tag: message"
    log.write(re.sub(r"^<\d+>(\w{3} [ \d]\d \d\d:\d\d:\d\d )?", "", text).rstrip("\n") + "\n")
PY
  listener=$!
  for _ in $(seq 50); do [ -S /dev/log ] && break; sleep 0.1; done
fi

# The console the sandbox stands for.
printf '9=%s\n12=%s\n' "$card" "$selector" > "$root/dev/GPIO"
truncate -s "$sandbox_frame_end" "$root/dev/mem"
[ "$battery" = 0 ] || : > "$root/dev/pollux_batt"
printf 'rootfs / rootfs rw 0 0\n/dev/loop7 /mnt/nand vfat rw 0 0\n' > "$root/proc/mounts"
[ "$mounted" = 0 ] || echo "/dev/mmcblk0p1 /mnt/sd vfat rw 0 0" >> "$root/proc/mounts"
if [ "$card" != 0 ]; then
  : > "$root/dev/mmcblk0p1"
  if [ "$utility" = nandwriter ]; then  # the card is mounted when it runs
    mkdir -p "$root/mnt/sd"
    echo "a stand-in for the NAND image" > "$root/mnt/sd/lumo_ubifs.img"
  fi
fi
for s in gadget ugadget; do
  printf '#!/bin/sh\necho "/etc/hotplug/%s.sh started with $# arguments" >> "%s/tools.log"\n' \
    "$s" "$root" > "$root/etc/hotplug/$s.sh"
done
printf '#!/bin/sh\necho "/usr/orvo/orvomenu started in ${PWD#%s} with $# arguments" >> "%s/tools.log"\n' \
  "$root" "$root" > "$root/usr/orvo/orvomenu"
chmod 755 "$root"/etc/hotplug/*.sh "$root/usr/orvo/orvomenu"
: > "$root/tools.log"

# What is there before the run, to tell what the utility made or changed.
listing() {
  (cd "$root" && find . -path ./fakebin -prune -o ! -path ./tools.log ! -path ./dev/mem ! -path ./dev/GPIO.log \
     -printf '%y %s %T@ %p\n') | LC_ALL=C sort -k4
}
before="$(listing)"

echo "=== $(printf '%s ' "$utility" "${utility_args[@]}")(in the sandbox; console root $root)"
cd /
set +e
# The braces keep the shell's own note on a program ended by a signal ("Quit")
# out of the output; the report below names the signal instead.
{ "$program" "${utility_args[@]}" 2>&3; status=$?; } 3>&2 2>/dev/null
set -e

# Children (hotplugd's answers) outlive the utility: give them a few seconds.
others() {
  local p
  for p in /proc/[0-9]*; do
    p="${p#/proc/}"
    [ "$p" = 1 ] || [ "$p" = "$BASHPID" ] || [ "$p" = "$listener" ] || echo "$p"
  done
}
for _ in $(seq 50); do [ -z "$(others)" ] && break; sleep 0.1; done

report() {  # TITLE, then lines on standard input; "none" without lines
  local lines
  lines="$(cat)"
  echo "--- $1"
  if [ -n "$lines" ]; then sed 's/^/  /' <<< "$lines"; else echo "  none"; fi
}
echo "=== what $utility did"
if [ "$status" -gt 128 ] && signal="$(kill -l "$((status - 128))" 2>/dev/null)"; then
  echo "--- exit status: $status (ended by signal SIG$signal)"
else
  echo "--- exit status: $status"
fi
report "commands run (each by a stand-in that only logged it)" < "$root/tools.log"
[ "$sandbox_usr_writable" = 1 ] \
  || echo "  (programs under /usr/orvo have no stand-ins here: the system cannot overlay /usr)"
if [ -f "$root/dev/GPIO.log" ]; then
  sed -e 's/^ioctl 9$/GPIO request 9 (SD-card state)/' -e 's/^ioctl 12$/GPIO request 12 (picture selector)/' \
      -e 's/^ioctl 2$/GPIO request 2/' "$root/dev/GPIO.log" | report "device requests"
else
  report "device requests" < /dev/null
fi
if [ -n "$listener" ]; then
  report "system log" < "$syslog_file"
  if [ -s "$signal_file" ]; then
    echo "--- signals: SIGQUIT to every process (kill -1); it reached only the sandbox's processes"
  else
    echo "--- signals: none"
  fi
else
  echo "--- system log and signals: not watched (that needs root: a sandbox /dev with its own /dev/log)"
fi
frame="untouched"
if [ -n "$(tail -c 153600 "$root/dev/mem" | tr -d '\0' | head -c 1)" ]; then
  frame="written, not a picture of utilities/art"
  for png in boot.png splash_a.png splash_b.png; do
    if sandbox_frame_holds "$repo/utilities/art" "$root/dev/mem" "$png" 2>/dev/null; then
      frame="holds utilities/art/$png, turned a quarter as the panel shows it"
    fi
  done
fi
echo "--- frame memory (/dev/mem at 0x2a00000): $frame"
after="$(listing)"
{
  LC_ALL=C comm -13 <(awk '{print $4}' <<< "$before") <(awk '{print $4}' <<< "$after") \
    | sed 's/^\./made /'
  # Files whose size or time changed (a folder's time changes with its entries).
  LC_ALL=C join -j 4 <(printf '%s\n' "$before") <(printf '%s\n' "$after") \
    | awk '$2 != "d" && ($3 != $6 || $4 != $7) {print "changed " substr($1, 2)}'
} | while read -r what path; do
  echo "$what $path"
  if [ -f "$root$path" ] && [ "$(stat -c %s "$root$path")" -le 2048 ] && grep -Iq . "$root$path"; then
    sed 's/^/    | /' "$root$path"
  fi
done | report "files made or changed under the console root"

[ -z "$listener" ] || kill "$listener" 2>/dev/null || true
exit "$status"
