#!/bin/bash
# How a run that used scripts ends: exit code 3 and a line on standard error
# when a script ended on an error line or its input ended while it waited for
# a key; 0 at the console. Scripts read from a pipe or FIFO find their labels.
source "$(dirname "$0")/lib/check.bash" "$@"

# A script run with the given console input; sets out, err and rc.
run_script() {  # script-text console-input
  printf '%s' "$1" >s.scr
  run_vata "$2" s.scr
}

# script | console input | exit code | standard error
while IFS='|' read -r script input code expected_err; do
  script=$(printf '%b' "$script"; echo x) && script=${script%x}
  input=$(printf '%b' "$input"; echo x) && input=${input%x}
  expected_err=$(printf '%b' "$expected_err"; echo x) && expected_err=${expected_err%x}
  run_script "$script" "$input"
  check_equal "exit code of '$script'" "$code" "$rc"
  check_equal "standard error of '$script'" "$expected_err" "$err"
  if grep -q not-run <<<"$out"; then fail "'$script' ran a line after the failure"; fi
done <<'CASES'
pause\nquit 1\n||3|vata: input ended while script s.scr waited for a key at line 1: pause\n
echo a\ninput\necho not-run\n||3|vata: input ended while script s.scr waited for a key at line 2: input\n
echo a\nmenue\nquit 1\n||3|vata: input ended while script s.scr waited for a key at line 2: menue\n
pause||3|vata: input ended while script s.scr waited for a key at line 1: pause\n
pause\nquit 1\n|x|1|
echo a\nwirte 0 0 1\n||3|vata: script s.scr ended on an error at line 2: wirte 0 0 1\n
echo a\ndrive 2||3|vata: script s.scr ended on an error at line 2: drive 2\n
goto nowhere\nlabel x\n||3|vata: script s.scr ended on an error at line 1: goto nowhere\n
goto b\necho not-run\nlabel b\n\nif 1 = 2\necho not-run\nendif\nif 1 == 1\n||3|vata: script s.scr ended on an error at line 8: if 1 == 1\n
label top\nadd @mulresult 1\nif @mulresult = 3\nquit 4\nendif\ngoto top\n||4|
label top\nadd @mulresult 1\nif @mulresult = 3\nrun nosuch.scr\nendif\ngoto top\n||3|vata: script s.scr ended on an error at line 4: run nosuch.scr\n
echo a\r\nwirte\r\n||3|vata: script s.scr ended on an error at line 2: wirte\n
wirte\necho a\n||0|
echo a\nwirte\n|echo console\n|3|vata: script s.scr ended on an error at line 2: wirte\n
echo a\nwirte\n|quit 7\n|7|
echo a\nwirte\n|pause\n|3|vata: script s.scr ended on an error at line 2: wirte\n
CASES

# The line of a script started by run names that script; both failures are
# listed, in order.
printf 'echo child\nnosuch\n' >child.scr
run_script $'run child.scr\n' $'run child.scr\n'
check_equal "exit code after two failed child runs" 3 "$rc"
check_equal "both failures listed" $'vata: script child.scr ended on an error at line 2: nosuch\nvata: script child.scr ended on an error at line 2: nosuch\n' "$err"

# A session that fails a script on every line names the first hundred.
printf 'nosuch\n' >bad.scr
run_vata "$(for i in $(seq 150); do echo "run bad.scr"; done)" -c
check_equal "exit code after 150 failed scripts" 3 "$rc"
check_equal "a hundred named" 100 "$(grep -c '^vata: script bad.scr ended on an error at line 1: nosuch$' <<<"$err")"
check_equal "the rest counted" "vata: and 50 more scripts ended on an error" "$(printf "%s" "$err" | tail -1)"

# Without a script, the end of input ends the program normally.
for input in "" $'pause\n' $'echo a\npause\n' $'menue\n' $'wirte\n'; do
  run_vata "$input" -c
  check_equal "console input '$input' ends with 0" 0 "$rc"
  check_equal "console input '$input' leaves standard error empty" "" "$err"
done
run_vata "" 
check_equal "the menu at the end of input ends with 0" 0 "$rc"

# Scripts from a pipe and from a FIFO: labels forwards and backwards, and a
# goto on the last line, which has no line end.
loop=$'goto start\necho not-run\nlabel start\nadd @mulresult 1\nif @mulresult = 3\nquit 6\nendif\ngoto start'
printf '%s' "$loop" | timeout 20 "$vata" /dev/stdin >pipe.out 2>pipe.err
check_equal "a goto loop read from a pipe" 6 "$?"
check_equal "nothing on standard error from the pipe" "" "$(cat pipe.err)"
if grep -q not-run pipe.out; then fail "the pipe script ran a skipped line"; fi

mkfifo fifo.scr
(printf '%s' "$loop" >fifo.scr &)
timeout 20 "$vata" fifo.scr </dev/null >fifo.out 2>fifo.err
check_equal "a goto loop read from a FIFO" 6 "$?"
check_equal "nothing on standard error from the FIFO" "" "$(cat fifo.err)"

printf 'echo a\ngoto nowhere\n' | timeout 20 "$vata" /dev/stdin >/dev/null 2>pipe.err
check_equal "a missing label in a piped script" 3 "$?"
check_equal "its line named" "vata: script /dev/stdin ended on an error at line 2: goto nowhere" "$(cat pipe.err)"

# A pipe holds no more than a regular file read whole: 8 MiB.
{ printf 'quit 9\n'; head -c $((8 << 20)) /dev/zero | tr '\0' ';'; } | timeout 20 "$vata" /dev/stdin >/dev/null 2>pipe.err
check_equal "a piped script above 8 MiB is refused" 2 "$?"
check_equal "with its reason" "vata: cannot open the start-up script /dev/stdin: File too large" "$(cat pipe.err)"
{ printf 'quit 9\n'; head -c $(((8 << 20) - 7)) /dev/zero | tr '\0' ';'; } | timeout 20 "$vata" /dev/stdin >/dev/null 2>pipe.err
check_equal "a piped script of exactly 8 MiB runs" 9 "$?"

finish
