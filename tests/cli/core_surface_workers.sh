#!/bin/bash
# The surface test of several cards hands every option to each card's
# worker: with --others-may-hold, disks another program holds open are
# opened by every worker, not refused. The disks are loop devices (root
# only; without root the check says SKIPPED and passes unless CI is set),
# reached the block way: with the option each worker tests its whole disk.
source "$(dirname "$0")/lib/check.bash" "$@"

if [[ $(id -u) != 0 ]] || ! command -v losetup >/dev/null; then
  [[ -z ${CI:-} ]] || fail "needs root and losetup"
  echo "SKIPPED: needs root and losetup (under CI this check fails)"
  finish
  exit
fi
loops=()
trap 'exec 3<&- 4<&-; for l in "${loops[@]}"; do losetup -d "$l"; done; rm -rf "$work"' EXIT
for name in one two; do
  truncate -s 1M "$name.img"
  loop=$(losetup -f --show "$name.img") || { fail "losetup of $name.img"; finish; exit; }
  loops+=("$loop")
done
# This shell holds both disks open while vata runs (vata itself does not
# inherit the descriptors).
exec 3<"${loops[0]}" 4<"${loops[1]}"
held="is held open by process"

# Without the option, each worker refuses its held disk: the holders' check
# sees the disks held.
run_vata "" --surface-test -q --device="${loops[0]}" --device="${loops[1]}" 3<&- 4<&-
check_equal "held disks refused: exit code" 2 "$rc"
for card in 1 2; do
  count=$((count + 1))
  grep -q "^\[$card\] vata: ${loops[card - 1]} $held [0-9]* (bash):" <<<"$out" ||
    fail "card $card: no refusal of the held disk: $out"
done

# With it, no worker refuses a held disk or names the option as missing.
run_vata "" --surface-test -q --device="${loops[0]}" --device="${loops[1]}" --others-may-hold 3<&- 4<&-
check_equal "--others-may-hold: exit code" 0 "$rc"
count=$((count + 1))
! grep -q -e "$held" -e "--others-may-hold opens it" <<<"$out$err" ||
  fail "a worker refused a held disk though --others-may-hold was given: $out$err"
for card in 1 2; do
  count=$((count + 1))
  grep -Eq "^$card +2048 +0 +0 +no defective sector +0 +${loops[card - 1]}$" <<<"$out" ||
    fail "card $card: its worker did not test the whole disk: $out"
done
finish
