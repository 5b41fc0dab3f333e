#!/bin/bash
# quit and q with an optional exit code, in a script and at the console: 0 to
# 255 as given, any other number 255, no word or a word that is not a number
# 0. The rest of the script is not run.
set -u
vata=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work
cd "$work" || exit 1

failures=0
count=0
check() {  # what, expected code, actual code, output
  count=$((count + 1))
  if [[ $3 != "$2" ]]; then
    echo "FAIL $1: exit code $3, expected $2"
    failures=$((failures + 1))
  elif grep -q not-run-after-quit <<<"$4"; then
    echo "FAIL $1: lines after the quit were run"
    failures=$((failures + 1))
  fi
}

while IFS='|' read -r line code; do
  printf 'echo before\n%s\necho not-run-after-quit\n' "$line" >quit.scr
  out=$("$vata" quit.scr </dev/null)
  check "script '$line'" "$code" $? "$out"
  out=$(printf '%s\necho not-run-after-quit\n' "$line" | "$vata" -c)
  check "console '$line'" "$code" $? "$out"
done <<'CASES'
quit|0
q|0
quit 0|0
quit 3|3
q 7|7
quit 255|255
quit 256|255
quit -1|255
quit $10|16
quit 2147483647|255
quit 99999999999|255
quit -99999999999|255
quit +4294967296|255
quit $123456789|255
quit 00000000000000000007|7
quit x|0
quit 3x|0
quit 99999999999x|0
quit $|0
quit -|0
CASES


# A quit on a script's last line, without a line end.
printf 'echo before\nquit 9' >last.scr
"$vata" last.scr </dev/null >/dev/null
check "last line without line end" 9 $? ""

# The same with a lone CR as the line end: it is dropped like the CR of CR LF.
printf 'echo before\r\nquit 5\r' >last-cr.scr
"$vata" last-cr.scr </dev/null >/dev/null
check "last line ended by a lone CR" 5 $? ""

echo "$((count - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
