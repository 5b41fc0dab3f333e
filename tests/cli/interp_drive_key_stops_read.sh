#!/bin/bash
# A key pressed during a repeated read stops it before the next repetition,
# and the key becomes the first character of the next console line. The read
# repeats on one sector (increment 0) with a loop count no run reaches, so only
# the key can end it. Needs tmux (scripts/debian-packages installs it).
set -u
vata=$(realpath "$1")
work=$(mktemp -d)
source "$(dirname "$0")/lib/tmux.bash"
export XDG_DATA_HOME=$work
cd "$work" || exit 1
# Waits until the screen shows the text; gives up after a minute.
wait_for() {
  for _ in $(seq 600); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  echo "FAIL: the screen never showed '$1'"
  screen
  exit 1
}

tmux_start 80 25 \
  "XDG_DATA_HOME=$work '$vata' -c --access=ports --drive master=$work/d.img,geometry=4/2/32; echo VATA-ENDED; sleep 600"
wait_for ">>"
keys "inc 0" Enter
keys "loop 2147483647" Enter
keys "read 0 0 1 1" Enter
wait_for "Reading 0 0 1"
keys "v"
wait_for ">>v"
keys "ars" Enter
wait_for "Filename       :"
if ! screen | grep -qF "loops          : 1"; then
  echo "FAIL: the loop count was not set back to 1 after the key stopped the read"
  screen
  exit 1
fi
keys "q" Enter
wait_for "VATA-ENDED"
echo "ok"
