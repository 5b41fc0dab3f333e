#!/bin/bash
# --device and --list-devices through the built program: what is refused at
# start-up (exit 2, a line on stderr, no banner, no emulated image made), and
# the list of disks. The kernel path itself is checked in the QEMU suites.
source "$(dirname "$0")/lib/check.bash" "$@"

while IFS='|' read -r what args message; do
  # shellcheck disable=SC2086
  run_vata $'quit\n' -c $args
  check_equal "$what: exit code" 2 "$rc"
  check_equal "$what: stderr" "$message"$'\n' "$(printf '%s' "$err" | head -n 1)"$'\n'
  check_equal "$what: nothing on stdout" "" "$out"
done <<'CASES'
not a block device|--device=/dev/null|vata: /dev/null is not a block device
missing|--device=/nonexistent/sdz|vata: /nonexistent/sdz: No such file or directory
with --drive|--device=/dev/null --drive master=x.img|vata: --device reaches a real drive through the kernel; it cannot be used with --drive or --ports=host
with host ports|--device=/dev/null --ports=host|vata: --device reaches a real drive through the kernel; it cannot be used with --drive or --ports=host
three devices|--device=/dev/a --device=/dev/b --device=/dev/c|vata: --device may be given twice at most (drive 0 and drive 1), not for '/dev/c'; --surface-test tests any number
holders without a device|--others-may-hold|vata: --others-may-hold is about the disks of --device; no --device was given
CASES
count=$((count + 1))
[[ ! -e "$XDG_DATA_HOME/vata/default.img" ]] || fail "a refused --device made the default image"

run_vata "" --list-devices
check_equal "list: exit code" 0 "$rc"
check_equal "list: heading" "DEVICE           SIZE  MODEL                TRANSPORT PLACE          SLOT        CARD  WAY" "$(printf '%s' "$out" | head -n 1)"
# Every disk of /sys/block but loop and RAM disks, each once.
expected=$(for disk in /sys/block/*; do
  name=${disk##*/}
  case $name in loop* | ram* | zram*) continue ;; esac
  echo "/dev/$name"
done | sort)
[ -n "$expected" ] || expected="(the kernel shows no disks)"
check_equal "list: the disks" "$expected" "$(printf '%s' "$out" | tail -n +2 | awk '{print $1 == "(the" ? $0 : $1}')"

run_vata "" --help
count=$((count + 1))
[[ "$out" == *"--device=PATH"* && "$out" == *"--list-devices"* ]] || fail "--help names --device and --list-devices"

finish
