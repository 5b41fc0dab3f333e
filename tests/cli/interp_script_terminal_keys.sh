#!/bin/bash
# pause in a script at a real terminal (a tmux pane): an extended key gives
# two key codes, 0 and then its scan code, one per pause; a plain key gives
# its character, which @inputchar hands to if.
source "$(dirname "$0")/lib/check.bash" "$@"

source "$cli_lib/tmux.bash"
export TERM=${TERM:-xterm}
[[ $TERM == dumb ]] && export TERM=xterm

cat >"$work/keys.scr" <<'SCRIPT'
echo press-up
pause
echo first-code
pause
echo second-code @inputchar
echo press-z
pause
if @inputchar = z
echo got-plain-z
endif
quit 5
SCRIPT
cat >"$work/run.sh" <<SCRIPT
"$vata" "$work/keys.scr"
echo \$? >"$work/rc"
sleep 600
SCRIPT
tmux_start 80 25 sh "$work/run.sh"

wait_for "screen | grep -q '^press-up'" || fail "the script did not start"
tmux_ send-keys -t run Up
wait_for "screen | grep -q '^second-code'" || fail "the two codes of Up did not end two pauses"
count=$((count + 1))
check_equal "the second code of Up is its scan code" "second-code H" \
  "$(screen | grep "^second-code")"  # tmux drops the blanks at the end
wait_for "screen | grep -q '^press-z'" || fail "the script did not go on"
tmux_ send-keys -t run z
wait_for "[[ -s '$work/rc' ]]" || fail "the script did not end"
check_equal "exit code of quit 5" 5 "$(cat "$work/rc" 2>/dev/null)"
count=$((count + 1))
# The script's last line may reach the pane after its exit code.
wait_for "screen | grep -q '^got-plain-z'" || fail "@inputchar did not hold the plain key"
finish
