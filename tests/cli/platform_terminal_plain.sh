#!/bin/bash
# A terminal that cannot take cursor movement (TERM=dumb, no TERM, or a type
# the terminal database does not know) gets plain lines: not one escape
# sequence reaches it, from the screen operations of clrscreen and the menu,
# the progress lines, or the line editor on a line that wraps. A known type
# gets them, which shows that the capture sees them.
source "$(dirname "$0")/lib/check.bash" "$@"

source "$cli_lib/tmux.bash"

# session name TERM-setting: one run in an 80x25 pane whose raw output goes
# to name.raw; "-" leaves TERM unset.
session() {
  local name=$1 term=$2
  local setting="TERM=$term"
  [[ $term == - ]] && setting="-u TERM"
  printf 'while [ ! -e "%s" ]; do sleep 0.05; done; env %s "%s" -c; echo $? >"%s"; sleep 600\n' \
    "$work/$name.go" "$setting" "$vata" "$work/$name.rc" >"$work/$name.sh"
  tmux_start 80 25 sh "$work/$name.sh"
  tmux_ pipe-pane -t run -o "cat >'$work/$name.raw'"
  touch "$work/$name.go"
  wait_for "screen | grep -q '^>>'" || { fail "$name: no prompt"; screen; return; }
  tmux_ send-keys -t run "clrscreen" Enter "loop 3" Enter "read 0 0 1 1" Enter
  # The next key waits for the read's end: a key would stop the repetitions.
  wait_for "screen | grep -q '^Reading 0 0 3'" || fail "$name: the reads did not run"
  tmux_ send-keys -t run "menue" Enter
  wait_for "screen | grep -q 'press ESC to exit'" || fail "$name: no menu"
  tmux_ send-keys -t run 1
  wait_for "screen | grep -q 'press any key to go to main menu'" || fail "$name: no pause"
  tmux_ send-keys -t run x Escape
  tmux_ send-keys -t run "echo $(printf 'w%.0s' {1..90})" Home End C-l Enter
  wait_for "screen | grep -q '^wwwww'" || fail "$name: the long line did not run"
  tmux_ send-keys -t run "q" Enter
  count=$((count + 1))
  wait_for "[[ -s '$work/$name.rc' ]]" || { fail "$name: the program did not end"; return; }
  check_equal "$name: exit code" 0 "$(cat "$work/$name.rc")"
}

for term in dumb - vt-nosuch-terminal; do
  name=plain-${term//-/}
  [[ $term == - ]] && name=plain-unset
  session "$name" "$term"
  count=$((count + 1))
  if grep -q $'\e' "$work/$name.raw"; then
    fail "$name: escape sequences reached the terminal: $(grep -ao $'\e[^a-zA-Z]*[a-zA-Z]' "$work/$name.raw" | sort -u | tr '\n' ' ' | cat -v)"
  fi
  count=$((count + 1))
  grep -q 'Reading 0 0 3' "$work/$name.raw" || fail "$name: no progress line"
done

session known xterm
count=$((count + 1))
grep -q $'\e\\[H\e\\[2J' "$work/known.raw" || fail "xterm: the cleared screen's sequence was not captured"

finish
