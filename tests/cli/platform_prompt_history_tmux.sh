#!/bin/bash
# The prompt at a real terminal (a tmux pane): the cursor keys, Home, End and
# Delete edit the typed line; Up and Down recall earlier lines, which are kept
# across runs in $XDG_STATE_HOME/vata/history; script lines and piped lines
# never go there. The keys of a shell work too.
source "$(dirname "$0")/lib/check.bash" "$@"

source "$cli_lib/tmux.bash"
export TERM=xterm
export XDG_STATE_HOME=$work/state
history_file=$XDG_STATE_HOME/vata/history
nl=$'\n'

# start name args...: vata in a fresh 80x25 pane; its exit code in name.rc.
start() {
  local name=$1
  shift
  printf 'trap true INT; "%s" "$@"; echo $? >"%s"; sleep 600
' "$vata" "$work/$name.rc" >"$work/$name.sh"
  tmux_start 80 25 sh "$work/$name.sh" "$@"
}
ended() {  # name expected-code
  count=$((count + 1))
  if wait_for "[[ -s '$work/$1.rc' ]]"; then
    check_equal "$1: exit code" "$2" "$(cat "$work/$1.rc")"
  else
    fail "$1: the program did not end"
    screen
  fi
}
# shows what pattern: waits for a screen line matching the pattern.
shows() {
  count=$((count + 1))
  wait_for "screen | grep -qE -- '$2'" || { fail "$1"; screen; }
}
history_lines() { cat "$history_file" 2>/dev/null; }

# 1. Editing keys, then Up over the lines of this run.
start first -c
shows "first: no prompt" '^>>$'
tmux_ send-keys -t run "echo one" Enter "echo two" Enter
shows "first: echo two did not run" '^two'
tmux_ send-keys -t run Up Up Enter
shows "first: Up Up did not recall 'echo one'" '^>>echo one$'
count=$((count + 1))
wait_for "[[ \$(screen | grep -c '^one') -eq 2 ]]" || fail "first: the recalled line did not run"
# "cho wxrld": Home, e, End, three Left, Backspace (the x), o.
tmux_ send-keys -t run "cho wxrld" Home "e" End Left Left Left BSpace "o" Enter
shows "first: Home, End, Left and Backspace did not give 'echo world'" '^world'
tmux_ send-keys -t run "echo abXc" Left Left DC Enter
shows "first: Delete did not give 'echo abc'" '^abc'
count=$((count + 1))
screen | grep -q '^>>echo abc$' || fail "first: the echo does not show the edited line"
# A line wider than the terminal: the keys move over its row end.
w80=$(printf 'w%.0s' {1..80})
tmux_ send-keys -t run "cho $w80" Home "e" End Left Left Left Left Left BSpace
count=$((count + 1))
wait_for "screen | grep -qx '>>echo ${w80:0:73}'" && wait_for "screen | grep -qx '${w80:0:6}'" ||
  { fail "first: the wrapped line is not shown as edited"; screen; }
tmux_ send-keys -t run Enter
shows "first: the wrapped line did not run as edited" "^${w80:0:79}\$"
# Down past the newest line gives back the line being typed.
tmux_ send-keys -t run "echo dra" Up Up Down Down "ft" Enter
shows "first: Down did not return to the typed line" '^draft'
tmux_ send-keys -t run "q" Enter
ended first 0
check_equal "first: the history file" \
  "echo one${nl}echo two${nl}echo one${nl}echo world${nl}echo abc${nl}echo ${w80:0:79}${nl}echo draft${nl}q" \
  "$(history_lines)"
count=$((count + 1))
[[ $(stat -c %a "$history_file") == 600 ]] || fail "the history file can be read by others"

# 2. The next run recalls them; the lines of its start-up script do not join.
printf 'echo from-the-script\nnosuch\n' >lines.scr
start second lines.scr
shows "second: the script did not run" '^from-the-script'
shows "second: no prompt after the script" '^>>$'
tmux_ send-keys -t run Up
shows "second: Up did not recall the last run's last line" '^>>q$'
tmux_ send-keys -t run Up Enter
shows "second: the recalled line did not run" '^draft'
tmux_ send-keys -t run "q 4" Enter
ended second 4
count=$((count + 1))
grep -q 'from-the-script\|nosuch' "$history_file" && fail "second: script lines joined the history"
check_equal "second: the newest lines" "echo draft${nl}q 4" "$(history_lines | tail -2)"

# 3. A key typed during a repeated read starts the next line; Up still works.
start third -c
shows "third: no prompt" '^>>$'
tmux_ send-keys -t run "inc 0" Enter "loop 100000000" Enter "read" Enter
shows "third: the read did not start" '^Reading 0 0 1'
tmux_ send-keys -t run "e"
shows "third: the key did not start the next line" '^>>e$'
tmux_ send-keys -t run "cho typed" Enter
shows "third: the line did not run as 'echo typed'" '^typed'
tmux_ send-keys -t run "q" Enter
ended third 0

