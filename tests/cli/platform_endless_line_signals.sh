#!/bin/bash
# One SIGTERM, SIGINT or SIGHUP ends the interpreter while it reads a line
# that never ends (cat /dev/zero | vata -c), by the signal's exit code.
source "$(dirname "$0")/lib/check.bash" "$@"
# Jobs of their own, so that a background job's SIGINT is not ignored.
set -m

while read -r signal code; do
  rm -f card.img
  cat /dev/zero | "$vata" -c --drive socket1=card.img,geometry=10/2/32 >/dev/null 2>err.txt &
  pid=$!
  # The banner is out once the image exists; the line is being read then.
  wait_for '[[ -e card.img ]]' || fail "$signal: the program did not start"
  sleep 0.5
  kill "-$signal" "$pid"
  ended=no
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { ended=yes; break; }
    sleep 0.1
  done
  check_equal "$signal: one signal ends the program within 10 s" yes "$ended"
  if [[ $ended == no ]]; then
    kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid"
  check_equal "$signal: exit code" "$code" "$?"
done <<'CASES'
TERM 143
INT 130
HUP 129
CASES
finish
