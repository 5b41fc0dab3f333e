#!/bin/bash
# A key pressed during a repeated read stops it before the next repetition,
# and the key becomes the first character of the next console line. The read
# repeats on one sector (increment 0) with a loop count no run reaches, so only
# the key can end it. Needs tmux (scripts/debian-packages installs it).
set -u
vata=$(realpath "$1")
if ! command -v tmux >/dev/null; then
  echo "FAIL: tmux is not installed"
  exit 1
fi
work=$(mktemp -d)
session="vata-keystop-$$"
socket="$work/tmux.sock"
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME=$work
cd "$work" || exit 1

t() { tmux -S "$socket" "$@"; }
screen() { t capture-pane -p -t "$session"; }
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

t new-session -d -s "$session" -x 80 -y 25 \
  "XDG_DATA_HOME=$work '$vata' -c --access=ports --drive master=$work/d.img,geometry=4/2/32; echo VATA-ENDED; sleep 600"
wait_for ">>"
t send-keys -t "$session" "inc 0" Enter
t send-keys -t "$session" "loop 2147483647" Enter
t send-keys -t "$session" "read 0 0 1 1" Enter
wait_for "Reading 0 0 1"
t send-keys -t "$session" "v"
wait_for ">>v"
t send-keys -t "$session" "ars" Enter
wait_for "Filename       :"
if ! screen | grep -qF "loops          : 1"; then
  echo "FAIL: the loop count was not set back to 1 after the key stopped the read"
  screen
  exit 1
fi
t send-keys -t "$session" "q" Enter
wait_for "VATA-ENDED"
echo "ok"