# 5. The keys of a shell: Ctrl-R, Ctrl-A, Ctrl-E, Ctrl-W, Ctrl-K, Tab for
# command words and file names, Ctrl-L, and Ctrl-C, which abandons the line
# at the prompt but still ends a running command.
printf 'x' >"$work/mbr-card.bin"
start keys -c
shows "keys: no prompt" '^>>$'
tmux_ send-keys -t run "echo one" Enter "echo zwei" Enter
shows "keys: echo zwei did not run" '^zwei'
tmux_ send-keys -t run C-r "o o" Enter
shows "keys: Ctrl-R did not find 'echo one'" '^>>echo one$'
count=$((count + 1))
wait_for "[[ \$(screen | grep -c '^one') -eq 2 ]]" || fail "keys: the line Ctrl-R found did not run"
tmux_ send-keys -t run "cho two" C-a "e" C-e "s" Enter
shows "keys: Ctrl-A and Ctrl-E did not give 'echo twos'" '^twos'
tmux_ send-keys -t run "echo a bad" C-w "good" Enter
shows "keys: Ctrl-W did not give 'echo a good'" '^a good'
tmux_ send-keys -t run "echo keepXYZ" Left Left Left C-k Enter
shows "keys: Ctrl-K did not give 'echo keep'" '^keep$'
tmux_ send-keys -t run "ec" Tab "tabbed" Enter
shows "keys: Tab did not complete 'echo'" '^>>echo tabbed$'
tmux_ send-keys -t run "fn mbr" Tab Enter "echo @filename" Enter
shows "keys: Tab did not complete the file name" '^mbr-card.bin$'
tmux_ send-keys -t run "echo cle" C-l
count=$((count + 1))
wait_for "[[ \$(screen | head -1) == '>>echo cle' ]]" || { fail "keys: Ctrl-L did not redraw the line at the top"; screen; }
tmux_ send-keys -t run "ar" Enter
shows "keys: the redrawn line did not run" '^clear$'
tmux_ send-keys -t run "read 0 0 1 partial" C-c
shows "keys: Ctrl-C did not abandon the line" '^>>read 0 0 1 partial\^C$'
tmux_ send-keys -t run "echo still here" Enter
shows "keys: the program did not go on after Ctrl-C at the prompt" '^still here'
# With the address standing still the verify runs until stopped.
tmux_ send-keys -t run "inc 0" Enter "loop 100000000" Enter "verify" Enter
shows "keys: the verify did not start" '^Verifying 0 0 1'
tmux_ send-keys -t run C-c
ended keys 130

# 4. Piped lines never reach the history, and the file is not even read.
before=$(history_lines)
printf 'echo piped\nq\n' | "$vata" -c >/dev/null
check_equal "piped lines: the history file" "$before" "$(history_lines)"

# 5. A planted line recalled with Up is shown as it could have been typed:
# its escape sequences neither set the title nor clear the screen.
printf 'echo \033]0;PWNED\007\033[2Jx\n' >"$history_file"
start planted -c
shows "planted: no prompt" '^>>$'
tmux_ send-keys -t run Up
shows "planted: the recalled line is not shown with dots" '^>>echo \.\]0;PWNED\.\.\[2Jx$'
count=$((count + 1))
[[ $(tmux_ display-message -p -t run '#{pane_title}') != *PWNED* ]] || fail "planted: the title was set"
shows "planted: the screen was cleared" 'VERSION'
tmux_ send-keys -t run C-u "q" Enter
ended planted 0

# 6. A history of 2 GB (sparse) under a 256 MB address-space limit: only its
# end is read, and the line at its end is recalled. AddressSanitizer reserves
# terabytes of address space for its shadow, so a sanitizer build runs
# without the limit (the plain build's run checks the bound).
truncate -s 2G "$history_file"
printf '\necho from-the-end\n' >>"$history_file"
limit='ulimit -v 262144 && '
if ldd "$vata" 2>/dev/null | grep -q libasan; then limit=''; fi
printf '%sexec "%s" "$@"\n' "$limit" "$vata" >limited.sh
real_vata=$vata
vata=$work/limited.sh
chmod +x limited.sh
start big -c
shows "big: no prompt" '^>>$'
tmux_ send-keys -t run Up
shows "big: Up did not recall the file's last line" '^>>echo from-the-end$'
tmux_ send-keys -t run Enter
shows "big: the recalled line did not run" '^from-the-end'
tmux_ send-keys -t run "q" Enter
ended big 0
vata=$real_vata
check_equal "big: the history kept its newest lines" "echo from-the-end${nl}q" "$(history_lines)"

# 7. Lines another run adds meanwhile are kept when this run adds its own.
start merged -c
shows "merged: no prompt" '^>>$'
printf 'echo other-run\n' >>"$history_file"
tmux_ send-keys -t run "echo this-run" Enter
shows "merged: the line did not run" '^this-run'
tmux_ send-keys -t run "q" Enter
ended merged 0
check_equal "merged: both runs' lines" "echo from-the-end${nl}q${nl}echo other-run${nl}echo this-run${nl}q" \
  "$(history_lines)"

# 8. A history that is a FIFO, or the image in use, is neither read nor
# written: one line says why, the prompt goes on, the file is as it was.
rm "$history_file"
mkfifo "$history_file"
start fifo -c
shows "fifo: no prompt" '^>>$'
shows "fifo: no line about the history" "^vata: cannot read the line history .*/state/vata/history: is"
tmux_ send-keys -t run Up
tmux_ send-keys -t run "echo still-here" Enter
shows "fifo: the prompt hangs" '^still-here'
count=$((count + 1))
screen | tr -d '\n' | grep -q "history: is not a regular file" || fail "fifo: not the reason"
tmux_ send-keys -t run "q" Enter
ended fifo 0
check_equal "fifo: still a FIFO" "fifo" "$(stat -c %F "$history_file")"
rm "$history_file"
head -c 131072 /dev/urandom >card.img
cp card.img card.copy
ln -s "$work/card.img" "$history_file"
start image -c --access=ports --drive "master=$work/card.img,geometry=4/2/32"
shows "image: no prompt" '^>>$'
shows "image: no line about the history" "^vata: cannot read the line history .*/state/vata/history: is"
count=$((count + 1))
screen | tr -d '\n' | grep -q "history: is an image this run uses" || fail "image: not the reason"
tmux_ send-keys -t run "echo typed" Enter
tmux_ send-keys -t run "q" Enter
ended image 0
count=$((count + 1))
cmp -s card.img card.copy || fail "image: the image was changed through the history"

finish
