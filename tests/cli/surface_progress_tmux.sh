#!/bin/bash
# The command-line surface test's progress line on a terminal (tmux): percent,
# sectors per second, defective so far and time left while it runs, gone when
# it ends; none with -q; one line for several cards.
# Usage: surface_progress_tmux.sh VATA SOURCE_DIR
source "$(dirname "$0")/lib/check.bash" "$@"

command -v tmux > /dev/null || { echo "FAIL tmux is not installed"; exit 1; }
sessions=0
server="vata-progress-test-$$-0"
trap 'tmux -L "$server" kill-server 2> /dev/null; rm -rf "$work"' EXIT

start() {
  tmux -L "$server" kill-server 2> /dev/null || true
  sessions=$((sessions + 1))
  server="vata-progress-test-$$-$sessions"
  local command="cd '$work' && env TERM=xterm XDG_DATA_HOME='$XDG_DATA_HOME' '$vata'"
  local arg
  for arg in "$@"; do command+=" '$arg'"; done
  command+="; echo \"[vata exited \$?]\"; sleep 3600"
  tmux -L "$server" -f /dev/null new-session -d -x 100 -y 30 -s test "$command"
}
screen() { tmux -L "$server" capture-pane -p -t test; }
shows() { screen | grep -qE -- "$1"; }

# 640 sectors of 5 ms each, one of them failing: over 3 s of walk. The
# failing sector takes 400 ms, so a progress line is due when it fails; the
# sector's line, ended by its repair's outcome, still reads whole.
printf 'slow 5 0-639\nunc 3\nslow 400 3\n' > slow.txt
progress='^ *[0-9]+\.[0-9]%  [0-9]+ sectors/s  1 defective  0:00:[0-9][0-9] left$'
start --surface-test --repair --drive "socket1=card.img,geometry=10/2/32,faults=slow.txt"
count=$((count + 1))
wait_for "shows '$progress'" || { fail "one card: no progress line while it runs"; screen; }
count=$((count + 1))
wait_for "shows 'vata exited 21'" || { fail "one card: did not end with 21"; screen; }
count=$((count + 1))
if screen | grep -qE 'sectors/s'; then fail "one card: the progress line stays after the end"; screen; fi
count=$((count + 1))
screen | grep -qxF 'LBA 3 (C/H/S 0/0/4): UNC, rewrite ok' || { fail "one card: the failing sector line"; screen; }

rm -f card.img
start --surface-test -q --drive "socket1=card.img,geometry=10/2/32,faults=slow.txt"
sleep 1.5
count=$((count + 1))
if shows 'sectors/s'; then fail "-q: a progress line"; screen; fi
count=$((count + 1))
wait_for "shows 'vata exited 22'" || { fail "-q: did not end with 22"; screen; }

rm -f card.img other.img
start --surface-test --drive "socket1=card.img,geometry=10/2/32,faults=slow.txt" \
  --drive "socket2=other.img,geometry=10/2/32,faults=slow.txt"
count=$((count + 1))
wait_for "shows '^\\[1\\] [0-9]+% [0-9]+/s  \\[2\\] [0-9]+% [0-9]+/s  [0-9]+ defective  ([0-9]+:[0-9]{2}:[0-9]{2}|-:--:--) left$'" ||
  { fail "two cards: no progress line for both"; screen; }
count=$((count + 1))
wait_for "shows 'vata exited 22'" || { fail "two cards: did not end with 22"; screen; }

finish
