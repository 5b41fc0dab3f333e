#!/bin/bash
# The surface test on a terminal (a tmux pane):
# - with several cards, what the workers write and the table at the end
#   show escape and control bytes as "." (a card's image named with a
#   title sequence, which a worker's message and the table quote, leaves the
#   pane's title alone), while into a pipe they pass byte for byte;
# - a terminal that takes no screen sequences (TERM=dumb) gets not one
#   escape from the progress line, of one card or of several; a known type
#   gets ESC [ K, which shows that the capture sees escapes.
# Usage: surface_cards_terminal.sh VATA SOURCE_DIR
source "$(dirname "$0")/lib/check.bash" "$@"

source "$cli_lib/tmux.bash"

esc=$'\e'
bel=$'\a'

# in_pane name term command...: runs the command with TERM=term in a fresh
# 80x25 pane, its raw output kept in name.raw, and waits for its end; keeps
# the pane's title and screen for the checks.
in_pane() {
  local name=$1 term=$2
  shift 2
  printf '%q ' env "TERM=$term" "$@" >"$work/$name.cmd"
  rm -f "$work/go"
  tmux_start 80 25 "cd '$work'; while [ ! -e go ]; do sleep 0.05; done; \
    $(cat "$work/$name.cmd") </dev/null; echo \$? >'$work/$name.rc'; printf '\\n[pane done]\\n'; sleep 600"
  tmux_ select-pane -t run -T before
  tmux_ pipe-pane -t run -o "cat >'$work/$name.raw'"
  touch "$work/go"
  wait_for "[[ -s '$work/$name.rc' ]] && tmux_ capture-pane -p -t run | grep -qxF '[pane done]'" ||
    fail "$name: the command did not end"
  pane_title=$(tmux_ display -p -t run '#{pane_title}')
  pane_screen=$(tmux_ capture-pane -p -t run)
}

geometry=20/2/16
truncate -s $((20 * 2 * 16 * 512)) a.img
# A name with a title sequence, of a size that gives no geometry: the
# worker's message quotes it.
named="t$esc]2;worker$bel.img"
truncate -s 1000 "$named"
in_pane cards xterm "$vata" --access=socket --drive "socket1=a.img,geometry=$geometry" \
  --drive "socket2=$named" --surface-test
check_equal "several cards: the pane's title" before "$pane_title"
count=$((count + 1))
grep -qF -- "[2] vata: image t.]2;worker..img holds 1000 bytes" <<<"$pane_screen" ||
  fail "several cards: the screen does not show the worker's message"
# The table's row of card 2 (its last column wraps).
count=$((count + 1))
grep -qE -- '^2 .* [0-9]+ +socket2=t\.\]2;work' <<<"$pane_screen" ||
  fail "several cards: the table does not show card 2's name"
count=$((count + 1))
grep -qF "$esc]2;" cards.raw && fail "several cards: a title sequence reached the terminal"
# Into a pipe the bytes are the file's name.
"$vata" --access=socket --drive "socket1=a.img,geometry=$geometry" --drive "socket2=$named" \
  --surface-test </dev/null >piped.out 2>&1
count=$((count + 1))
grep -qF "[2] vata: image $named holds" piped.out || fail "several cards, piped: the name as it is"

# Progress lines: a walk of a few seconds (2,500 failing sectors, each one
# read again and asked for its extended error, so a few commands each).
truncate -s $((20 * 2 * 16 * 512 * 20)) slow.img
cp slow.img slow2.img
echo 'unc 0-2499' >slow.txt
one=("$vata" --access=ports --drive "master=slow.img,geometry=400/2/16,faults=slow.txt"
  --surface-test)
two=("$vata" --access=socket --drive "socket1=slow.img,geometry=400/2/16,faults=slow.txt"
  --drive "socket2=slow2.img,geometry=400/2/16,faults=slow.txt" --surface-test)
#     name      TERM   escapes  command
rows=("one-dumb  dumb   none     one"
  "two-dumb      dumb   none     two"
  "one-xterm     xterm  some     one"
  "two-xterm     xterm  some     two")
for row in "${rows[@]}"; do
  read -r name term escapes which <<<"$row"
  if [[ $which == one ]]; then in_pane "$name" "$term" "${one[@]}"; else in_pane "$name" "$term" "${two[@]}"; fi
  count=$((count + 1))
  grep -qaE '[0-9]% ' "$name.raw" || fail "$name: no progress line"
  count=$((count + 1))
  if [[ $escapes == none ]]; then
    grep -qaF "$esc" "$name.raw" && fail "$name: an escape reached the terminal: $(grep -aF "$esc" "$name.raw" | head -c 200 | cat -A)"
  else
    grep -qaF "$esc[K" "$name.raw" || fail "$name: no ESC [ K seen"
  fi
done

finish
