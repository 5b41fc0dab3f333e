#!/bin/bash
# A result printed where a longer line stood leaves nothing of it behind on a
# terminal: a failed format over its progress line, the surface test's
# totals over the interrupt prompt. Into a pipe the bytes stay as they are.
source "$(dirname "$0")/lib/check.bash" "$@"

source "$cli_lib/tmux.bash"

# start args...: vata in a fresh 80x25 pane; the pane shows its exit code.
start() { vata_in_pane "$@"; }

# A format the drive aborts, at the prompt: "ATA Error 04" alone on its row,
# not "ATA Error 042 1" (the rest of "Formatting 12 1").
printf 'abort 50\n' >format.faults
card="socket1=$work/card.img,geometry=320/2/32,faults=$work/format.faults"
start -c --drive "$card"
wait_for "shows '>>'" || fail "format: no prompt"
keys "format 12 1" Enter
wait_for "shows 'ATA Error'" || fail "format: no result"
check_equal "format: the result row" "ATA Error 04" "$(screen | grep 'ATA Error')"
keys "format 12 1" Enter "q" Enter
wait_for "shows '[vata exited'" || fail "format: the program did not end"

# The same into a pipe: the progress line, two carriage returns, the result.
run_vata $'format 12 1\n' -c --drive "$card"
count=$((count + 1))
[[ $out == *$'\r\n>>Formatting 12 1\r\rATA Error 04\n\r\n>>'* ]] || {
  fail "format into a pipe: not the bytes of the progress line and the result"
  printf '%s' "$out" | cat -A | tail -3
}

# Three failing sectors push the totals onto the prompt row; no tail of
# "press any key to interrupt Surface Test" may stay after them.
printf 'unc 100 200 300\n' >surface.faults
start --drive "socket1=$work/surface.img,geometry=320/2/32,faults=$work/surface.faults"
wait_for "shows 'press ESC to exit'" || fail "surface: no menu"
keys 3
wait_for "shows '(y/n)'" || fail "surface: no repair question"
keys n
wait_for "shows 'press any key to go to main menu'" || fail "surface: the test did not end"
check_equal "surface: the totals" \
  $' Total Sectors tested    : 20480\n Total Defective Sectors : 3\n Total Repaired  Sectors : 0' \
  "$(screen | grep '^ Total')"
keys x
wait_for "shows 'press ESC to exit'" || fail "surface: no menu after the test"
keys Escape
wait_for "shows '[vata exited 0]'" || fail "surface: the menu did not end"

finish
