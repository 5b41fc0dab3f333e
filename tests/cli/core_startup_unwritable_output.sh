#!/bin/bash
# Standard output that cannot be written (a full disk: /dev/full) ends the
# program with exit code 4 and says why on stderr, whatever front end or
# script was running.
source "$(dirname "$0")/lib/check.bash" "$@"

if [[ ! -w /dev/full ]]; then
  echo "FAIL /dev/full is missing"
  exit 1
fi
message="vata: cannot write the output: No space left on device"

# unwritable what stdin args...: runs with stdout on /dev/full.
unwritable() {
  local what=$1 input=$2
  shift 2
  printf '%s' "$input" >"$work/stdin"
  "$vata" "$@" <"$work/stdin" >/dev/full 2>"$work/stderr"
  check_equal "$what: exit code" 4 "$?"
  check_equal "$what: stderr" "$message" "$(cat "$work/stderr")"
}

printf 'q 7\n' >quit7.scr
unwritable "command interpreter" $'help\nq\n' -c
unwritable "menu" "" --access=ports
unwritable "a script's own quit code gives way" "" quit7.scr
unwritable "--help" "" --help
unwritable "--version" "" --version
unwritable "--list-devices" "" --list-devices
unwritable "-e lines" "" -e help -e 'q 7'
"$vata" --identify >/dev/full 2>"$work/stderr"
check_equal "--identify: exit code" 4 "$?"
check_equal "--identify: stderr" "vata: cannot write the output: No space left on device" "$(cat "$work/stderr")"

# The same runs into a pipe or file that takes the output end normally.
run_vata "" quit7.scr
check_equal "writable output: the script's code" 7 "$rc"
check_equal "writable output: nothing on stderr" "" "$err"

finish
