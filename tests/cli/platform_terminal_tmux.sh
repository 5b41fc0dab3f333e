#!/bin/bash
# The program at a real terminal (a tmux pane): raw mode while it runs, the
# line editor, and the terminal given back exactly as it was, whether the run
# ends by quit, Ctrl-C at the prompt, Ctrl-C in a key read, SIGTERM or any
# other signal that ends a program.
source "$(dirname "$0")/lib/check.bash" "$@"

source "$cli_lib/tmux.bash"
export TERM=${TERM:-xterm}
[[ $TERM == dumb ]] && export TERM=xterm

# start name args...: a pane whose shell saves the terminal settings, runs
# vata (its pid in name.pid), saves its exit code and the settings after.
start() {
  local name=$1
  shift
  rm -f "$work/$name".*
  cat >"$work/$name.sh" <<SCRIPT
trap 'true' INT
stty -g >"$work/$name.before"
sh -c 'echo \$\$ >"$work/$name.pid"; exec "$vata" "\$@"' vata "\$@"
echo \$? >"$work/$name.rc"
stty -g >"$work/$name.after"
sleep 600
SCRIPT
  tmux_start 80 25 sh "$work/$name.sh" "$@"
  wait_for "[[ -s '$work/$name.pid' ]]" || fail "$name: the program did not start"
}

# finished name expected-code: waits for the end, then compares the terminal.
finished() {
  local name=$1
  count=$((count + 1))
  if ! wait_for "[[ -s '$work/$name.after' ]]"; then
    fail "$name: the program did not end"
    screen
    return
  fi
  check_equal "$name: exit code" "$2" "$(cat "$work/$name.rc")"
  check_equal "$name: terminal settings restored" "$(cat "$work/$name.before")" "$(cat "$work/$name.after")"
}

# The terminal is in the tool's mode while it runs: no canonical input, no echo,
# signals on.
raw_mode_active() {
  local tty settings
  tty=$(tmux_ display -p -t run '#{pane_tty}')
  settings=$(stty -F "$tty" -a | tr ' ;' '\n\n')
  grep -qx -- -icanon <<<"$settings" && grep -qx -- -echo <<<"$settings" &&
    grep -qx isig <<<"$settings"
}

# 1. A typed line with backspace and Ctrl-U, then quit.
start edit -c --access=ports
wait_for "screen | grep -q '^>>'" || fail "edit: no prompt"
count=$((count + 1))
raw_mode_active || fail "edit: the terminal is not in single-key mode"
tmux_ send-keys -t run "hepx" BSpace BSpace "lp dri" C-u "help drive" Enter
wait_for "screen | grep -q 'If no Parameter is specified the current drive'" ||
  fail "edit: the edited line did not run as 'help drive'"
count=$((count + 1))
screen | grep -q '^>>help drive$' || fail "edit: the echo does not show the edited line"
tmux_ send-keys -t run "q 5" Enter
finished edit 5

# 2. Ctrl-C at the prompt abandons the typed line; Ctrl-C while a command
# runs dies of SIGINT, terminal restored.
start interrupt -c --access=ports
wait_for "screen | grep -q '^>>'" || fail "interrupt: no prompt"
tmux_ send-keys -t run "read 0 0" C-c
wait_for "screen | grep -q '^>>read 0 0^C$'" || fail "interrupt: Ctrl-C at the prompt did not abandon the line"
count=$((count + 1))
raw_mode_active || fail "interrupt: the terminal left single-key mode after Ctrl-C at the prompt"
tmux_ send-keys -t run "inc 0" Enter "loop 100000000" Enter "verify" Enter
wait_for "screen | grep -q '^Verifying'" || fail "interrupt: the verify did not start"
tmux_ send-keys -t run C-c
finished interrupt 130

