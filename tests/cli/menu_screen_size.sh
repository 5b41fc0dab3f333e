#!/bin/bash
# The menu on terminals of other sizes than 80x25 (tmux panes): on a larger
# one its screens keep rows 1-25, scrolled exactly as on 80x25, so the pause
# line stands at row 24 below the data; the whole terminal comes back when the
# menu ends, however it ends. A smaller terminal is named once on stderr.
source "$(dirname "$0")/lib/check.bash" "$@"

source "$cli_lib/tmux.bash"
export TERM=xterm
region() { tmux_ display -p -t run '#{scroll_region_upper}-#{scroll_region_lower}'; }

# start name columns rows args...: vata in a fresh pane of that size; its
# exit code in name.rc, its stderr in name.err.
start() {
  local name=$1 columns=$2 rows=$3
  shift 3
  printf 'trap true INT; "%s" "$@" 2>"%s"; echo $? >"%s"; sleep 600\n' "$vata" "$work/$name.err" \
    "$work/$name.rc" >"$work/$name.sh"
  tmux_start "$columns" "$rows" sh "$work/$name.sh" "$@"
}
shows() {  # what pattern
  count=$((count + 1))
  wait_for "screen | grep -qE -- '$2'" || { fail "$1"; screen; }
}
ended() {  # name expected-code
  count=$((count + 1))
  if wait_for "[[ -s '$work/$1.rc' ]]"; then
    check_equal "$1: exit code" "$2" "$(cat "$work/$1.rc")"
  else
    fail "$1: the program did not end"
  fi
}
# The screen's rows 1-25, trailing blanks cut, and whether the rest is empty.
first_rows() { screen | head -25 | sed 's/ *$//'; }
rest_empty() { [[ -z $(screen | tail -n +26 | tr -d ' \n') ]]; }

# 1. The reference: drive information on 80x25, the pause line at row 24.
start reference 80 25
shows "reference: no menu" 'press ESC to exit'
tmux_ send-keys -t run 1
shows "reference: no pause" 'press any key to go to main menu'
info_80x25=$(first_rows)
check_equal "reference: the pause line is row 24" "press any key to go to main menu" \
  "$(sed -n 24p <<<"$info_80x25")"
check_equal "reference: no scrolling area is set" "0-24" "$(region)"
tmux_ send-keys -t run x
shows "reference: no menu after the pause" 'press ESC to exit'
menu_80x25=$(first_rows)
tmux_ send-keys -t run Escape
ended reference 0

# 2. 100x40: the same rows, nothing below them, and the whole terminal back
# after ESC.
start large 100 40
shows "large: no menu" 'press ESC to exit'
check_equal "large: the menu's rows" "$menu_80x25" "$(first_rows)"
check_equal "large: scrolling area during the menu" "0-24" "$(region)"
tmux_ send-keys -t run 1
shows "large: no pause" 'press any key to go to main menu'
check_equal "large: drive information in the same rows as on 80x25" "$info_80x25" "$(first_rows)"
count=$((count + 1))
rest_empty || fail "large: text below row 25"
tmux_ send-keys -t run x Escape
ended large 0
check_equal "large: the whole terminal after the menu" "0-39" "$(region)"
check_equal "large: nothing on stderr" "" "$(cat "$work/large.err")"

# 3. Resized from 80x25 to 100x40 while the menu waits for a key.
start resized 80 25
shows "resized: no menu" 'press ESC to exit'
tmux_ resize-window -t run -x 100 -y 40
wait_for "[[ \$(tmux_ display -p -t run '#{window_height}') == 40 ]]" || fail "resized: tmux did not resize"
tmux_ send-keys -t run 1
shows "resized: no pause" 'press any key to go to main menu'
check_equal "resized: drive information in the same rows" "$info_80x25" "$(first_rows)"
check_equal "resized: scrolling area" "0-24" "$(region)"
# Ctrl-C ends the program with the whole terminal given back.
tmux_ send-keys -t run C-c
ended resized 130
check_equal "resized: the whole terminal after Ctrl-C" "0-39" "$(region)"

# 4. The interpreter's menue: rows 1-25 while the menu runs, then the whole
# terminal again for the prompt.
start menue 100 40 -c
shows "menue: no prompt" '^>>$'
tmux_ send-keys -t run "menue" Enter
shows "menue: no menu" 'press ESC to exit'
check_equal "menue: scrolling area in the menu" "0-24" "$(region)"
tmux_ send-keys -t run Escape
shows "menue: no prompt after the menu" '^>>$'
check_equal "menue: the whole terminal at the prompt" "0-39" "$(region)"
tmux_ send-keys -t run "q" Enter
ended menue 0

# 5. Smaller than 80x25: said once on stderr, also after a resize.
start small 70 20
shows "small: no menu" 'press ESC to exit'
tmux_ resize-window -t run -x 60 -y 15
tmux_ send-keys -t run 1
shows "small: no pause" 'press any key to go to main menu'
tmux_ send-keys -t run x Escape
ended small 0
check_equal "small: stderr" "vata: the menu needs a screen of 80x25; this terminal has 70x20" \
  "$(cat "$work/small.err")"

# start_tty name columns rows args...: as start, with stderr on the terminal.
start_tty() {
  local name=$1 columns=$2 rows=$3
  shift 3
  printf 'trap true INT; "%s" "$@"; echo $? >"%s"; sleep 600\n' "$vata" "$work/$name.rc" >"$work/$name.sh"
  tmux_start "$columns" "$rows" sh "$work/$name.sh" "$@"
}

# 6. Smaller than 80x25 with stderr on the terminal: the line stays readable,
# the menu's first screen waits for a key.
start_tty small_tty 70 20
shows "small_tty: no warning on the screen" '^vata: the menu needs a screen of 80x25; this terminal has 70x20$'
shows "small_tty: no key asked for" 'press any key to go on'
count=$((count + 1))
sleep 0.3
screen | grep -q 'press ESC to exit' && fail "small_tty: the menu covered the line before a key"
tmux_ send-keys -t run x
shows "small_tty: no menu after the key" 'press ESC to exit'
tmux_ send-keys -t run Escape
ended small_tty 0

# 7. Made smaller while the menu runs, stderr on the terminal: the line comes
# when the menu ends, where the prompt shows it.
start_tty shrunk 80 25 -c
shows "shrunk: no prompt" '^>>$'
tmux_ send-keys -t run "menue" Enter
shows "shrunk: no menu" 'press ESC to exit'
tmux_ resize-window -t run -x 70 -y 22
wait_for "[[ \$(tmux_ display -p -t run '#{window_height}') == 22 ]]" || fail "shrunk: tmux did not resize"
tmux_ send-keys -t run 1
shows "shrunk: no pause" 'press any key to go to main menu'
tmux_ send-keys -t run x Escape
shows "shrunk: no warning after the menu" '^vata: the menu needs a screen of 80x25; this terminal has 70x22$'
shows "shrunk: no prompt after the menu" '^>>$'
tmux_ send-keys -t run "q" Enter
ended shrunk 0

finish
