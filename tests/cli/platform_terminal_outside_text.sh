#!/bin/bash
# Text from outside the program never controls the terminal: script words
# shown by echo, a file name set by fn and shown by vars and @filename, and
# the start-up messages on stderr that quote a script name, an option value
# or a fault file's line all show escape and control bytes as "." on a
# terminal (a tmux pane), while into a pipe or file they pass byte for byte.
source "$(dirname "$0")/lib/check.bash" "$@"

source "$cli_lib/tmux.bash"
export TERM=${TERM:-xterm}
[[ $TERM == dumb ]] && export TERM=xterm

esc=$'\e'
bel=$'\a'
nl=$'\n'
title() { printf '%s]2;%s%s' "$esc" "$1" "$bel"; }

# in_pane name command...: runs the command in a fresh 80x25 pane, waits for
# its end and keeps the pane, its title and screen for the checks. The pane
# shows a last line once the command has ended: tmux may take the command's
# last output after its exit code is in the file, never after that line.
in_pane() {
  local name=$1
  shift
  printf '%q ' "$@" >"$work/$name.cmd"
  rm -f "$work/go"
  tmux_start 80 25 "cd '$work'; while [ ! -e go ]; do sleep 0.05; done; \
    $(cat "$work/$name.cmd") </dev/null; echo \$? >'$work/$name.rc'; printf '\\n[pane done]\\n'; sleep 600"
  tmux_ select-pane -t run -T before
  touch "$work/go"
  wait_for "[[ -s '$work/$name.rc' ]] && tmux_ capture-pane -p -t run | grep -qxF '[pane done]'" ||
    fail "$name: the command did not end"
  pane_title=$(tmux_ display -p -t run '#{pane_title}')
  pane_screen=$(tmux_ capture-pane -p -t run)
}

# The pane takes a title from a raw sequence; without that the checks below
# could not see one.
in_pane raw printf '%s' "$(title changed)"
check_equal "raw sequence: the pane's title changes (tmux takes titles)" changed "$pane_title"

printf '%s\n' "echo $(title echoed) ${esc}[2J" "fn x$(title named).bin" vars "echo @filename" q \
  >"$work/outside.scr"
in_pane script "$vata" outside.scr
check_equal "script: title unchanged" before "$pane_title"
check_equal "script: exit code" 0 "$(cat "$work/script.rc")"
for shown in ".]2;echoed. .[2J" "Filename       : x.]2;named..bin"; do
  count=$((count + 1))
  grep -qF -- "$shown" <<<"$pane_screen" || fail "script: the screen does not show '$shown'"
done
count=$((count + 1))
grep -qxF "x.]2;named..bin" <<<"$pane_screen" || fail "script: @filename not shown as a line of its own"

# stderr messages: script name, option value and fault file line and name.
printf 'bogus%s\n' "$(title line)" >"$work/f$esc.txt"
in_pane name "$vata" "missing$(title script).scr"
check_equal "missing script name: title unchanged" before "$pane_title"
count=$((count + 1))
grep -qF "start-up script missing.]2;script..scr" <<<"$pane_screen" || fail "missing script name: shown as '$pane_screen'"
in_pane option "$vata" "--access=$(title option)"
check_equal "option value: title unchanged" before "$pane_title"
count=$((count + 1))
grep -qF "not '.]2;option.'" <<<"$pane_screen" || fail "option value: shown as '$pane_screen'"
in_pane faults "$vata" --drive "master=d.img,faults=f$esc.txt"
check_equal "fault file: title unchanged" before "$pane_title"
count=$((count + 1))
grep -qF 'fault file f..txt line 1: unknown fault "bogus.]2;line."' <<<"$pane_screen" ||
  fail "fault file: shown as '$pane_screen'"

# A buffer byte 7Fh shows as the code page's glyph in db's character column
# on a terminal, between the letters around it; 1Fh and FFh as ".".
printf 'A\177B\037C\377D' >"$work/del.bin"
printf '%s\n' "lb del.bin 7" "db 0" q >"$work/del.scr"
in_pane del "$vata" del.scr
count=$((count + 1))
grep -qF "A⌂B.C.D" <<<"$pane_screen" || fail "db 7Fh: the screen shows '$(grep 0000 <<<"$pane_screen")'"
run_vata "" del.scr
count=$((count + 1))
[[ $out == *$'A\177B.C.D'* ]] || fail "db 7Fh into a pipe: the bytes were changed"

# Into a pipe and a file the same bytes pass unchanged.
run_vata "" outside.scr
count=$((count + 1))
[[ $out == *"$(title echoed) ${esc}[2J "* && $out == *"Filename       : x$(title named).bin"* ]] ||
  fail "piped output: the script's bytes were changed"
run_vata "" "--access=$(title option)"
check_equal "stderr into a file: byte for byte" \
  "vata: --access must be socket or ports, not '$(title option)'${nl}Try 'vata --help' for the options.${nl}" "$err"

finish