# 3. Ctrl-C in a key read.
printf 'echo waiting-for-a-key\npause\necho not-reached\n' >"$work/pause.scr"
start keyread --access=ports "$work/pause.scr"
wait_for "screen | grep -q 'waiting-for-a-key'" || fail "keyread: the script did not start"
count=$((count + 1))
raw_mode_active || fail "keyread: the terminal is not in single-key mode"
tmux_ send-keys -t run C-c
finished keyread 130
count=$((count + 1))
screen | grep -q not-reached && fail "keyread: the script went on after Ctrl-C"

# 4. A key read takes one key without Enter and without echo.
start onekey --access=ports "$work/pause.scr"
wait_for "screen | grep -q 'waiting-for-a-key'" || fail "onekey: the script did not start"
tmux_ send-keys -t run "z"
wait_for "screen | grep -q 'not-reached'" || fail "onekey: one key did not end the pause"
count=$((count + 1))
screen | grep -q '^z' && fail "onekey: the key was echoed"
tmux_ send-keys -t run "q" Enter
finished onekey 0

# 5. SIGTERM.
start terminate -c --access=ports
wait_for "screen | grep -q '^>>'" || fail "terminate: no prompt"
kill -TERM "$(cat "$work/terminate.pid")"
finished terminate 143

# 5b. Every other signal that ends the program gives the terminal back too.
for signal in USR1 USR2 ALRM VTALRM PROF XCPU IO PWR RTMIN RTMAX; do
  start "signal$signal" -c --access=ports
  wait_for "screen | grep -q '^>>'" || fail "signal$signal: no prompt"
  kill -"$signal" "$(cat "$work/signal$signal.pid")"
  finished "signal$signal" $((128 + $(kill -l "$signal")))
done

# 7 (before 6, which leaves a shell behind). A key pressed during a repeated
# read stops it and becomes the first character of the next typed line.
start keystays -c
wait_for "screen | grep -q '^>>'" || fail "keystays: no prompt"
tmux_ send-keys -t run "inc 0" Enter "loop 100000000" Enter "read" Enter
wait_for "screen | grep -q '^Reading 0 0 1'" || fail "keystays: the read did not start"
tmux_ send-keys -t run "h"
wait_for "screen | grep -q '^>>h$'" || fail "keystays: the key did not start the next line"
tmux_ send-keys -t run "elp vars" Enter
wait_for "screen | grep -q 'Displays Contents of internal variables'" ||
  fail "keystays: the line did not run as 'help vars'"
# The progress lines of 500 reads reach the screen coalesced, but the last one
# shown is exactly the last address read (sector 500 at 2 heads, 32 sectors).
tmux_ send-keys -t run "inc 1" Enter "loop 500" Enter "read 0 0 1 1" Enter
count=$((count + 1))
wait_for "screen | grep -q '^Reading 7 1 20$'" || fail "keystays: the last progress line is not exact"
tmux_ send-keys -t run "q" Enter
finished keystays 0

# 6. Ctrl-Z in a job-control shell, then fg: the tool's mode is back.
tmux_start 80 25 "PS1='sh\$ ' HISTFILE=/dev/null bash --norc --noprofile -i"
wait_for "screen | grep -q 'sh\\$'" || fail "jobs: no shell prompt"
tmux_ send-keys -t run "'$vata' -c --access=ports" Enter
wait_for "screen | grep -q '^>>'" || fail "jobs: no prompt"
tmux_ send-keys -t run C-z
wait_for "screen | grep -q 'Stopped'" || fail "jobs: Ctrl-Z did not stop the program"
tmux_ send-keys -t run "fg" Enter
wait_for "screen | grep -q '^fg\|vata'" || true
count=$((count + 1))
wait_for raw_mode_active || fail "jobs: the terminal is not in single-key mode after fg"
tmux_ send-keys -t run "q 6" Enter
wait_for "screen | grep -v '^$' | tail -1 | grep -q '^sh\\$'" || fail "jobs: no shell prompt after quit"
tmux_ send-keys -t run "echo rc=\$?" Enter
count=$((count + 1))
wait_for "screen | grep -q 'rc=6'" || fail "jobs: the program did not end after fg"

finish
